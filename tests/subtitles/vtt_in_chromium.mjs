// The WebVTT capture as a browser reads it: headless Chromium loads the
// .vtt of the subtitle cases into a <track>, and its TextTrack holds the
// same cues, to the millisecond and with the same text, as the .srt of the
// same show (which the capture test holds to the model of the ticker).
//   node vtt_in_chromium.mjs INTRO GAME_DIR CASES_BANK
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium } from "../browser/chromium.mjs";

const [intro, game, bank] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), "intro-vtt-"));
let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures += 1;
    console.log(`FAILED: ${what}`);
  }
}

// "00:01:02,345" in milliseconds.
function ms(time) {
  const [h, m, rest] = time.split(":");
  return ((Number(h) * 60 + Number(m)) * 60 + Number(rest.slice(0, 2))) * 1000 + Number(rest.slice(3, 6));
}

// The cues of our SubRip file, as a reader sees their text.
function parseSrt(text) {
  return text
    .split("\n\n")
    .filter((block) => block.trim() !== "")
    .map((block) => {
      const lines = block.split("\n");
      const [start, end] = lines[1].split(" --> ");
      return { start: ms(start), end: ms(end), text: lines.slice(2).join("\n").replaceAll("\u2060", "") };
    });
}

let browser;
try {
  execFileSync(intro, ["--headless", "--game", game, "--sound", "nosound", "--headlines", bank, "--keys", "100,700",
                       "--record", "show.vtt", "--record", "show.srt"], { cwd: dir, stdio: "inherit" });
  const want = parseSrt(readFileSync(join(dir, "show.srt"), "utf8"));
  check(want.length === 27, `the show has ${want.length} cues`);
  writeFileSync(join(dir, "page.html"), "<!doctype html><html><body></body></html>");
  browser = await launchChromium(["--allow-file-access-from-files"]);
  const page = await browser.newPage();
  await page.goto("file://" + join(dir, "page.html"));
  const have = await page.evaluate(async (src) => {
    const video = document.createElement("video");
    const track = document.createElement("track");
    track.kind = "subtitles";
    track.srclang = "de";
    track.src = src;
    video.appendChild(track);
    document.body.appendChild(video);
    track.track.mode = "hidden";
    await new Promise((ok, fail) => {
      track.onload = ok;
      track.onerror = () => fail(new Error("the track did not load"));
    });
    return Array.from(track.track.cues, (cue) => ({
      start: Math.round(cue.startTime * 1000),
      end: Math.round(cue.endTime * 1000),
      // The text as the cue's markup gives it: character references read.
      text: cue.getCueAsHTML().textContent,
    }));
  }, "file://" + join(dir, "show.vtt"));
  check(have.length === want.length, `Chromium read ${have.length} cues, the .srt holds ${want.length}`);
  for (let i = 0; i < Math.min(have.length, want.length); ++i) {
    check(JSON.stringify(have[i]) === JSON.stringify(want[i]),
          `cue ${i + 1}: Chromium ${JSON.stringify(have[i])}, the .srt ${JSON.stringify(want[i])}`);
  }
} catch (error) {
  failures += 1;
  console.log(`FAILED: ${error.message}`);
} finally {
  if (browser) await browser.close();
  rmSync(dir, { recursive: true, force: true });
}
console.log(failures === 0 ? "ok: Chromium reads the .vtt as the .srt's cues" : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
