// The recording worker: the show's program built with its capture writers
// (intro-record.js and intro-record.wasm) plays a game in virtual time,
// headless, as `intro --headless --record ...` does, and writes each file
// into its own in-memory file system; the film's pictures and sound go to
// the browser's encoders (film.js). The page (save.js) starts one worker a
// recording and ends it to cancel; nothing leaves the browser.
//
// In: {files: [{path, data}] or null, soundfont, args, records: [name],
// frameLog}: the game's files (null: the demo game, which the recording
// program carries as the page's does), the visitor's SoundFont or null, the
// program's further arguments (keys, card), the file names to make and
// whether to keep the frame log. Out, as it goes:
// {progress: {frames, scene}}, {card: {keyword, hardware}}, {line, error}
// (the show's and the program's lines); at the end {done: {code, records:
// [{name, bytes}], frameLog, soundCrc}}.
"use strict";

const kGame = "/game";
const kDemo = "/demo";
const kSoundFont = "/soundfont.sf2";
const kOut = "/out";
const kFrameLog = "/frame.log";
// Progress goes to the page this often at most.
const kProgressMs = 100;

let film = null;
let lastProgress = 0;

function pageSide(module) {
  return {
    nextEvent: () => 0,
    status(frames, lostTicks, paused, keys, scene) {
      const now = performance.now();
      if (now - lastProgress < kProgressMs) return;
      lastProgress = now;
      postMessage({ progress: { frames, scene } });
    },
    card: (keyword, hardware) => postMessage({ card: { keyword, hardware } }),
    // The headlines as they come are the page's transcript; the subtitle files have their own.
    cue: () => {},
    print(text) {
      const line = text.replace(/\s+$/, "");
      if (line) postMessage({ line });
    },
    synth: null,
    async startSynth(soundfont, rate) {
      try {
        const { startFluidSynth } = await import("./synth.js");
        const bytes = soundfont.startsWith("/") ? module.FS.readFile(soundfont).buffer : await (await fetch(soundfont)).arrayBuffer();
        this.synth = await startFluidSynth(bytes, rate);
        return 1;
      } catch (error) {
        postMessage({ line: `FluidSynth could not start (${error.message || error}); the Roland music is silent.`, error: true });
        return 0;
      }
    },
    film: {
      async open(kind, rate) {
        const { Film } = await import("./film.js");
        film = new Film(kind, rate);
        try {
          return await film.open();
        } catch (error) {
          return `the film cannot be made here: ${error.message || error}`;
        }
      },
      picture: (planes, timestamp, duration, key, quantizer) => film.picture(planes, timestamp, duration, key, quantizer),
      full: () => film.full,
      roomForMore: () => film.roomForMore(),
      samples: (interleaved) => film.samples(interleaved),
      async finish(path) {
        try {
          module.FS.writeFile(path, await film.finish());
          return "";
        } catch (error) {
          return error.message || String(error);
        }
      },
      abandon: () => film?.close(),
    },
    ended(code, soundCrc) {
      const records = [];
      const transfer = [];
      for (const name of module.FS.readdir(kOut)) {
        if (name === "." || name === "..") continue;
        const bytes = module.FS.readFile(`${kOut}/${name}`);
        records.push({ name, bytes });
        transfer.push(bytes.buffer);
      }
      const frameLog = module.FS.analyzePath(kFrameLog).exists ? module.FS.readFile(kFrameLog, { encoding: "utf8" }) : null;
      postMessage({ done: { code, records, frameLog, soundCrc } }, transfer);
    },
  };
}

function writeGame(fs, files) {
  fs.mkdirTree(kGame);
  for (const file of files) {
    const parts = file.path.split("/");
    if (parts.length > 1) fs.mkdirTree(`${kGame}/${parts.slice(0, -1).join("/")}`);
    fs.writeFile(`${kGame}/${file.path}`, new Uint8Array(file.data));
  }
}

onmessage = async ({ data }) => {
  const { default: createIntro } = await import("./intro-record.js");
  const side = {};
  const module = await createIntro({
    page: side,
    print: () => {},
    printErr: (line) => {
      // The program's own lines (captures that failed, a driver stopped).
      if (/^intro: /.test(line)) postMessage({ line: line.slice(7), error: true });
    },
  });
  Object.assign(side, pageSide(module));
  if (data.files) writeGame(module.FS, data.files);
  module.FS.mkdirTree(kOut);
  const args = ["--game", data.files ? kGame : kDemo, "--headless", ...data.args];
  if (data.soundfont) {
    module.FS.writeFile(kSoundFont, new Uint8Array(data.soundfont));
    args.push("--soundfont", kSoundFont);
  }
  if (data.frameLog) args.push("--frame-log", kFrameLog);
  for (const name of data.records) args.push("--record", `${kOut}/${name}`);
  module.callMain(args);
};
