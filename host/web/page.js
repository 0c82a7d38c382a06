// The page around the show: the canvas, the keys, Web Audio, full screen,
// Pause, the saved picture and the game directory the visitor picks, which
// is read into the show's own in-memory file system and never sent anywhere.
// The show (intro.js, intro.wasm) reaches this side through `page` below;
// web_host.cpp is its other half.
//
// Test interface: ?speed=max plays in virtual time as fast as it can, without
// sound, and sets window.introResult = {frameLog, soundCrc, tickLoudness,
// exitCode} at the end; ?keys=5,200 presses keys after those frames, as
// intro --keys does; ?sound=roland plays that card, as --sound does;
// ?game=pick waits for a directory from #game-dir instead of playing the demo.
// While a show plays, window.introStatus = {frames, lostTicks, paused}, and
// window.introFrame holds the frame on the canvas (index, video, dac).
"use strict";

(() => {
  const params = new URLSearchParams(location.search);
  const virtualTime = params.get("speed") === "max";
  const keyList = params.get("keys") || "";
  const card = params.get("sound") || "";
  const canvas = document.getElementById("canvas");
  const screen = document.getElementById("screen");
  const message = document.getElementById("message");
  const context = canvas.getContext("2d", { alpha: false });
  const image = context.createImageData(320, 200);

  function say(text) {
    message.textContent = text;
  }

  if (typeof WebAssembly !== "object" || typeof createIntro !== "function") {
    say("This browser cannot play the show: it needs WebAssembly, which it does not have.");
    return;
  }

  // What the show reads at its waits, one number each (web_host.cpp).
  const kEventKey = 1, kEventPause = 2, kEventEnd = 3;
  let events = [];
  let userPaused = false;
  let running = null; // the show that plays: {module, ended}
  let firstFrameMarked = false; // for the benchmark: navigation to the first frame

  // KeyboardEvent.code names the physical key; the show takes USB HID usages.
  const usages = {
    Enter: 0x28, Escape: 0x29, Backspace: 0x2a, Tab: 0x2b, Space: 0x2c, Minus: 0x2d, Equal: 0x2e,
    BracketLeft: 0x2f, BracketRight: 0x30, Backslash: 0x31, IntlHash: 0x32, Semicolon: 0x33, Quote: 0x34,
    Backquote: 0x35, Comma: 0x36, Period: 0x37, Slash: 0x38, Insert: 0x49, Home: 0x4a, PageUp: 0x4b,
    Delete: 0x4c, End: 0x4d, PageDown: 0x4e, ArrowRight: 0x4f, ArrowLeft: 0x50, ArrowDown: 0x51,
    ArrowUp: 0x52, NumpadDivide: 0x54, NumpadMultiply: 0x55, NumpadSubtract: 0x56, NumpadAdd: 0x57,
    NumpadEnter: 0x58, Numpad0: 0x62, NumpadDecimal: 0x63, IntlBackslash: 0x64,
  };
  for (let i = 0; i < 26; ++i) usages["Key" + String.fromCharCode(65 + i)] = 0x04 + i;
  for (let i = 1; i <= 9; ++i) usages["Digit" + i] = 0x1d + i;
  usages.Digit0 = 0x27;
  for (let i = 1; i <= 12; ++i) usages["F" + i] = 0x39 + i;
  for (let i = 1; i <= 9; ++i) usages["Numpad" + i] = 0x58 + i;

  // Sound: Web Audio may start only after the visitor's first click or key.
  const sound = {
    context: null,
    node: null,
    state: "waiting", // waiting, starting, on, failed
    async start() {
      if (this.state !== "waiting" || virtualTime) return;
      this.state = "starting";
      try {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) throw new Error("this browser has no Web Audio");
        this.context = new Context({ sampleRate: 44100, latencyHint: "interactive" });
        if (!this.context.audioWorklet) throw new Error("this browser has no audio worklets here");
        await this.context.audioWorklet.addModule("audio.js");
        this.node = new AudioWorkletNode(this.context, "intro-sound", { outputChannelCount: [2] });
        this.node.connect(this.context.destination);
        await this.context.resume();
        this.state = "on";
        if (message.dataset.kind === "sound") say("");
      } catch (error) {
        this.state = "failed";
        say("The sound cannot start in this browser (" + (error.message || error) + "); the show plays silent.");
      }
    },
    push(samples) {
      if (this.state !== "on") return;
      const out = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; ++i) out[i] = samples[i] / 32768;
      this.node.port.postMessage(out, [out.buffer]);
    },
    pause(paused) {
      if (this.state !== "on") return;
      if (paused) this.context.suspend();
      else this.context.resume();
    },
  };

  function paused() {
    return userPaused || document.hidden;
  }
  function sendPause() {
    events.push((kEventPause << 24) | (paused() ? 1 : 0));
    document.getElementById("pause").textContent = userPaused ? "Go on" : "Pause";
  }

  // What the show calls (web_host.cpp, web_session.cpp).
  function pageFor(show) {
    return {
      nextEvent() {
        return show === running && events.length > 0 ? events.shift() : 0;
      },
      present(rgba, video, dac, frame) {
        image.data.set(rgba);
        context.putImageData(image, 0, 0);
        if (!firstFrameMarked) performance.mark("intro-first-frame");
        firstFrameMarked = true;
        window.introFrame = { index: frame, video: video.slice(), dac: dac.slice() };
      },
      blank() {
        context.fillStyle = "#000";
        context.fillRect(0, 0, 320, 200);
      },
      samples(samples) {
        sound.push(samples);
      },
      soundPaused(isPaused) {
        sound.pause(isPaused);
      },
      status(frames, lostTicks, isPaused) {
        window.introStatus = { frames, lostTicks, paused: isPaused };
      },
      print(text) {
        const line = text.replace(/\s+$/, "");
        if (line) {
          message.dataset.kind = "show";
          say(line);
        }
      },
      // Roland music: FluidSynth (synth.js) with the visitor's SoundFont or the page's own.
      async startSynth(soundfontPath, rate) {
        const kind = message.dataset.kind;
        say("Loading FluidSynth and its SoundFont for the Roland music ...");
        try {
          if (!window.introStartFluidSynth) await loadScript("synth.js");
          const bytes = soundfontPath.startsWith("/")
            ? show.module.FS.readFile(soundfontPath).buffer
            : await (await fetch(soundfontPath)).arrayBuffer();
          this.synth = await window.introStartFluidSynth(bytes, rate);
          if (message.textContent.startsWith("Loading FluidSynth")) say(kind === "sound" ? "Click or press a key for sound." : "");
          return 1;
        } catch (error) {
          say("FluidSynth could not start (" + (error.message || error) + "); the Roland music is silent.");
          return 0;
        }
      },
      ended(code, soundCrc, tickLoudness) {
        if (virtualTime) {
          const frameLog = show.module.FS.readFile("/frame.log", { encoding: "utf8" });
          window.introResult = {
            frameLog,
            soundCrc: soundCrc.toString(16).padStart(8, "0"),
            tickLoudness: Array.from(tickLoudness),
            exitCode: code,
          };
        }
        if (show === running) running = null;
        show.ended(code);
      },
    };
  }

  // Plays the show from `files` ([{path, data}], paths below the game
  // directory), or from the demo game when `files` is null. A show that
  // plays is asked to end first.
  let lastFiles = null;
  let starting = Promise.resolve();
  function play(files) {
    lastFiles = files;
    starting = starting.then(async () => {
      if (running) {
        const previous = running;
        const over = new Promise((resolve) => (previous.ended = resolve));
        events = [kEventEnd << 24];
        await over;
      }
      events = [];
      if (paused()) sendPause();
      const show = { module: null, ended: () => {} };
      try {
        show.module = await createIntro({
          page: pageFor(show),
          print: (line) => console.log(line),
          // What the show says about itself goes on the page too (Roland music silent, ...).
          printErr: (line) => {
            console.warn(line);
            if (message.dataset.kind !== "show" && /^intro: /.test(line)) say(line.slice(7));
          },
        });
      } catch (error) {
        say("The show could not be loaded (" + (error.message || error) + ").");
        return;
      }
      const args = ["--game", "/demo"];
      if (files) {
        args[1] = "/game";
        for (const file of files) {
          const parts = file.path.split("/");
          let dir = "/game";
          show.module.FS.mkdirTree(dir);
          for (const part of parts.slice(0, -1)) {
            dir += "/" + part;
            show.module.FS.mkdirTree(dir);
          }
          show.module.FS.writeFile(dir + "/" + parts[parts.length - 1], new Uint8Array(file.data));
        }
        if (files.length === 0) show.module.FS.mkdirTree("/game");
      }
      if (virtualTime) args.push("--headless", "--frame-log", "/frame.log");
      if (keyList) args.push("--keys", keyList);
      if (card) args.push("--sound", card);
      if (soundfont) {
        show.module.FS.writeFile("/soundfont.sf2", new Uint8Array(soundfont));
        args.push("--soundfont", "/soundfont.sf2");
      }
      if (message.dataset.kind !== "sound") say("");
      if (sound.state === "waiting" && !virtualTime) {
        message.dataset.kind = "sound";
        say("Click or press a key for sound.");
      }
      running = show;
      show.module.callMain(args);
    });
    return starting;
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${src} did not load`));
      document.head.appendChild(script);
    });
  }

  // The visitor's own SoundFont for Roland music, in place of the page's TimGM6mb.
  let soundfont = null;
  document.getElementById("soundfont").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    if (!file) return;
    const bytes = await file.arrayBuffer();
    const head = String.fromCharCode(...new Uint8Array(bytes, 0, Math.min(12, bytes.byteLength)));
    if (head.slice(0, 4) !== "RIFF" || head.slice(8, 12) !== "sfbk") {
      say(`${file.name} is no SoundFont (.sf2); the Roland music keeps the page's own.`);
      return;
    }
    soundfont = bytes;
    play(lastFiles);
  });

  // A picked directory: its files below it, with the names as they are.
  function filesOfInput(list) {
    return Promise.all(
      Array.from(list, async (file) => ({
        path: (file.webkitRelativePath || file.name).split("/").slice(1).join("/") || file.name,
        data: await file.arrayBuffer(),
      })),
    );
  }
  // A dropped directory, read through its entries.
  async function filesOfEntry(entry, below) {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      return [{ path: below + entry.name, data: await file.arrayBuffer() }];
    }
    const reader = entry.createReader();
    const found = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      for (const child of batch) found.push(...(await filesOfEntry(child, below + entry.name + "/")));
    }
    return found;
  }

  document.getElementById("game-dir").addEventListener("change", async (event) => {
    const input = event.target;
    if (input.files.length > 0) play(await filesOfInput(input.files));
  });
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.id = "drop";
  });
  document.addEventListener("dragleave", () => (document.body.id = ""));
  document.addEventListener("drop", async (event) => {
    event.preventDefault();
    document.body.id = "";
    const entry = event.dataTransfer.items[0]?.webkitGetAsEntry?.();
    if (!entry || !entry.isDirectory) {
      say("Drop a game directory (the folder that holds SOUND.CON and GRAPHICS).");
      return;
    }
    const files = await filesOfEntry(entry, "");
    // The paths start with the directory's own name; the game is below it.
    play(files.map((file) => ({ path: file.path.slice(entry.name.length + 1), data: file.data })));
  });

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else screen.requestFullscreen().catch(() => say("This browser refused full screen here."));
  }
  function togglePause() {
    userPaused = !userPaused;
    sendPause();
  }
  function savePicture() {
    const now = new Date();
    const two = (n) => String(n).padStart(2, "0");
    const name = `intro-${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-` +
      `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}.png`;
    canvas.toBlob((blob) => {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, "image/png");
  }

  document.getElementById("fullscreen").addEventListener("click", toggleFullscreen);
  document.getElementById("pause").addEventListener("click", togglePause);
  document.getElementById("save").addEventListener("click", savePicture);
  document.getElementById("again").addEventListener("click", () => play(lastFiles));
  document.addEventListener("visibilitychange", sendPause);
  document.addEventListener("pointerdown", () => sound.start());

  document.addEventListener("keydown", (event) => {
    sound.start();
    if (event.target instanceof HTMLInputElement) return;
    // Alt+Enter and Pause belong to the page and never reach the show.
    if ((event.code === "Enter" || event.code === "NumpadEnter") && event.altKey) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (event.code === "Pause") {
      event.preventDefault();
      if (!event.repeat) togglePause();
      return;
    }
    const usage = usages[event.code];
    if (usage === undefined || !running) return;
    // The browser keeps its own shortcuts; every other key is the show's.
    if (!event.ctrlKey && !event.metaKey && !/^F\d+$/.test(event.code)) event.preventDefault();
    // The layout's character for the key without Shift, where it is printable ASCII.
    let layout = event.key.length === 1 ? event.key.charCodeAt(0) : 0;
    if (layout < 0x20 || layout >= 0x7f) layout = 0;
    else if (/[a-zA-Z]/.test(event.key)) layout = event.key.toLowerCase().charCodeAt(0);
    else if (event.shiftKey) layout = 0;
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.getModifierState("CapsLock") ? 8 : 0) | (event.getModifierState("NumLock") ? 16 : 0);
    events.push((kEventKey << 24) | (modifiers << 16) | (usage << 8) | layout);
  });

  if (params.get("game") === "pick") {
    say("Pick your game directory (the folder that holds SOUND.CON and GRAPHICS), or drop it here.");
  } else {
    play(null);
  }
})();
