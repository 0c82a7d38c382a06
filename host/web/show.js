// One run of the show: the program compiled to WebAssembly (intro.js,
// intro.wasm), its in-memory file system with the game, and the side of the
// page that web_host.cpp, web_fluid_synth.cpp and web_session.cpp call as
// `Module.page`. What the page does with frames, sound, words and the end
// is the `host` it is given.
import createIntro from "./intro.js";
import { endEvent } from "./events.js";

// host: {present(rgba, video, dac, index), blank(), samples(samples),
// soundPaused(paused), status({frames, lostTicks, paused, keys, scene}),
// card(keyword, hardware), print(line), printError(line),
// cue({ended, start, end, text}) for each headline as it enters the screen
// (its end not known yet) and once it has left (or the show ended),
// startSynth(soundfontPath, rate) -> synth or null, ended(result)}.
export class Show {
  constructor(host) {
    this.host = host;
    this.module = null;
    this.events = [];
    this.synth = null;
    this.over = new Promise((resolve) => (this.resolveOver = resolve));
  }

  // Loads the program; throws where it cannot.
  async load() {
    this.module = await createIntro({
      page: this.pageSide(),
      print: (line) => console.log(line),
      printErr: (line) => {
        console.warn(line);
        this.host.printError(line);
      },
    });
  }

  // Writes the game's files ([{path, data}], paths below the game directory)
  // below `dir` of the show's file system, a slice at a time.
  async writeGame(dir, files, onProgress) {
    const fs = this.module.FS;
    fs.mkdirTree(dir);
    let slice = performance.now();
    for (let i = 0; i < files.length; ++i) {
      const parts = files[i].path.split("/");
      let at = dir;
      for (const part of parts.slice(0, -1)) {
        at += "/" + part;
        fs.mkdirTree(at);
      }
      fs.writeFile(at + "/" + parts[parts.length - 1], new Uint8Array(files[i].data));
      if (performance.now() - slice > 20) {
        onProgress(i + 1, files.length);
        await yieldToPage();
        slice = performance.now();
      }
    }
  }

  writeFile(path, bytes) {
    this.module.FS.writeFile(path, new Uint8Array(bytes));
  }

  run(args) {
    this.module.callMain(args);
  }

  send(event) {
    this.events.push(event);
  }

  // Asks the show to end through its normal exit; resolves when it has.
  end() {
    this.events = [endEvent];
    return this.over;
  }

  pageSide() {
    const show = this;
    const host = this.host;
    return {
      nextEvent() {
        return show.events.length > 0 ? show.events.shift() : 0;
      },
      present: (rgba, video, dac, index) => host.present(rgba, video, dac, index),
      blank: () => host.blank(),
      samples: (samples) => host.samples(samples),
      soundPaused: (paused) => host.soundPaused(paused),
      status: (frames, lostTicks, paused, keys, scene) => host.status({ frames, lostTicks, paused, keys, scene }),
      card: (keyword, hardware) => host.card(keyword, hardware),
      cue: (ended, start, end, text) => host.cue({ ended, start, end, text }),
      print(text) {
        const line = text.replace(/\s+$/, "");
        if (line) host.print(line);
      },
      get synth() {
        return show.synth;
      },
      async startSynth(soundfontPath, rate) {
        const bytes = soundfontPath.startsWith("/") ? show.module.FS.readFile(soundfontPath).buffer : soundfontPath;
        show.synth = await host.startSynth(bytes, rate);
        return show.synth ? 1 : 0;
      },
      ended(code, soundCrc, tickLoudness) {
        const result = { code, soundCrc, tickLoudness };
        if (show.module.FS.analyzePath("/frame.log").exists) {
          result.frameLog = show.module.FS.readFile("/frame.log", { encoding: "utf8" });
        }
        host.ended(result);
        show.resolveOver();
      },
    };
  }
}

// Gives the page its turn between slices of long work.
export function yieldToPage() {
  if (window.scheduler?.yield) return window.scheduler.yield();
  return new Promise((resolve) => setTimeout(resolve, 0));
}
