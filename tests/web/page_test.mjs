// The web page in headless Chromium, served from 127.0.0.1, against the
// native program. One check per run, named on the command line:
//   node page_test.mjs CHECK PAGE_DIR INTRO GAME_DIR NPM_DIR SUBTITLE_GAME FILM_FIXTURE HELD_OUT_GAME
// exact-demo, exact-keys      frame log and sound CRC of ?speed=max equal
//                             intro --headless --frame-log / --wav; the end is a state of its own; with the keys,
//                             introResult.cues equal the .vtt of intro --record show.vtt, and the transcript, a
//                             polite live region in German, holds each headline, unseen unless asked for
// exact-game-dir              the same for a lower-case copy of the game given through #game-dir
// (every check: no error on the page, and no request but GETs of the page's own files)
// missing-file                a game without GRAPHICS/PIC3.LBM: the show's message on the page, the same log
// roland                      ?sound=roland: the same frame log, and each tick's loudness correlates above 0.99
//                             with intro --sound roland's with the same SoundFont (Debian's TimGM6mb)
// real-time                   15 s give 18.2 frames a second (±1), no lost tick
// pause                       the Pause key and a hidden tab freeze the show; it goes on with no tick lost or raced
// again                       a SoundFont picked during the AdLib show is kept without a restart; Play again
//                             ends the show that plays, starts it afresh and clears the status line
// full-screen                 Alt+Enter and the button: full screen with the picture at 4:3, and back; where
//                             the browser cannot, the page-filling view
// save                        the saved picture is the paused frame, 320×200 in its exact colours (read by netpbm)
// pixels                      the canvas on screen shows each frame pixel's exact colour at its centre, at 4:3
// no-webassembly, no-sound    a browser without WebAssembly, or whose sound cannot start, says so in one line
// keyboard                    Tab reaches every control and no key reaches the show; Enter and Space work them,
//                             focus shows, Escape gives the keys back, a key on the picture reaches the show
// layout                      at 390×844 and 844×390 (touch) and 1280×800 and 1920×1080: the picture as large
//                             as fits at 4:3, no scrolling, every control and menu entry (and Save the show
//                             as…'s) in view and 44×44 or more
// hold                        a key, and a tap on a phone, in the first hold end it early and reach the show
// words                       a game whose driver fails says so in plain words, with the detail; an empty
//                             folder says so; the next game clears the line
// kept-folder, kept-zip       a picked folder, and a .zip (a folder level above GRAPHICS, in IndexedDB), play
//                             again after a reload with native's frame log; forgetting brings back the demo
// hostile-zips                a zip bomb (true and false sizes), an entry climbing out, 10,001 entries, 65 MB
//                             and no zip at all are each refused in one line; then a good zip, dropped, plays
// big-folder                  a folder of 5,000 files, and a zip of them, are read with progress and never
//                             hold the page 100 ms
// offline                     no installability errors; after one visit the page plays its kept game with the
//                             server gone, with native's frame log; a new build replaces the old one at the next load
// wake-lock                   the screen wake lock is held while the show plays, released on pause, hidden tab and end
// cues                        with ?translation=en introResult.cues equal the .vtt of intro --translation, and
//                             Headlines as text shows the transcript, in English; and for generated games with
//                             their own HEADLINE.BIN (codes and all) and keys, made by SUBTITLE_GAME (seeds:
//                             INTRO_SUBTITLE_SEEDS=FIRST-LAST, or 2)
// read-aloud                  Read aloud (beside the shown transcript) speaks each headline as it comes in a
//                             German voice where there is one, pauses and goes on with the show, and stops
// films                       ?record= makes the demo show's WAV, DRO, GIF and VTT, and its film, in one run: each
//                             file native's byte for byte; the film passes ffprobe (H.264 High 1600×1200 4:2:0
//                             BT.709, sound, the show's length, its index first) and plays in a <video> in the
//                             show's colours (median step 3, 95th percentile 10, as the native film's check)
// films-game-dir              the same files of a held-out game (the beta fixture, lower-case, with keys) given
//                             through #game-dir equal native's; with ?sound=roland its MIDI file does, and its
//                             sound's loudness follows native's
// save-the-show               the menu's "Save the show as…" offers the card's own music; a film started and
//                             cancelled leaves no download and a show that plays on; a WAV of a game of one
//                             scene is made and saved as GAME-intro.wav; without WebCodecs one line says so
//                             and the rest is offered
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";
import { launchChromium } from "../browser/chromium.mjs";
import { frameSteps, openFilm, percentile } from "../browser/film_colours.mjs";
import { serveFolder } from "../browser/serve.mjs";

const [check, pageDir, intro, gameDir, npmDir, subtitleGame, filmFixture, heldOutGame] = process.argv.slice(2);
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

