// The MP4 capture as a browser shows it: headless Chromium plays the demo
// show's film in a <video>, seeked to a frame and read back through a
// canvas, and at the centres of flat picture pixels (whose eight neighbours
// have their colour) the colours are those of the show's own frames: over
// all frames looked at, the median step of a colour component at most 3
// and the 95th percentile at most 10; the 95th percentile at most 10 in
// each. (Chromium's software decoding scales BT.709's blue a little short,
// some steps on strong blues and yellows, so that one frame's median may
// be a step above the whole film's.)
//   node film_in_chromium.mjs FIXTURE GAME_DIR
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium } from "../browser/chromium.mjs";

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

function percentile(histogram, p) {
  const total = histogram.reduce((a, b) => a + b, 0);
  let seen = 0;
  for (let step = 0; step < histogram.length; ++step) {
    seen += histogram[step];
    if (seen > p * total) return step;
  }
  return histogram.length - 1;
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
  const opened = await page.evaluate(async (src) => {
    const video = document.createElement("video");
    video.muted = true;
    video.preload = "auto";
    video.src = src;
    document.body.appendChild(video);
    await new Promise((ok, fail) => {
      video.onloadeddata = ok;
      video.onerror = () => fail(new Error(`the video did not load (error ${video.error?.code})`));
    });
    return { width: video.videoWidth, height: video.videoHeight, duration: video.duration };
  }, "file://" + join(dir, "show.mp4"));
  check(opened.width === 1600 && opened.height === 1200, `the film is ${opened.width}x${opened.height}`);
  check(Math.abs(opened.duration - filmFrames * tick) < 0.1, `the film lasts ${opened.duration} s`);

  const all = new Array(256).fill(0);
  for (const n of frames) {
    const want = readFileSync(join(dir, `${n}.rgb`)).toString("base64");
    const histogram = await page.evaluate(
      async (n, tick, want64) => {
        const want = Uint8Array.from(atob(want64), (c) => c.charCodeAt(0));
        const video = document.querySelector("video");
        // The middle of frame n's tick: the frame shown is n.
        await new Promise((ok) => {
          video.onseeked = ok;
          video.currentTime = (n + 0.5) * tick;
        });
        const canvas = document.createElement("canvas");
        canvas.width = video.videoWidth;
        canvas.height = video.videoHeight;
        const context = canvas.getContext("2d", { willReadFrequently: true });
        context.drawImage(video, 0, 0);
        const got = context.getImageData(0, 0, canvas.width, canvas.height).data;
        const histogram = new Array(256).fill(0);
        const same = (a, b) => want[a] === want[b] && want[a + 1] === want[b + 1] && want[a + 2] === want[b + 2];
        for (let y = 0; y < 200; ++y) {
          for (let x = 0; x < 320; ++x) {
            const at = (y * 320 + x) * 3;
            let flat = true;
            for (let ny = Math.max(y - 1, 0); flat && ny <= Math.min(y + 1, 199); ++ny) {
              for (let nx = Math.max(x - 1, 0); flat && nx <= Math.min(x + 1, 319); ++nx) {
                flat = same(at, (ny * 320 + nx) * 3);
              }
            }
            if (!flat) continue;
            const fx = Math.floor(((2 * x + 1) * canvas.width) / 640);
            const fy = Math.floor(((2 * y + 1) * canvas.height) / 400);
            const p = (fy * canvas.width + fx) * 4;
            let step = 0;
            for (let c = 0; c < 3; ++c) step = Math.max(step, Math.abs(got[p + c] - want[at + c]));
            histogram[step] += 1;
          }
        }
        return histogram;
      },
      n,
      tick,
      want,
    );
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
