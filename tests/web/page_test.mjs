// The web page in headless Chromium, served from 127.0.0.1, against the
// native program. One check per run, named on the command line:
//   node page_test.mjs CHECK PAGE_DIR INTRO GAME_DIR
// exact-demo, exact-keys      frame log and sound CRC of ?speed=max equal
//                             intro --headless --frame-log / --wav
// exact-game-dir              the same for a lower-case copy of the game given through #game-dir
// (every check: no error on the page, and no request but GETs of the page's own files)
// missing-file                a game without GRAPHICS/PIC3.LBM: the show's message on the page, the same log
// roland                      ?sound=roland: the same frame log, and each tick's loudness correlates above 0.99
//                             with intro --sound roland's with the same SoundFont (Debian's TimGM6mb)
// real-time                   15 s give 18.2 frames a second (±1), no lost tick
// pause                       the Pause key and a hidden tab freeze the show; it goes on with no tick lost or raced
// again                       Play again ends the show that plays and starts it afresh
// full-screen                 Alt+Enter and the button: full screen with the picture at 4:3, and back
// save                        the saved picture is the paused frame, 320×200 in its exact colours (read by netpbm)
// pixels                      the canvas on screen shows each frame pixel's exact colour at its centre, at 4:3
// no-webassembly, no-sound    a browser without WebAssembly, or whose sound cannot start, says so in one line
import { spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { launchChromium } from "../browser/chromium.mjs";
import { serveFolder } from "../browser/serve.mjs";

const [check, pageDir, intro, gameDir] = process.argv.slice(2);
const kTickHz = 1193182 / 65536;
const failures = [];
function expect(ok, what) {
  if (!ok) failures.push(what);
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// CRC-32 as zlib computes it: the trailer of zlib's own gzip stream.
function zlibCrc32(bytes) {
  const gz = gzipSync(bytes, { level: 0 });
  return gz.readUInt32LE(gz.length - 8).toString(16).padStart(8, "0");
}

// The bytes of a RIFF WAVE file's data chunk.
function wavData(file) {
  const wav = readFileSync(file);
  for (let at = 12; at + 8 <= wav.length; ) {
    const size = wav.readUInt32LE(at + 4);
    if (wav.toString("latin1", at, at + 4) === "data") return wav.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file} has no data chunk`);
}

// What the native program writes for the game and keys.
function native(game, keys, work) {
  const args = ["--headless", "--game", game, "--frame-log", join(work, "native.log"), "--wav", join(work, "native.wav")];
  if (keys) args.push("--keys", keys);
  const run = spawnSync(intro, args, { encoding: "utf8" });
  if (run.error) throw run.error;
  return { frameLog: readFileSync(join(work, "native.log"), "utf8"), soundCrc: zlibCrc32(wavData(join(work, "native.wav"))), exitCode: run.status };
}

// A copy of the game with every name in lower case.
function lowerCaseCopy(from, to) {
  cpSync(from, to, { recursive: true });
  const lower = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) lower(path);
      renameSync(path, join(dir, entry.name.toLowerCase()));
    }
  };
  lower(to);
}

// Each tick's RMS in a WAV's samples, split into ticks as the sound hardware
// splits its stream: rate × 65536 / 1193182 frames, the remainder carried.
function tickLoudness(pcm) {
  const samples = new Int16Array(pcm.buffer, pcm.byteOffset, pcm.length >> 1);
  const loudness = [];
  let carry = 0;
  for (let at = 0; at < samples.length; ) {
    const owed = 44100 * 65536 + carry;
    const frames = Math.floor(owed / 1193182);
    carry = owed % 1193182;
    const end = Math.min(samples.length, at + 2 * frames);
    let sum = 0;
    for (let i = at; i < end; ++i) sum += samples[i] * samples[i];
    loudness.push(Math.sqrt(sum / (end - at)));
    at = end;
  }
  return loudness;
}

function correlation(x, y) {
  const n = Math.min(x.length, y.length);
  const mean = (v) => v.slice(0, n).reduce((a, b) => a + b, 0) / n;
  const mx = mean(x), my = mean(y);
  let sxy = 0, sxx = 0, syy = 0;
  for (let i = 0; i < n; ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) ** 2;
    syy += (y[i] - my) ** 2;
  }
  return sxy / Math.sqrt(sxx * syy);
}

function firstDifference(a, b) {
  const x = a.split("\n"), y = b.split("\n");
  for (let i = 0; i < Math.max(x.length, y.length); ++i) {
    if (x[i] !== y[i]) return `line ${i + 1}: page "${x[i]}", native "${y[i]}"`;
  }
  return "none";
}

async function compareExact(page, url, expected, upload) {
  await page.goto(url);
  if (upload) await (await page.$("#game-dir")).uploadFile(upload);
  await page.waitForFunction(() => window.introResult, { timeout: 150000, polling: 250 });
  const result = await page.evaluate(() => window.introResult);
  expect(result.frameLog === expected.frameLog, `frame log differs from the native one at ${firstDifference(result.frameLog, expected.frameLog)}`);
  expect(result.soundCrc === expected.soundCrc, `sound CRC ${result.soundCrc}, native ${expected.soundCrc}`);
  expect(result.exitCode === expected.exitCode, `exit code ${result.exitCode}, native ${expected.exitCode}`);
  return result;
}

async function statusAt(page) {
  return page.evaluate(() => ({ ...window.introStatus, at: performance.now() }));
}

async function waitForFrames(page, frames) {
  await page.waitForFunction((n) => window.introStatus && window.introStatus.frames >= n, { timeout: 30000, polling: 50 }, frames);
}

// The message line: its text, and whether it is one line on the page.
async function messageLine(page) {
  return page.evaluate(() => {
    const element = document.getElementById("message");
    const lineHeight = parseFloat(getComputedStyle(element).lineHeight);
    return { text: element.textContent, lines: Math.round(element.getBoundingClientRect().height / lineHeight) };
  });
}

const work = mkdtempSync(join(tmpdir(), "intro-web-test-"));
const server = await serveFolder(pageDir);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  // Nothing leaves for anywhere but the page's own server, and nothing is sent to it.
  const foreign = [];
  page.on("request", (request) => {
    const to = request.url();
    if (!(to.startsWith(server.url) || to.startsWith("data:") || to.startsWith("blob:")) || request.method() !== "GET") {
      foreign.push(`${request.method()} ${to}`);
    }
  });
  const url = (query) => `${server.url}index.html${query}`;

  switch (check) {
    case "exact-demo":
      await compareExact(page, url("?speed=max"), native(gameDir, "", work));
      break;
    case "exact-keys": {
      const keys = "3,40,40,250,900";
      await compareExact(page, url(`?speed=max&keys=${keys}`), native(gameDir, keys, work), null);
      break;
    }
    case "exact-game-dir": {
      const game = join(work, "my game");
      lowerCaseCopy(gameDir, game);
      await compareExact(page, url("?speed=max&game=pick"), native(game, "", work), game);
      break;
    }
    case "roland": {
      const soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
      const args = ["--headless", "--game", gameDir, "--sound", "roland", "--soundfont", soundfont,
        "--frame-log", join(work, "native.log"), "--wav", join(work, "native.wav")];
      const run = spawnSync(intro, args, { encoding: "utf8" });
      expect(run.status === 0, `intro --sound roland ended with ${run.status}: ${run.stderr}`);
      await page.goto(url("?speed=max&sound=roland"));
      await page.waitForFunction(() => window.introResult, { timeout: 150000, polling: 250 });
      const result = await page.evaluate(() => window.introResult);
      const nativeLog = readFileSync(join(work, "native.log"), "utf8");
      expect(result.frameLog === nativeLog, `frame log differs at ${firstDifference(result.frameLog, nativeLog)}`);
      const native = tickLoudness(wavData(join(work, "native.wav")));
      const r = correlation(result.tickLoudness, native);
      const loudest = Math.max(...result.tickLoudness);
      console.log(`${result.tickLoudness.length} ticks in the page, ${native.length} native; ` +
        `loudness correlates at ${r.toFixed(5)}; the page's loudest tick has RMS ${loudest.toFixed(0)}`);
      expect(loudest > 100, "the page's Roland music is silent");
      expect(r > 0.99, `the per-tick loudness correlates at ${r.toFixed(5)}`);
      break;
    }
    case "missing-file": {
      const game = join(work, "game");
      cpSync(gameDir, game, { recursive: true });
      rmSync(join(game, "GRAPHICS", "PIC3.LBM"));
      const result = await compareExact(page, url("?speed=max&game=pick"), native(game, "", work), game);
      expect(result.frameLog.endsWith("fatal GRAPHICS\\PIC3.LBM\n"), "the log does not end with the missing file");
      const line = await messageLine(page);
      expect(line.text === "Error - File 'GRAPHICS\\PIC3.LBM' not found!", `the page says "${line.text}"`);
      break;
    }
    case "real-time": {
      await page.goto(url(""));
      await waitForFrames(page, 5);
      const from = await statusAt(page);
      await sleep(15000);
      const to = await statusAt(page);
      const rate = ((to.frames - from.frames) * 1000) / (to.at - from.at);
      const lost = to.lostTicks - from.lostTicks;
      console.log(`${to.frames - from.frames} frames in ${((to.at - from.at) / 1000).toFixed(2)} s: ` +
        `${rate.toFixed(2)} a second, ${lost} ticks lost (${from.lostTicks} while the page started)`);
      expect(Math.abs(rate - kTickHz) <= 1, `${rate.toFixed(2)} frames a second`);
      expect(lost === 0, `${lost} ticks lost`);
      break;
    }
    case "pause": {
      await page.goto(url(""));
      await waitForFrames(page, 5);
      // The Pause key: frozen while paused, then on at the tick rate, without a burst.
      for (const how of ["the Pause key", "a hidden tab"]) {
        if (how === "the Pause key") {
          await page.keyboard.press("Pause");
        } else {
          const other = await browser.newPage();
          await other.bringToFront();
          await page.waitForFunction(() => document.hidden, { timeout: 10000, polling: 100 });
          page.other = other;
        }
        // A hidden page draws no animation frames, so these waits poll on a
        // timer (which a hidden page runs about once a second).
        await page.waitForFunction(() => window.introStatus.paused, { timeout: 10000, polling: 100 });
        const held = await statusAt(page);
        await sleep(2000);
        const still = await statusAt(page);
        expect(still.frames === held.frames, `${how}: ${still.frames - held.frames} frames while paused`);
        if (how === "the Pause key") await page.keyboard.press("Pause");
        else {
          await page.bringToFront();
          await page.other.close();
        }
        await page.waitForFunction(() => !window.introStatus.paused, { timeout: 10000, polling: 100 });
        const resumed = await statusAt(page);
        await sleep(3000);
        const after = await statusAt(page);
        const rate = ((after.frames - resumed.frames) * 1000) / (after.at - resumed.at);
        const lost = after.lostTicks - held.lostTicks;
        console.log(`${how}: ${rate.toFixed(2)} frames a second after it, ${lost} ticks lost over the pause`);
        expect(Math.abs(rate - kTickHz) <= 1.5, `${how}: ${rate.toFixed(2)} frames a second after the pause`);
        expect(lost === 0, `${how}: ${lost} ticks lost over the pause`);
      }
      break;
    }
    case "again": {
      await page.goto(url(""));
      await waitForFrames(page, 40);
      await page.click("#again");
      await page.waitForFunction(() => window.introStatus.frames < 10, { timeout: 10000, polling: 20 });
      await waitForFrames(page, 20);
      break;
    }
    case "full-screen": {
      await page.setViewport({ width: 1000, height: 600 });
      await page.goto(url(""));
      await waitForFrames(page, 3);
      for (const how of ["Alt+Enter", "the button"]) {
        const toggle = async () => {
          if (how === "Alt+Enter") {
            await page.keyboard.down("Alt");
            await page.keyboard.press("Enter");
            await page.keyboard.up("Alt");
          } else {
            await page.click("#fullscreen");
          }
        };
        await toggle();
        await page.waitForFunction(() => document.fullscreenElement?.id === "screen", { timeout: 5000 });
        const box = await page.evaluate(() => {
          const r = document.getElementById("canvas").getBoundingClientRect();
          return { width: r.width, height: r.height, viewWidth: innerWidth, viewHeight: innerHeight };
        });
        const fits = Math.abs(box.width - Math.min(box.viewWidth, (box.viewHeight * 4) / 3)) < 1;
        expect(fits && Math.abs(box.width / box.height - 4 / 3) < 0.01,
          `${how}: the picture is ${box.width}×${box.height} in full screen on ${box.viewWidth}×${box.viewHeight}`);
        if (how === "Alt+Enter") await toggle();
        else await page.evaluate(() => document.exitFullscreen());
        await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 });
      }
      break;
    }
    case "save": {
      const downloads = join(work, "downloads");
      const cdp = await page.createCDPSession();
      await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
      await page.goto(url(""));
      await waitForFrames(page, 60);
      await page.click("#pause");
      await page.waitForFunction(() => window.introStatus.paused, { timeout: 5000 });
      const frame = await page.evaluate(() => ({ video: Array.from(window.introFrame.video), dac: Array.from(window.introFrame.dac) }));
      await page.click("#save");
      let saved = [];
      for (let i = 0; i < 200 && saved.length === 0; ++i) {
        await sleep(100);
        try {
          saved = readdirSync(downloads).filter((name) => name.endsWith(".png"));
        } catch {
          saved = [];
        }
      }
      expect(saved.length === 1 && /^intro-\d{8}-\d{6}\.png$/.test(saved[0]), `saved ${saved.join(", ") || "nothing"}`);
      if (saved.length === 1) {
        const ppm = spawnSync("pngtopnm", [join(downloads, saved[0])], { maxBuffer: 1 << 20 });
        const header = "P6\n320 200\n255\n";
        expect(ppm.status === 0 && ppm.stdout.toString("latin1", 0, header.length) === header, "the PNG is not a 320×200 picture");
        const widen = (v) => ((v << 2) | (v >> 4)) & 0xff;
        let wrong = 0;
        for (let i = 0; i < 64000; ++i) {
          for (let c = 0; c < 3; ++c) {
            if (ppm.stdout[header.length + 3 * i + c] !== widen(frame.dac[3 * frame.video[i] + c])) ++wrong;
          }
        }
        expect(wrong === 0, `${wrong} colour components of the saved picture differ from the frame's`);
      }
      break;
    }
    case "pixels": {
      await page.setViewport({ width: 1100, height: 900 });
      await page.goto(url(""));
      // A frame well into the first picture, with text on it.
      await waitForFrames(page, 60);
      await page.keyboard.press("Pause");
      await page.waitForFunction(() => window.introStatus.paused, { timeout: 5000 });
      await sleep(300);
      const box = await page.evaluate(() => {
        const r = document.getElementById("canvas").getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      expect(Math.abs(box.width / box.height - 4 / 3) < 0.01, `the canvas is ${box.width}×${box.height}, not 4:3`);
      const frame = await page.evaluate(() => ({ video: Array.from(window.introFrame.video), dac: Array.from(window.introFrame.dac) }));
      const shot = await page.screenshot({ encoding: "base64", clip: { x: 0, y: 0, width: 1100, height: 900 } });
      // Decode the screenshot in the page itself, where a PNG decoder is at hand.
      const pixels = await page.evaluate(async (png) => {
        const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob());
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const c = canvas.getContext("2d");
        c.drawImage(bitmap, 0, 0);
        return Array.from(c.getImageData(0, 0, bitmap.width, bitmap.height).data);
      }, shot);
      const widen = (v) => ((v << 2) | (v >> 4)) & 0xff;
      let wrong = 0, first = "";
      for (let y = 0; y < 200; ++y) {
        for (let x = 0; x < 320; ++x) {
          const sx = Math.floor(box.x + ((x + 0.5) * box.width) / 320);
          const sy = Math.floor(box.y + ((y + 0.5) * box.height) / 200);
          const at = (sy * 1100 + sx) * 4;
          const index = frame.video[y * 320 + x];
          const want = [0, 1, 2].map((c) => widen(frame.dac[3 * index + c]));
          const got = [pixels[at], pixels[at + 1], pixels[at + 2]];
          if (got[0] !== want[0] || got[1] !== want[1] || got[2] !== want[2]) {
            if (wrong++ === 0) first = `(${x}, ${y}) shows ${got} instead of ${want}`;
          }
        }
      }
      expect(wrong === 0, `${wrong} of 64000 pixel centres wrong, first ${first}`);
      break;
    }
    case "no-webassembly": {
      await page.evaluateOnNewDocument(() => {
        delete window.WebAssembly;
      });
      await page.goto(url(""));
      const line = await messageLine(page);
      expect(/WebAssembly/.test(line.text) && line.lines === 1, `the page says "${line.text}" in ${line.lines} lines`);
      break;
    }
    case "no-sound": {
      // Neither Web Audio nor an error page: the show plays on, silent, and says so.
      await page.evaluateOnNewDocument(() => {
        window.AudioContext = undefined;
        window.webkitAudioContext = undefined;
      });
      await page.goto(url(""));
      await waitForFrames(page, 3);
      const before = await messageLine(page);
      expect(/sound/i.test(before.text), `before a click the page says "${before.text}"`);
      await page.click("#canvas");
      await page.waitForFunction(() => /cannot start/.test(document.getElementById("message").textContent), { timeout: 5000 });
      const line = await messageLine(page);
      expect(line.lines === 1, `the page says "${line.text}" in ${line.lines} lines`);
      const playing = (await statusAt(page)).frames;
      await sleep(1000);
      expect((await statusAt(page)).frames > playing, "the show stopped when its sound could not start");
      break;
    }
    default:
      throw new Error(`no check named ${check}`);
  }
  expect(errors.length === 0, `errors on the page: ${errors.join("; ")}`);
  expect(foreign.length === 0, `requests beyond the page's own files: ${foreign.join("; ")}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(work, { recursive: true, force: true });
}

if (failures.length > 0) {
  for (const failure of failures) console.error(`FAILED ${check}: ${failure}`);
  process.exit(1);
}
console.log(`${check}: passed`);
