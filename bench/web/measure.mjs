// The web page's goals, measured in headless Chromium on 127.0.0.1:
//   node measure.mjs PAGE_DIR [SECONDS] [--sound]
// - the bytes the AdLib show loads, each file as gzip -9 would send it;
// - the time from navigation to the first frame on the canvas;
// - the CPU time of Chromium's whole process tree over SECONDS (default 25)
//   from navigation, as a share of one core (the jsdos proxy's window), and
//   while playing alone (from one second after the first frame); with
//   --sound a click starts the page's sound (the proxy plays none).
// The last line: "page cpu share N% of one core over S s, playing P%,
// loaded B bytes compressed, first frame after T ms".
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { launchChromium } from "../../tests/browser/chromium.mjs";
import { serveFolder } from "../../tests/browser/serve.mjs";

const [pageDir, secondsArg, soundArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 25);
const kClockTicks = 100; // USER_HZ: /proc's unit of CPU time on Linux

// utime + stime of every process under `root`, by pid.
function treeTicks(root) {
  const parent = new Map(), ticks = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(name), Number(fields[1]));
      ticks.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch {
      // the process ended meanwhile
    }
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === root) return true;
    return false;
  };
  return new Map([...ticks].filter(([pid]) => inTree(pid)));
}

// Processes that end between two samples keep the ticks last seen.
function sampler(root) {
  const seen = new Map();
  return () => {
    for (const [pid, t] of treeTicks(root)) seen.set(pid, t);
    return [...seen.values()].reduce((a, b) => a + b, 0);
  };
}

const server = await serveFolder(pageDir);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 640, height: 560 });
  const loaded = new Set();
  page.on("response", (response) => {
    if (response.status() === 200) loaded.add(new URL(response.url()).pathname);
  });
  const sample = sampler(browser.process().pid);
  let ticks = sample();
  const timer = setInterval(() => (ticks = sample()), 200);
  const startTicks = ticks;
  const start = Date.now();
  await page.goto(`${server.url}index.html`);
  await page.waitForFunction(() => performance.getEntriesByName("intro-first-frame").length > 0, { timeout: 30000 });
  const firstFrame = await page.evaluate(() => performance.getEntriesByName("intro-first-frame")[0].startTime);
  if (soundArg === "--sound") {
    await page.click("#sound");
    await page.waitForFunction(() => document.getElementById("message").textContent === "", { timeout: 5000 });
  }
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const playTicks = sample();
  const playStart = Date.now();
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, seconds * 1000 - (Date.now() - start))));
  clearInterval(timer);
  const endTicks = sample();
  const wall = (Date.now() - start) / 1000;
  const playWall = (Date.now() - playStart) / 1000;
  const status = await page.evaluate(() => window.introStatus);

  let bytes = 0, compressed = 0;
  const files = [];
  for (const path of loaded) {
    const data = readFileSync(join(pageDir, path === "/" ? "index.html" : decodeURIComponent(path)));
    bytes += data.length;
    compressed += gzipSync(data, { level: 9 }).length;
    files.push(`${path.slice(1)} ${data.length}`);
  }
  const share = ((endTicks - startTicks) / kClockTicks / wall) * 100;
  const playing = ((endTicks - playTicks) / kClockTicks / playWall) * 100;
  console.log(`loaded: ${files.join(", ")}: ${bytes} bytes, ${compressed} as gzip -9`);
  console.log(`played ${status.frames} frames, ${status.lostTicks} lost ticks`);
  console.log(
    `page cpu share ${share.toFixed(1)}% of one core over ${wall.toFixed(1)} s, playing ${playing.toFixed(1)}%, ` +
      `loaded ${compressed} bytes compressed, first frame after ${Math.round(firstFrame)} ms`,
  );
} finally {
  await browser.close();
  await server.close();
}