// What the native program writes for the game and keys; without `sound`,
// the frame log alone.
function native(game, keys, work, sound = true) {
  const args = ["--headless", "--game", game, "--frame-log", join(work, "native.log")];
  if (sound) args.push("--wav", join(work, "native.wav"));
  if (keys) args.push("--keys", keys);
  const run = spawnSync(intro, args, { encoding: "utf8" });
  if (run.error) throw run.error;
  const frameLog = readFileSync(join(work, "native.log"), "utf8");
  return { frameLog, soundCrc: sound ? zlibCrc32(wavData(join(work, "native.wav"))) : null, exitCode: run.status };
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

// A copy of the demo game without its second scene's picture: the show
// ends after its first scene, a few hundred frames in.
function shortGame(to) {
  cpSync(gameDir, to, { recursive: true });
  rmSync(join(to, "GRAPHICS", "PIC5.LBM"));
  return to;
}

// A zip (fflate, stored) of `dir`'s files, their paths below `prefix`.
function zipOf(dir, prefix, fflate) {
  const entries = {};
  const walk = (at) => {
    for (const entry of readdirSync(at, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(join(at, entry.name));
      else entries[prefix + relative(dir, join(at, entry.name))] = [readFileSync(join(at, entry.name)), { level: 6 }];
    }
  };
  walk(dir);
  return fflate.zipSync(entries);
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

async function waitForResult(page) {
  await page.waitForFunction(() => window.introResult, { timeout: 150000, polling: 250 });
  return page.evaluate(() => window.introResult);
}

function expectResult(result, expected, what = "") {
  expect(result.frameLog === expected.frameLog, `${what}frame log differs from the native one at ${firstDifference(result.frameLog, expected.frameLog)}`);
  if (expected.soundCrc) expect(result.soundCrc === expected.soundCrc, `${what}sound CRC ${result.soundCrc}, native ${expected.soundCrc}`);
  expect(result.exitCode === expected.exitCode, `${what}exit code ${result.exitCode}, native ${expected.exitCode}`);
}

// Plays `url` (and the game `upload` through `input`) to its end against `expected`.
async function compareExact(page, url, expected, upload, input = "#game-dir") {
  await page.goto(url);
  if (upload) await (await page.$(input)).uploadFile(upload);
  const result = await waitForResult(page);
  expectResult(result, expected);
  return result;
}

// The end of the show: its own state, with Play again and another game offered, Pause and Save off.
async function expectEnded(page, line) {
  const ended = await page.evaluate(() => ({
    shown: !document.getElementById("ended").hidden,
    text: document.getElementById("ended").textContent,
    message: document.getElementById("message").textContent,
    pause: document.getElementById("pause").disabled,
    save: document.getElementById("save").disabled,
  }));
  expect(ended.shown && /The show has ended\./.test(ended.text) && /Play again/.test(ended.text) && /Another game/.test(ended.text),
    `the end shows "${ended.shown ? ended.text : "nothing"}"`);
  expect(ended.message === line, `at the end the page says "${ended.message}", not "${line}"`);
  expect(ended.pause && ended.save, "Pause and Save still work at the end");
}

// The box of an element on the page, and the view's size.
function box(page, selector) {
  return page.evaluate((selector) => {
    const r = document.querySelector(selector).getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, viewWidth: innerWidth, viewHeight: innerHeight };
  }, selector);
}

// The picture: 4:3 and as large as its room, the view less the controls,
// allows; with `toEdges`, as wide or as high as the view itself.
async function expectLargestPicture(page, what, toEdges = false) {
  const [canvas, room] = [await box(page, "#canvas"), await box(page, "#screen")];
  const fits = Math.abs(canvas.width - Math.min(room.width, (room.height * 4) / 3)) < 1;
  const edge = !toEdges || Math.abs(canvas.width - canvas.viewWidth) < 1 || Math.abs(canvas.height - canvas.viewHeight) < 1;
  expect(fits && edge && Math.abs(canvas.width / canvas.height - 4 / 3) < 0.01,
    `${what}: the picture is ${canvas.width}×${canvas.height} in a room of ${room.width}×${room.height} on ${canvas.viewWidth}×${canvas.viewHeight}`);
}

// A spy on the screen wake lock: window.wakeLocks lists each lock taken, and whether it was released.
function spyOnWakeLock(page) {
  return page.evaluateOnNewDocument(() => {
    window.wakeLocks = [];
    const request = navigator.wakeLock.request.bind(navigator.wakeLock);
    navigator.wakeLock.request = async (type) => {
      const lock = await request(type);
      const entry = { released: false };
      window.wakeLocks.push(entry);
      lock.addEventListener("release", () => (entry.released = true));
      return lock;
    };
  });
}
const heldLocks = (page) => page.evaluate(() => window.wakeLocks.filter((lock) => !lock.released).length);

// The cues of a WebVTT file as ours are written, the character references read.
function parseVtt(vtt) {
  const ms = (t) => {
    const [h, m, rest] = t.split(":");
    return ((Number(h) * 60 + Number(m)) * 60 + Number(rest.slice(0, 2))) * 1000 + Number(rest.slice(3, 6));
  };
  const unescape = (text) => text.replaceAll("&lt;", "<").replaceAll("&gt;", ">").replaceAll("&amp;", "&");
  return vtt.split("\n\n").slice(1).filter((block) => block.trim() !== "").map((block) => {
    const lines = block.split("\n");
    const [start, end] = lines[0].split(" --> ");
    return { start: ms(start), end: ms(end), text: unescape(lines.slice(1).join("\n").replace(/\n$/, "")) };
  });
}

// The cues intro --headless --record show.vtt writes for `game` with `args`.
function nativeCues(args, game = gameDir) {
  const vtt = join(work, "native.vtt");
  const run = spawnSync(intro, ["--headless", "--game", game, "--record", vtt, ...args], { encoding: "utf8" });
  if (run.error) throw run.error;
  return parseVtt(readFileSync(vtt, "utf8"));
}

function expectCues(have, want, what) {
  expect(have.length === want.length, `${what}: the page has ${have.length} cues, native ${want.length}`);
  const first = want.findIndex((cue, i) => JSON.stringify(cue) !== JSON.stringify(have[i]));
  expect(first < 0, `${what}: cue ${first + 1} is ${JSON.stringify(have[first])} on the page, ${JSON.stringify(want[first])} native`);
}

// What the transcript holds and how it is seen.
function transcript(page) {
  return page.evaluate(() => {
    const region = document.getElementById("transcript");
    const r = region.getBoundingClientRect();
    return {
      live: region.getAttribute("aria-live"),
      lang: region.lang,
      entries: Array.from(region.children, (p) => p.textContent),
      seen: r.width > 10 && r.height > 10,
    };
  });
}

// A stand-in for the browser's speech synthesis, whose voices headless
// Chromium lacks: window.spoken lists each utterance and each pause and resume.
function fakeSpeech(page) {
  return page.evaluateOnNewDocument(() => {
    window.spoken = [];
    const voices = [{ lang: "en-US", name: "English" }, { lang: "de-DE", name: "Deutsch" }];
    window.SpeechSynthesisUtterance = class {
      constructor(text) {
        this.text = text;
        this.lang = "";
        this.voice = null;
      }
    };
    Object.defineProperty(window, "speechSynthesis", {
      value: {
        getVoices: () => voices,
        speak: (u) => window.spoken.push({ text: u.text, lang: u.lang, voice: u.voice?.name }),
        pause: () => window.spoken.push("pause"),
        resume: () => window.spoken.push("resume"),
        cancel: () => window.spoken.push("cancel"),
      },
    });
  });
}

async function statusAt(page) {
  return page.evaluate(() => ({ ...window.introStatus, at: performance.now() }));
}

async function waitForFrames(page, frames) {
  await page.waitForFunction((n) => window.introStatus && window.introStatus.frames >= n, { timeout: 30000, polling: 50 }, frames);
}

async function openMenu(page) {
  await page.click("#menu-button");
  await page.waitForFunction(() => document.getElementById("menu").open, { timeout: 5000 });
}

// The message line: its text, and whether it is one line on the page.
async function messageLine(page) {
  return page.evaluate(() => {
    const element = document.getElementById("message");
    const lineHeight = parseFloat(getComputedStyle(element).lineHeight);
    return { text: element.textContent, lines: Math.round(element.getBoundingClientRect().height / lineHeight) };
  });
}

// Lets `page` download into `dir`; waitForDownloads(dir, names) waits
// until each of `names` is there in full.
async function allowDownloads(page, dir) {
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir });
}
async function waitForDownloads(dir, names, ms = 20000) {
  const have = () => {
    try {
      return readdirSync(dir);
    } catch {
      return [];
    }
  };
  for (let waited = 0; waited < ms && !names.every((name) => have().includes(name)); waited += 100) await sleep(100);
  return have();
}

