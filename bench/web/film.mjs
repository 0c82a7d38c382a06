// How fast the page makes the demo show's film, in headless Chromium on
// 127.0.0.1: ?speed=max&record=demo-intro.mp4 from navigation until the
// film is made (the recording worker loaded, the show played in virtual
// time, its pictures and sound encoded and muxed), the best of RUNS runs.
//   node film.mjs PAGE_DIR [RUNS]
// The last line: "film of S s made in T s, R times real time, B bytes".
import { launchChromium } from "../../tests/browser/chromium.mjs";
import { serveFolder } from "../../tests/browser/serve.mjs";

const [pageDir, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 3);
const kTickSeconds = 65536 / 1193182;

const server = await serveFolder(pageDir);
const browser = await launchChromium();
try {
  let best = null;
  for (let run = 0; run < runs; ++run) {
    const page = await browser.newPage();
    const start = Date.now();
    await page.goto(`${server.url}index.html?speed=max&record=demo-intro.mp4`);
    await page.waitForFunction(() => window.introResult, { timeout: 300000, polling: 50 });
    const seconds = (Date.now() - start) / 1000;
    const result = await page.evaluate(() => window.introResult);
    await page.close();
    const film = result.records.find((file) => file.name === "demo-intro.mp4");
    if (result.exitCode !== 0 || !film) throw new Error(`run ${run + 1} made no film: ${JSON.stringify(result.records)}`);
    const show = (result.frameLog.split("\n").length - 2) * kTickSeconds;
    console.log(`run ${run + 1}: ${seconds.toFixed(2)} s, ${film.bytes} bytes`);
    if (!best || seconds < best.seconds) best = { seconds, show, bytes: film.bytes };
  }
  console.log(`film of ${best.show.toFixed(1)} s made in ${best.seconds.toFixed(2)} s, ` +
    `${(best.show / best.seconds).toFixed(1)} times real time, ${best.bytes} bytes`);
} finally {
  await browser.close();
  await server.close();
}
