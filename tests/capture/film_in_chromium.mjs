// The MP4 capture as a browser shows it: headless Chromium plays the demo
// show's film in a <video>, seeked to a frame and read back through a
// canvas (film_colours.mjs), and at the centres of flat picture pixels
// (whose eight neighbours have their colour) the colours are those of the
// show's own frames: over all frames looked at, the median step of a
// colour component at most 3 and the 95th percentile at most 10; the 95th
// percentile at most 10 in each. (Chromium's software decoding scales BT.709's blue a little short,
// some steps on strong blues and yellows, so that one frame's median may
// be a step above the whole film's.)
//   node film_in_chromium.mjs FIXTURE GAME_DIR
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium } from "../browser/chromium.mjs";
import { frameSteps, openFilm, percentile } from "../browser/film_colours.mjs";

const [fixture, game] = process.argv.slice(2);
// Frames of the first scene and the next: fading in through grey, held
// under the ticker, fading out, and the next picture.
const frames = [20, 45, 70, 100, 160, 220, 245, 275, 420, 560];
const filmFrames = 700;
const tick = 65536 / 1193182;

const dir = mkdtempSync(join(tmpdir(), "intro-film-"));
let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures += 1;
    console.log(`FAILED: ${what}`);
  }
}

let browser;
try {
  execFileSync(fixture, [game, dir, String(filmFrames), ...frames.map(String)], { stdio: "inherit" });
  writeFileSync(join(dir, "page.html"), "<!doctype html><html><body></body></html>");
  // The page and the film are both local files; this lets the page read
  // the film's pixels back.
  browser = await launchChromium(["--allow-file-access-from-files"]);
  const page = await browser.newPage();
  await page.goto("file://" + join(dir, "page.html"));
  const opened = await openFilm(page, "file://" + join(dir, "show.mp4"));
  check(opened.width === 1600 && opened.height === 1200, `the film is ${opened.width}x${opened.height}`);
  check(Math.abs(opened.duration - filmFrames * tick) < 0.1, `the film lasts ${opened.duration} s`);

  const all = new Array(256).fill(0);
  for (const n of frames) {
    const histogram = await frameSteps(page, n, tick, readFileSync(join(dir, `${n}.rgb`)));
    const pixels = histogram.reduce((a, b) => a + b, 0);
    const median = percentile(histogram, 0.5);
    const p95 = percentile(histogram, 0.95);
    console.log(`frame ${n}: ${pixels} flat pixels, median ${median}, 95th percentile ${p95}`);
    check(pixels > 0, `frame ${n} has flat pixels to compare`);
    check(p95 <= 10, `frame ${n}: 95th percentile ${p95}`);
    histogram.forEach((count, step) => (all[step] += count));
  }
  const median = percentile(all, 0.5);
  const p95 = percentile(all, 0.95);
  console.log(`all frames: median ${median}, 95th percentile ${p95}`);
  check(median <= 3 && p95 <= 10, "the colours over all frames");
} catch (error) {
  failures += 1;
  console.log(`FAILED: ${error.message}`);
} finally {
  if (browser) await browser.close();
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failures === 0 ? 0 : 1);