// Native's files of the same show: `intro --headless --record` for each of
// `names` into `dir`, with the frame log; the run's exit code.
function nativeRecords(game, names, dir, extra = []) {
  mkdirSync(dir, { recursive: true });
  const args = ["--headless", "--game", game, "--frame-log", join(dir, "native.log"), ...extra];
  for (const name of names) args.push("--record", join(dir, name));
  const run = spawnSync(intro, args, { encoding: "utf8" });
  if (run.error) throw run.error;
  return { frameLog: readFileSync(join(dir, "native.log"), "utf8"), exitCode: run.status };
}

// The page's records: listed in introResult with their sizes, downloaded
// under their names, and each in `same` equal to native's file.
async function expectRecords(result, downloads, nativeDir, names, same) {
  const listed = (result.records || []).map((file) => `${file.name} ${file.bytes}`).sort();
  const present = await waitForDownloads(downloads, names);
  const sizes = names.filter((name) => present.includes(name)).map((name) => `${name} ${readFileSync(join(downloads, name)).length}`);
  expect(JSON.stringify(listed) === JSON.stringify(sizes.sort()), `introResult.records ${listed.join(", ")}; downloaded ${sizes.join(", ")}`);
  for (const name of same) {
    const ours = present.includes(name) ? readFileSync(join(downloads, name)) : Buffer.alloc(0);
    const theirs = readFileSync(join(nativeDir, name));
    expect(ours.equals(theirs), `${name}: the page's ${ours.length} bytes differ from native's ${theirs.length}`);
  }
}

// The top-level boxes of an MP4, in order.
function topBoxes(file) {
  const bytes = readFileSync(file);
  const boxes = [];
  for (let at = 0; at + 8 <= bytes.length; ) {
    let size = bytes.readUInt32BE(at);
    if (size === 1) size = Number(bytes.readBigUInt64BE(at + 8));
    if (size < 8) break;
    boxes.push(bytes.toString("latin1", at + 4, at + 8));
    at += size;
  }
  return boxes;
}

