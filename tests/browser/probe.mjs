import { launchChromium } from "./chromium.mjs";
import { serveFolder } from "./serve.mjs";
const [dir, query, wait] = process.argv.slice(2);
const server = await serveFolder(dir);
const browser = await launchChromium();
const page = await browser.newPage();
page.on("console", (m) => console.log("console:", m.text()));
page.on("pageerror", (e) => console.log("pageerror:", e.message));
const t0 = Date.now();
await page.goto(server.url + "index.html" + (query || ""));
if (wait === "result") {
  await page.waitForFunction(() => window.introResult, { timeout: 120000, polling: 500 });
  const r = await page.evaluate(() => window.introResult);
  console.log("ms", Date.now() - t0, "crc", r.soundCrc, "code", r.exitCode, "lines", r.frameLog.split("\n").length);
  (await import("node:fs")).writeFileSync("/tmp/webprobe/frame.log", r.frameLog);
} else {
  await new Promise((r) => setTimeout(r, Number(wait || 3000)));
  console.log(JSON.stringify(await page.evaluate(() => [window.introStatus, document.getElementById("message").textContent])));
  await page.screenshot({ path: "/tmp/webprobe/shot.png" });
}
await browser.close();
await server.close();