// The page's film of the demo show (`frames` long) as ffprobe and Chromium
// see it.
async function expectFilm(film, frames) {
  const probe = spawnSync("ffprobe", ["-v", "error", "-show_streams", "-show_format", "-of", "json", film], { encoding: "utf8" });
  expect(probe.status === 0, `ffprobe refused the film: ${probe.stderr}`);
  const { streams = [], format = {} } = probe.status === 0 ? JSON.parse(probe.stdout) : {};
  const video = streams.find((stream) => stream.codec_type === "video") || {};
  const audio = streams.find((stream) => stream.codec_type === "audio");
  const pictures = [video.codec_name, video.profile, video.width, video.height, video.pix_fmt, video.color_range,
    video.color_space, video.color_transfer, video.color_primaries].join(" ");
  expect(pictures === "h264 High 1600 1200 yuv420p tv bt709 bt709 bt709", `the film's pictures are ${pictures}`);
  expect(audio && ["aac", "opus"].includes(audio.codec_name), `the film's sound is ${audio?.codec_name ?? "missing"}`);
  const length = frames * (1 / kTickHz);
  expect(Math.abs(Number(format.duration) - length) < 0.1, `the film lasts ${format.duration} s, the show ${length.toFixed(3)} s`);
  const boxes = topBoxes(film);
  expect(boxes.indexOf("moov") >= 0 && boxes.indexOf("moov") < boxes.indexOf("mdat"), `the film's boxes are ${boxes.join(", ")}`);

  // In a <video>, served with the show's own frames, which the film fixture makes.
  const dir = join(work, "film");
  mkdirSync(dir, { recursive: true });
  const looked = [20, 70, 245, 420, 900, 1300, 1700, 2100, 2900].filter((n) => n < frames);
  spawnSync(filmFixture, [gameDir, dir, "0", ...looked.map(String)], { stdio: "inherit" });
  cpSync(film, join(dir, "film.mp4"));
  writeFileSync(join(dir, "page.html"), "<!doctype html><html><body></body></html>");
  const host = await serveFolder(dir);
  const page = await browser.newPage();
  try {
    await page.goto(`${host.url}page.html`);
    const opened = await openFilm(page, "film.mp4");
    expect(opened.width === 1600 && opened.height === 1200 && Math.abs(opened.duration - length) < 0.1,
      `the <video> shows ${opened.width}×${opened.height} for ${opened.duration} s`);
    const all = new Array(256).fill(0);
    for (const n of looked) {
      const histogram = await frameSteps(page, n, 1 / kTickHz, readFileSync(join(dir, `${n}.rgb`)));
      histogram.forEach((count, step) => (all[step] += count));
    }
    const [median, p95] = [percentile(all, 0.5), percentile(all, 0.95)];
    console.log(`the film in Chromium, frames ${looked.join(", ")}: median step ${median}, 95th percentile ${p95}`);
    expect(median <= 3 && p95 <= 10, `the film's colours: median step ${median}, 95th percentile ${p95}`);
  } finally {
    await page.close();
    await host.close();
  }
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
  const ours = [server.url, "data:", "blob:"];
  page.on("request", (request) => {
    const to = request.url();
    if (!ours.some((start) => to.startsWith(start)) || request.method() !== "GET") {
      foreign.push(`${request.method()} ${to}`);
    }
  });
  const url = (query) => `${server.url}index.html${query}`;

  switch (check) {
    case "exact-demo":
      await compareExact(page, url("?speed=max"), native(gameDir, "", work));
      await expectEnded(page, "The show has ended.");
      break;
    case "exact-keys": {
      const keys = "3,40,40,250,900";
      const result = await compareExact(page, url(`?speed=max&keys=${keys}`), native(gameDir, keys, work), null);
      // The headlines as text: the cues of the native .vtt, and the transcript, unseen unless asked for.
      const german = nativeCues(["--keys", keys]);
      expect(german.length === 27, `native wrote ${german.length} cues`);
      expectCues(result.cues, german, "German");
      const seen = await transcript(page);
      expect(seen.live === "polite" && seen.lang === "de", `the transcript is aria-live ${seen.live} in "${seen.lang}"`);
      expectCues(seen.entries.map((text) => ({ text })), german.map(({ text }) => ({ text })), "the transcript");
      expect(!seen.seen, "the transcript shows before it was asked for");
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
      // A SoundFont is for Roland music: the AdLib show plays on.
      await (await page.$("#soundfont")).uploadFile("/usr/share/sounds/sf2/TimGM6mb.sf2");
      await page.waitForFunction(() => /will play the Roland music/.test(document.getElementById("message").textContent), { timeout: 10000 });
      const before = (await statusAt(page)).frames;
      await sleep(500);
      expect((await statusAt(page)).frames > before, "the AdLib show started again for a SoundFont");
      await openMenu(page);
      await page.click("#again");
      await page.waitForFunction(() => window.introStatus.frames < 10, { timeout: 10000, polling: 20 });
      await waitForFrames(page, 20);
      const line = await messageLine(page);
      expect(line.text === "", `after Play again the page still says "${line.text}"`);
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
        // The button says the state once the browser has told the page of it.
        const says = (full) => page.waitForFunction((full) => document.fullscreenElement === (full ? document.documentElement : null) &&
          document.getElementById("fullscreen").getAttribute("aria-pressed") === String(full), { timeout: 5000 }, full);
        await says(true);
        await expectLargestPicture(page, `${how} in full screen`);
        await toggle();
        await says(false);
      }
      // A phone without the Fullscreen API (iPhone): the picture and its controls fill the page.
      const phone = await browser.newPage();
      await phone.evaluateOnNewDocument(() => Object.defineProperty(Document.prototype, "fullscreenEnabled", { get: () => false }));
      await phone.emulate({ viewport: { width: 390, height: 844, isMobile: true, hasTouch: true }, userAgent: "iPhone" });
      await phone.goto(url(""));
      await waitForFrames(phone, 3);
      await phone.tap("#fullscreen");
      const filling = await phone.evaluate(() => ({
        filling: document.documentElement.classList.contains("filling"),
        pressed: document.getElementById("fullscreen").getAttribute("aria-pressed"),
        message: getComputedStyle(document.getElementById("message")).display,
      }));
      expect(filling.filling && filling.pressed === "true" && filling.message === "none", `no page-filling view: ${JSON.stringify(filling)}`);
      await expectLargestPicture(phone, "the page-filling view");
      await phone.close();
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
      await openMenu(page);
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
    case "keyboard": {
      await page.setViewport({ width: 1280, height: 800 });
      await page.goto(url(""));
      await waitForFrames(page, 5);
      const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
      const reached = [];
      for (let i = 0; i < 12; ++i) {
        await page.keyboard.press("Tab");
        reached.push(await focused());
      }
      const controls = await page.evaluate(() =>
        [...document.querySelectorAll("#canvas, #bar button, #volume")].map((element) => element.id));
      const missed = controls.filter((id) => !reached.includes(id));
      const picture = await page.evaluate(() => {
        const canvas = document.getElementById("canvas");
        return { name: canvas.getAttribute("aria-label"), lang: canvas.lang, page: document.documentElement.lang };
      });
      expect(picture.name && picture.lang === "de" && picture.page === "en", `the picture is ${JSON.stringify(picture)}`);
      expect(missed.length === 0, `Tab never reached ${missed.join(", ")} (it went ${reached.join(", ")})`);
      await page.focus("#pause");
      const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
      expect(outline !== "none", "a focused control shows no focus");
      // Enter and Space work the focused control, and reach no show.
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => window.introStatus.paused, { timeout: 5000 });
      await page.keyboard.press("Space");
      await page.waitForFunction(() => !window.introStatus.paused, { timeout: 5000 });
      await page.focus("#menu-button");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.getElementById("menu").open, { timeout: 5000 });
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.getElementById("menu").open, { timeout: 5000 });
      // Alt+Enter and Pause work on a focused control too.
      await page.keyboard.down("Alt");
      await page.keyboard.press("Enter");
      await page.keyboard.up("Alt");
      await page.waitForFunction(() => document.fullscreenElement, { timeout: 5000 });
      await page.evaluate(() => document.exitFullscreen());
      const keys = (await statusAt(page)).keys;
      expect(keys === 0, `${keys} keys reached the show from the controls`);
      // Escape gives the keys back to the show.
      await page.focus("#sound");
      await page.keyboard.press("Escape");
      expect((await focused()) === "canvas", `Escape on a control moved the focus to ${await focused()}`);
      await page.keyboard.press("KeyA");
      await page.waitForFunction(() => window.introStatus.keys === 1, { timeout: 5000 });
      break;
    }
    case "layout": {
      for (const [width, height, phone] of [[390, 844, true], [844, 390, true], [1280, 800, false], [1920, 1080, false]]) {
        const what = `${width}×${height}`;
        await page.emulate({ viewport: { width, height, isMobile: phone, hasTouch: phone }, userAgent: await browser.userAgent() });
        await page.goto(url(""));
        await waitForFrames(page, 3);
        await expectLargestPicture(page, what, true);
        const facts = await page.evaluate(() => {
          const canvas = document.getElementById("canvas").getBoundingClientRect();
          const boxes = (selector) => [...document.querySelectorAll(selector)].filter((e) => e.checkVisibility())
            .map((e) => ({ id: e.id || e.textContent.trim(), r: e.getBoundingClientRect().toJSON() }));
          return {
            scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
            pixelated: getComputedStyle(document.getElementById("canvas")).imageRendering,
            canvas: { left: canvas.left, right: canvas.right, top: canvas.top, bottom: canvas.bottom },
            controls: boxes("#bar button, #volume"),
          };
        });
        expect(facts.scroll[0] <= width && facts.scroll[1] <= height, `${what}: the page scrolls to ${facts.scroll.join("×")}`);
        expect(facts.pixelated === "pixelated", `${what}: the picture is drawn ${facts.pixelated}`);
        const inView = (r) => r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
        const small = (r) => r.width < 44 || r.height < 44;
        const over = (r, c) => r.left < c.right && r.right > c.left && r.top < c.bottom && r.bottom > c.top;
        for (const { id, r } of facts.controls) {
          expect(inView(r) && !small(r) && !over(r, facts.canvas), `${what}: ${id} is ${r.width}×${r.height} at ${r.left},${r.top}`);
        }
        expect(facts.controls.length === 5, `${what}: ${facts.controls.length} controls in view`);
        // The menu, one tap away, with every entry in view.
        if (phone) await page.tap("#menu-button");
        else await page.click("#menu-button");
        await page.waitForFunction(() => document.getElementById("menu").open, { timeout: 5000 });
        const entries = await page.evaluate(() => [...document.querySelectorAll("#menu button, #menu a, #menu summary")]
          .filter((e) => e.checkVisibility()).map((e) => ({ id: e.id || e.textContent.trim(), r: e.getBoundingClientRect().toJSON() })));
        for (const { id, r } of entries) expect(inView(r) && !small(r), `${what}: the menu's ${id} is ${r.width}×${r.height} at ${r.left},${r.top}`);
        expect(entries.length >= 7, `${what}: ${entries.length} entries in the menu`);
        // Save the show as…, one tap further, with every choice in view.
        if (phone) await page.tap("#save-show");
        else await page.click("#save-show");
        await page.waitForFunction(() => document.querySelectorAll("#saving-choices button").length > 0, { timeout: 10000 });
        const choices = await page.evaluate(() => [...document.querySelectorAll("#saving button")]
          .filter((e) => e.checkVisibility()).map((e) => ({ id: e.id || e.textContent.trim(), r: e.getBoundingClientRect().toJSON() })));
        for (const { id, r } of choices) expect(inView(r) && !small(r), `${what}: Save the show's ${id} is ${r.width}×${r.height} at ${r.left},${r.top}`);
        expect(choices.length >= 6, `${what}: ${choices.length} buttons in Save the show as…`);
      }
      break;
    }
    case "hold": {
      // Without a key the first picture holds its colours from frame 80 to 231. A
      // key on a desktop and a tap on a phone, at once, each page in a window of its own.
      const phones = await browser.createBrowserContext();
      const phone = await phones.newPage();
      phone.on("pageerror", (error) => errors.push(error.message));
      await phone.emulate({ viewport: { width: 390, height: 844, isMobile: true, hasTouch: true }, userAgent: await browser.userAgent() });
      const cutShort = async (page, tap) => {
        const how = tap ? "a tap" : "a key";
        await page.goto(url(""));
        await waitForFrames(page, 90);
        const held = await page.evaluate(() => ({ ...window.introStatus, dac: Array.from(window.introFrame.dac) }));
        expect(held.keys === 0 && held.scene === 1, `${how}: before it ${held.keys} keys, scene ${held.scene}`);
        if (tap) await page.tap("#canvas");
        else await page.keyboard.press("KeyX");
        await page.waitForFunction((dac) => window.introFrame.dac.some((v, i) => v !== dac[i]), { timeout: 10000, polling: 20 }, held.dac);
        const after = await page.evaluate(() => ({ ...window.introStatus, index: window.introFrame.index }));
        console.log(`${how} after frame ${held.frames}: the fade out began at frame ${after.index}`);
        expect(after.index < 200, `${how}: the hold ended at frame ${after.index}`);
        expect(after.keys === 1, `${how}: the show took ${after.keys} keys`);
        if (tap) {
          await page.waitForFunction(() => document.getElementById("sound").getAttribute("aria-pressed") === "true", { timeout: 5000 });
          const line = await messageLine(page);
          expect(line.text === "", `after the first tap the page still says "${line.text}"`);
        }
      };
      await Promise.all([cutShort(page, false), cutShort(phone, true)]);
      await phones.close();
      break;
    }
    case "words": {
      await page.setViewport({ width: 1000, height: 700 });
      // A game whose music driver fails at once.
      const broken = join(work, "broken");
      cpSync(gameDir, broken, { recursive: true });
      writeFileSync(join(broken, "GRAPHICS", "ADLIB.BIN"), Buffer.alloc(64, 0xff));
      await page.goto(url("?speed=max&game=pick"));
      await (await page.$("#game-dir")).uploadFile(broken);
      await page.waitForFunction(() => /music/.test(document.getElementById("message").textContent), { timeout: 20000 });
      const said = await page.evaluate(() => ({
        line: document.getElementById("message").textContent,
        detail: document.getElementById("detail").hidden ? "" : document.getElementById("detail-text").textContent,
        title: document.title,
      }));
      expect(said.line === "The music stopped: this game's AdLib driver failed.", `the page says "${said.line}"`);
      expect(/DriverStart executed an invalid instruction/.test(said.detail), `the detail is "${said.detail}"`);
      expect(said.title === "intro — broken", `the title is "${said.title}"`);
      const empty = join(work, "empty");
      mkdirSync(empty);
      await (await page.$("#game-dir")).uploadFile(empty);
      await page.waitForFunction(() => /empty/.test(document.getElementById("message").textContent), { timeout: 10000 });
      // The next game starts with a clear line: at its end only the show's own words.
      const short = shortGame(join(work, "short"));
      await waitForResult(page);
      await page.evaluate(() => (window.introResult = null));
      await (await page.$("#game-dir")).uploadFile(short);
      expectResult(await waitForResult(page), native(short, "", work, false));
      await expectEnded(page, "Error - File 'GRAPHICS\\PIC5.LBM' not found!");
      expect(await page.evaluate(() => document.getElementById("detail").hidden), "the detail of the last game stayed");
      break;
    }
    case "kept-folder":
    case "kept-zip": {
      const zip = check === "kept-zip";
      const game = shortGame(join(work, "game"));
      const expected = native(game, "", work, false);
      let given = join(work, "my game");
      let name = "my game";
      if (zip) {
        // The zip holds the game's folder, its names in lower case, and the
        // browser has no writable files of its own.
        const fflate = await import(pathToFileURL(join(npmDir, "node_modules/fflate/esm/index.mjs")));
        const lower = join(work, "lower");
        lowerCaseCopy(game, lower);
        given = join(work, "mine.zip");
        writeFileSync(given, zipOf(lower, "Mixed Game/", fflate));
        name = "Mixed Game";
        await page.evaluateOnNewDocument(() => delete FileSystemFileHandle.prototype.createWritable);
      } else {
        lowerCaseCopy(game, given);
      }
      await compareExact(page, url("?speed=max&game=pick"), expected, given, zip ? "#game-zip" : "#game-dir");
      await page.waitForFunction(() => !document.getElementById("forget").hidden, { timeout: 10000 });
      await page.goto(url("?speed=max"));
      expectResult(await waitForResult(page), expected, "the kept game: ");
      const named = await page.evaluate(() => ({ line: document.getElementById("game-name").textContent, title: document.title }));
      expect(named.line === `Playing your game from ${name}` && named.title === `intro — ${name}`, `the kept game is named ${JSON.stringify(named)}`);
      if (zip) {
        const where = await page.evaluate(async () => (await navigator.storage.getDirectory().then((d) => d.keys().next())).done);
        expect(where, "the game was kept in the Origin Private File System, which could not be written");
      }
      await page.click("#forget");
      await page.waitForFunction(() => document.title === "intro — the demo game" && document.getElementById("game-line").hidden, { timeout: 10000 });
      await page.goto(url(""));
      await waitForFrames(page, 3);
      expect(await page.evaluate(() => document.title === "intro — the demo game"), "after forgetting, the next visit plays the kept game");
      break;
    }
    case "hostile-zips": {
      await page.setViewport({ width: 1000, height: 700 });
      const fflate = await import(pathToFileURL(join(npmDir, "node_modules/fflate/esm/index.mjs")));
      const zips = join(work, "zips");
      mkdirSync(zips);
      const bomb = fflate.zipSync({ "GRAPHICS/PIC1.LBM": [new Uint8Array(80 << 20), { level: 9 }] });
      // The same bomb claiming 1000 bytes in its local and central headers.
      const liar = Buffer.from(bomb);
      for (let at = 0; at + 4 <= liar.length; ++at) {
        const signature = liar.readUInt32LE(at);
        if (signature === 0x04034b50) liar.writeUInt32LE(1000, at + 22);
        if (signature === 0x02014b50) liar.writeUInt32LE(1000, at + 24);
      }
      const many = {};
      for (let i = 0; i <= 10000; ++i) many[`GRAPHICS/F${i}.BIN`] = new Uint8Array(1);
      const cases = [
        ["bomb.zip", bomb, /unpacks to more than 64 MB/],
        ["liar.zip", liar, /unpacks to more than 64 MB/],
        ["climb.zip", fflate.zipSync({ "GRAPHICS/PIC1.LBM": new Uint8Array(4), "../SOUND.CON": new Uint8Array(2) }), /points outside the zip/],
        ["many.zip", fflate.zipSync(many, { level: 0 }), /more than 10000 entries/],
        ["large.zip", Buffer.alloc(65 << 20, 1), /larger than 64 MB/],
        ["text.zip", Buffer.from("no zip at all\n"), /no zip file/],
      ];
      await page.goto(url("?speed=max&game=pick"));
      for (const [name, bytes, why] of cases) {
        writeFileSync(join(zips, name), bytes);
        await (await page.$("#game-zip")).uploadFile(join(zips, name));
        await page.waitForFunction((name) => document.getElementById("message").textContent.startsWith(`${name} is refused`),
          { timeout: 20000, polling: 50 }, name);
        const line = await messageLine(page);
        expect(why.test(line.text) && line.lines === 1, `${name}: "${line.text}" in ${line.lines} lines`);
      }
      const game = shortGame(join(work, "game"));
      // A good zip after them, dropped on the page.
      await page.evaluate((base64) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], "good.zip", { type: "application/zip" }));
        document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, Buffer.from(zipOf(game, "", fflate)).toString("base64"));
      expectResult(await waitForResult(page), native(game, "", work, false), "the good zip after them: ");
      break;
    }
    case "big-folder": {
      const game = shortGame(join(work, "big"));
      const files = readdirSync(game, { recursive: true, withFileTypes: true }).filter((entry) => entry.isFile()).length;
      for (let i = files; i < 5000; ++i) writeFileSync(join(game, "GRAPHICS", `F${String(i).padStart(4, "0")}.BIN`), "x");
      await page.evaluateOnNewDocument(() => {
        window.longTasks = [];
        new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => [e.startTime, e.duration])))
          .observe({ type: "longtask" });
        window.progress = [];
        // The browser makes the input's 5,000 files itself, before the page sees them.
        addEventListener("change", () => (window.picked ??= performance.now()), true);
        addEventListener("DOMContentLoaded", () => new MutationObserver(() => {
          window.progress.push(document.getElementById("message").textContent);
        }).observe(document.getElementById("message"), { childList: true, characterData: true, subtree: true }));
      });
      const fflate = await import(pathToFileURL(join(npmDir, "node_modules/fflate/esm/index.mjs")));
      const zip = join(work, "big.zip");
      writeFileSync(zip, zipOf(game, "big/", fflate));
      const expected = native(game, "", work, false);
      for (const [given, input] of [[game, "#game-dir"], [zip, "#game-zip"]]) {
        await page.goto(url("?speed=max&game=pick"));
        await (await page.$(input)).uploadFile(given);
        await page.waitForFunction(() => performance.getEntriesByName("intro-show-start").length > 0, { timeout: 60000, polling: 20 });
        const [from, to] = await page.evaluate(() => [window.picked, performance.getEntriesByName("intro-show-start")[0].startTime]);
        const seen = await page.evaluate(() => ({ tasks: window.longTasks, progress: window.progress }));
        const during = seen.tasks.filter(([start]) => start >= from && start < to);
        const longest = Math.max(0, ...during.map(([, duration]) => duration));
        const what = input === "#game-dir" ? "the folder" : "the zip";
        console.log(`${what}'s 5000 files read in ${Math.round(to - from)} ms; the longest task took ${Math.round(longest)} ms; ` +
          `${seen.progress.filter((text) => /of 5000 files/.test(text)).length} progress lines`);
        expect(longest < 100, `${what}: the page was held for ${Math.round(longest)} ms`);
        expect(seen.progress.some((text) => /Reading your game: \d+ of 5000 files/.test(text)), `${what}: no progress was shown`);
        expectResult(await waitForResult(page), expected, `${what}: `);
      }
      break;
    }
    case "offline": {
      // A copy of the page that a new build can replace.
      const site = join(work, "site");
      cpSync(pageDir, site, { recursive: true });
      let host = await serveFolder(site);
      ours.push(host.url);
      const at = (query) => `${host.url}index.html${query}`;
      const cdp = await page.createCDPSession();
      // A visit that leaves a game kept.
      const game = shortGame(join(work, "game"));
      await compareExact(page, at("?speed=max&game=pick"), native(game, "", work, false), game);
      await page.waitForFunction(() => !document.getElementById("forget").hidden, { timeout: 10000 });
      await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
        if (!navigator.serviceWorker.controller) await new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange", resolve));
      });
      const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
      expect(installabilityErrors.length === 0, `installability errors: ${JSON.stringify(installabilityErrors)}`);
      // The server goes away: the page loads from its cache and plays the kept game.
      const port = new URL(host.url).port;
      await host.close();
      await page.goto(at("?speed=max"));
      expectResult(await waitForResult(page), native(game, "", work, false), "offline: ");
      const frames = (await statusAt(page)).frames;
      expect(frames > 0, "offline: no frames");
      // A new build: the next load is of it alone, and its cache replaces the old one.
      const worker = readFileSync(join(site, "sw.js"), "utf8").replace(/const kBuild = "[^"]*"/, 'const kBuild = "new-build"');
      writeFileSync(join(site, "sw.js"), worker);
      writeFileSync(join(site, "index.html"), readFileSync(join(site, "index.html"), "utf8").replace("<title>", '<meta name="build" content="new"><title>'));
      host = await serveFolder(site, Number(port));
      await page.goto(at(""));
      expect(await page.evaluate(() => document.querySelector('meta[name="build"]') !== null), "the old build's page was served after an update");
      await page.waitForFunction(async () => (await caches.keys()).join() === "intro-new-build", { timeout: 20000, polling: 100 });
      await host.close();
      break;
    }
    case "wake-lock": {
      const cdp = await page.createCDPSession();
      await cdp.send("Browser.grantPermissions", { origin: server.url.replace(/\/$/, ""), permissions: ["wakeLockScreen"] });
      await spyOnWakeLock(page);
      await page.goto(url(""));
      await waitForFrames(page, 3);
      await page.waitForFunction(() => window.wakeLocks.some((lock) => !lock.released), { timeout: 5000 });
      await page.keyboard.press("Pause");
      await page.waitForFunction(() => window.wakeLocks.every((lock) => lock.released), { timeout: 5000 });
      await page.keyboard.press("Pause");
      await page.waitForFunction(() => window.wakeLocks.some((lock) => !lock.released), { timeout: 5000 });
      const other = await browser.newPage();
      await other.bringToFront();
      await page.waitForFunction(() => document.hidden && window.wakeLocks.every((lock) => lock.released), { timeout: 10000, polling: 100 });
      await page.bringToFront();
      await other.close();
      await page.waitForFunction(() => window.wakeLocks.some((lock) => !lock.released), { timeout: 5000 });
      // To the end of a short game, in virtual time.
      await page.goto(url("?speed=max&game=pick"));
      await (await page.$("#game-dir")).uploadFile(shortGame(join(work, "short")));
      await waitForResult(page);
      await page.waitForFunction(() => window.wakeLocks.length > 0 && window.wakeLocks.every((lock) => lock.released), { timeout: 5000 });
      expect((await heldLocks(page)) === 0, "a wake lock is held after the end");
      break;
    }
    case "cues": {
      // Headlines as text, asked for while the show plays, shows the transcript; in English here.
      await page.goto(url("?speed=max&translation=en"));
      await openMenu(page);
      await page.click("#show-transcript");
      let result = await waitForResult(page);
      expectCues(result.cues, nativeCues(["--translation", join(gameDir, "headlines.en.txt")]), "English");
      const seen = await transcript(page);
      expect(seen.seen && seen.lang === "en", `the English transcript is ${seen.seen ? "" : "not "}seen, in "${seen.lang}"`);
      expect(seen.entries[0] === "Unrest in Karsk: rebels seize the gold reserves.", `the first English entry is "${seen.entries[0]}"`);
      // Generated games, each with a bank of its own and keys.
      const range = (process.env.INTRO_SUBTITLE_SEEDS || "2").split("-").map(Number);
      for (let seed = range[0]; seed <= (range[1] ?? range[0]); ++seed) {
        const game = join(work, `seed-${seed}`);
        const made = spawnSync(subtitleGame, [String(seed), game], { encoding: "utf8" });
        if (made.status !== 0) throw new Error(`${subtitleGame} ${seed}: ${made.stderr}`);
        const seedKeys = made.stdout.trim();
        await page.goto(url(`?speed=max&game=pick${seedKeys ? `&keys=${seedKeys}` : ""}`));
        await (await page.$("#game-dir")).uploadFile(game);
        result = await waitForResult(page);
        expectCues(result.cues, nativeCues(seedKeys ? ["--keys", seedKeys] : [], game), `seed ${seed}`);
      }
      break;
    }
    case "read-aloud": {
      await fakeSpeech(page);
      // Asked for on an earlier visit, Read aloud is on from the first headline.
      await page.evaluateOnNewDocument(() => {
        localStorage.setItem("intro-transcript", "shown");
        localStorage.setItem("intro-read-aloud", "on");
      });
      await page.goto(url(""));
      // The first headline enters three frames after the first scene's fade in begins.
      await page.waitForFunction(() => window.spoken.some((s) => s.text), { timeout: 15000, polling: 50 });
      const [first] = await page.evaluate(() => window.spoken.filter((s) => s.text));
      expect(first.text === "Unruhen in Karsk: Aufständische erobern die Goldreserven." && first.lang === "de-DE" &&
        first.voice === "Deutsch", `the first headline was spoken as ${JSON.stringify(first)}`);
      // Each of these follows its action, whatever headline comes meanwhile.
      const after = async (action, word) => {
        const from = await page.evaluate(() => window.spoken.length);
        await action();
        await page.waitForFunction((from, word) => window.spoken.slice(from).includes(word), { timeout: 5000 }, from, word);
      };
      await after(() => page.keyboard.press("Pause"), "pause");
      await after(() => page.keyboard.press("Pause"), "resume");
      await after(() => page.click("#read-aloud"), "cancel");
      const state = await page.evaluate(() => document.getElementById("read-aloud").getAttribute("aria-pressed"));
      expect(state === "false", `Read aloud is pressed: ${state}`);
      break;
    }
    case "films": {
      // One run of the page for every file, the film among them.
      const downloads = join(work, "downloads");
      await allowDownloads(page, downloads);
      const exact = ["demo-intro.wav", "demo-intro.dro", "demo-intro.gif", "demo-intro.vtt"];
      const names = ["demo-intro.mp4", ...exact];
      await page.goto(url(`?speed=max${names.map((name) => `&record=${name}`).join("")}`));
      const result = await waitForResult(page);
      const native = nativeRecords(gameDir, exact, join(work, "native"));
      expectResult(result, native);
      await expectRecords(result, downloads, join(work, "native"), names, exact);
      await expectFilm(join(downloads, "demo-intro.mp4"), native.frameLog.split("\n").length - 2);
      break;
    }
    case "films-game-dir": {
      // A game of its own (pictures, font, headlines), in lower case, with
      // keys; it ends on a missing picture, and its files with it.
      const game = join(work, "held-out");
      lowerCaseCopy(heldOutGame, game);
      for (const file of ["ROLAND.BIN", "RTUNE6.DAT"]) cpSync(join(gameDir, "GRAPHICS", file), join(game, "graphics", file.toLowerCase()));
      const keys = "40,300,700";
      const downloads = join(work, "downloads");
      await allowDownloads(page, downloads);
      const exact = ["held-out.wav", "held-out.dro", "held-out.gif", "held-out.vtt"];
      await page.goto(url(`?speed=max&game=pick&keys=${keys}${exact.map((name) => `&record=${name}`).join("")}`));
      await (await page.$("#game-dir")).uploadFile(game);
      const result = await waitForResult(page);
      const native = nativeRecords(game, exact, join(work, "native"), ["--keys", keys]);
      expectResult(result, native);
      expect(native.exitCode === 1, `the held-out game ended with ${native.exitCode}, not on its missing picture`);
      await expectRecords(result, downloads, join(work, "native"), exact, exact);
      // Its Roland music: the MIDI file native's, the sound FluidSynth's in the worker.
      const soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
      const roland = ["held-out-roland.mid", "held-out-roland.wav"];
      await page.goto(url(`?speed=max&game=pick&keys=${keys}&sound=roland${roland.map((name) => `&record=${name}`).join("")}`));
      await (await page.$("#game-dir")).uploadFile(game);
      const played = await waitForResult(page);
      const nativeRoland = nativeRecords(game, roland, join(work, "roland"), ["--keys", keys, "--sound", "roland", "--soundfont", soundfont]);
      expectResult(played, nativeRoland, "roland: ");
      await expectRecords(played, downloads, join(work, "roland"), roland, [roland[0]]);
      const r = correlation(tickLoudness(wavData(join(downloads, roland[1]))), tickLoudness(wavData(join(work, "roland", roland[1]))));
      expect(r > 0.99, `the Roland sound's loudness correlates at ${r.toFixed(5)} with native's`);
      break;
    }
    case "save-the-show": {
      // A game of one scene, whose files are made in a moment.
      const downloads = join(work, "downloads");
      await allowDownloads(page, downloads);
      await page.goto(url("?game=pick"));
      await (await page.$("#game-dir")).uploadFile(shortGame(join(work, "short")));
      await waitForFrames(page, 5);
      const choices = async () => {
        await openMenu(page);
        await page.click("#save-show");
        await page.waitForFunction(() => document.getElementById("saving").open &&
          document.querySelectorAll("#saving-choices button").length > 0, { timeout: 10000 });
        return page.evaluate(() => ({
          endings: [...document.querySelectorAll("#saving-choices button")].map((button) => button.dataset.ending),
          note: document.getElementById("saving-note").hidden ? "" : document.getElementById("saving-note").textContent,
        }));
      };
      const offered = await choices();
      expect(offered.endings.join() === "mp4,wav,dro,gif,vtt" && offered.note === "", `offered ${offered.endings}, "${offered.note}"`);
      // A film started and cancelled: no file, and the show plays on.
      await page.click('#saving-choices button[data-ending="mp4"]');
      await page.waitForFunction(() => document.getElementById("saving-bar").value > 0, { timeout: 20000, polling: 50 });
      await page.click("#saving-cancel");
      const frames = (await statusAt(page)).frames;
      await sleep(1500);
      expect((await statusAt(page)).frames > frames, "the show stopped after a film was cancelled");
      const state = await page.evaluate(() => document.getElementById("saving-state").textContent);
      expect(/cancelled/.test(state), `after Cancel the dialog says "${state}"`);
      // The sound, by keyboard: Tab to its button, Enter.
      await page.focus('#saving-choices button[data-ending="wav"]');
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => /^Saved /.test(document.getElementById("saving-state").textContent), { timeout: 60000, polling: 100 });
      const saved = await waitForDownloads(downloads, ["short-intro.wav"]);
      expect(saved.join() === "short-intro.wav", `downloaded ${saved.join(", ") || "nothing"}`);
      // A browser without WebCodecs: one line, and the other files.
      const bare = await browser.newPage();
      await bare.evaluateOnNewDocument(() => {
        delete window.VideoEncoder;
        delete window.AudioEncoder;
      });
      await bare.goto(url(""));
      await waitForFrames(bare, 5);
      await openMenu(bare);
      await bare.click("#save-show");
      await bare.waitForFunction(() => document.querySelectorAll("#saving-choices button").length > 0, { timeout: 10000 });
      const without = await bare.evaluate(() => ({
        endings: [...document.querySelectorAll("#saving-choices button")].map((button) => button.dataset.ending),
        note: document.getElementById("saving-note").textContent,
        lines: Math.round(document.getElementById("saving-note").getBoundingClientRect().height /
          parseFloat(getComputedStyle(document.getElementById("saving-note")).lineHeight)),
      }));
      expect(without.endings.join() === "wav,dro,gif,vtt" && /WebCodecs/.test(without.note) && without.lines === 1,
        `without WebCodecs: ${JSON.stringify(without)}`);
      await bare.close();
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
