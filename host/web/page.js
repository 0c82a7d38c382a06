// The page around the show: the picture, its controls and menu, the keys
// and taps, Web Audio, full screen, Pause, the saved picture, the screen
// kept on, and the visitor's own game (a folder or a .zip), which is read
// in the page, kept on their computer for the next visit and never sent
// anywhere. The show itself is show.js; the service worker (sw.js) keeps
// the page's files for playing offline.
//
// The headlines as text: a transcript of each as it enters the screen, in a
// live region that screen readers read (shown on request), the browser's
// voice reading them aloud, and the demo game's English translation.
//
// Test interface: ?speed=max plays in virtual time as fast as it can, without
// sound, and sets window.introResult = {frameLog, soundCrc, tickLoudness,
// exitCode, cues} at the end, cues the headlines' [{start, end, text}] in
// milliseconds as intro --record show.vtt writes them; ?keys=5,200 presses
// keys after those frames, as intro --keys does; ?sound=roland plays that
// card, as --sound does; ?translation=en the English headlines;
// ?game=pick waits for a game from #game-dir or #game-zip instead of playing
// the demo or the kept game. While a show plays, window.introStatus =
// {frames, lostTicks, paused, keys, scene}, and window.introFrame holds the
// frame on the canvas (index, video, dac). ?speed=max&record=NAME.EXT
// (repeatable) makes those files of the show, in one run of the recording
// worker in place of the page's own show, offers each as a download, and
// sets window.introResult = {frameLog, soundCrc, exitCode, records: [{name,
// bytes}]}.
import { keyEvent, pauseEvent, tapEvent } from "./events.js";
import { Refused, isZip, readDropped, readFolder, readZip } from "./games.js";
import { forgetGame, keepGame, keptGame } from "./kept.js";
import { Show, yieldToPage } from "./show.js";
import { Sound } from "./sound.js";

const params = new URLSearchParams(location.search);
const virtualTime = params.get("speed") === "max";
const keyList = params.get("keys") || "";
const testCard = params.get("sound") || "";
const recordNames = virtualTime ? params.getAll("record") : [];
// The demo game's translation of the built-in headlines, in the show's file
// system (and in the recording program's).
const kEnglish = "/demo/headlines.en.txt";
const $ = (id) => document.getElementById(id);
const canvas = $("canvas");
const context = canvas.getContext("2d", { alpha: false });
const image = context.createImageData(320, 200);
const touch = matchMedia("(pointer: coarse)").matches;

const state = {
  show: null, // the show that plays
  game: null, // the visitor's game that plays ({name, files}), null for the demo
  kept: false, // whether that game is kept for the next visit
  card: null, // the running show's sound card: {keyword, hardware}
  ended: false,
  userPaused: false,
  soundfont: null, // the visitor's SoundFont: {name, bytes}
  recording: null, // the recording under way: {cancel()}
  cues: [], // the running show's headlines that have left the screen: {start, end, text}
  transcriptShown: localStorage.getItem("intro-transcript") === "shown",
  readAloud: localStorage.getItem("intro-read-aloud") === "on",
  english: params.has("translation") ? params.get("translation") === "en" : localStorage.getItem("intro-headlines") === "en",
  englishPlays: false, // whether the running show's headlines are the English ones
  firstFrameMarked: false, // for the benchmark: navigation to the first frame
};

// The status line, in plain words, with the program's own words on request.
function say(text, { kind = "", detail = "" } = {}) {
  $("message").textContent = text;
  $("message").dataset.kind = kind;
  $("detail-text").textContent = detail;
  $("detail").hidden = !detail;
}

const sound = new Sound(() => {
  if (sound.state === "failed") {
    say(`The sound cannot start in this browser (${sound.failure}); the show plays silent.`, { kind: "sound" });
  } else if (sound.state === "on" && $("message").dataset.kind === "sound") {
    say("");
  }
  const on = sound.audible;
  $("sound").setAttribute("aria-pressed", String(on));
  $("sound").querySelector("use").setAttribute("href", on ? "#i-sound" : "#i-mute");
});
sound.setVolume(Number(localStorage.getItem("intro-volume") ?? 80) / 100);
$("volume").value = Math.round(sound.volume * 100);

function soundPrompt() {
  if (sound.state !== "waiting" || virtualTime) return;
  say(
    touch
      ? "Tap the picture to go on to the next one; your first tap starts the sound too."
      : "The sound starts with your first key or click (or with Sound).",
    { kind: "sound" },
  );
}

// What the program's own lines on standard error mean to a visitor.
function plainWords(line) {
  const said = line.replace(/^intro: /, "");
  if (said.startsWith("music switched off")) {
    const card = (state.card?.hardware || "music").replace(/ sound card$/, "");
    return `The music stopped: this game's ${card} driver failed.`;
  }
  const folder = / has no (\S+) folder/.exec(said);
  if (folder) return `This game has no ${folder[1]} folder: pick the game's directory, the one that holds SOUND.CON and GRAPHICS.`;
  return said.charAt(0).toUpperCase() + said.slice(1) + (said.endsWith(".") ? "" : ".");
}

// The screen stays on while the show plays.
const wake = {
  lock: null,
  asking: false,
  wanted: () => state.show !== null && !state.ended && !paused(),
  async update() {
    if (!("wakeLock" in navigator)) return;
    if (this.wanted() && !this.lock && !this.asking) {
      this.asking = true;
      try {
        const lock = await navigator.wakeLock.request("screen");
        this.lock = lock;
        // The browser lets it go by itself when the page is hidden.
        lock.addEventListener("release", () => {
          if (this.lock === lock) this.lock = null;
        });
      } catch {
        // Refused (a hidden page, a low battery, a policy): the screen may sleep.
      }
      this.asking = false;
    }
    if (!this.wanted() && this.lock) {
      const lock = this.lock;
      this.lock = null;
      await lock.release();
    }
  },
};

// The browser's voice, each headline as it enters the screen, in the
// headlines' language: a voice of that language where the browser has one.
const voice = {
  available: "speechSynthesis" in window && !virtualTime,
  speak(text, language) {
    if (!this.available || !state.readAloud) return;
    // A word split at the line's end is read as one word, the lines as one sentence.
    const utterance = new SpeechSynthesisUtterance(text.replace(/-\n(?=\p{Ll})/gu, "").replace(/\n/g, " "));
    utterance.lang = language === "de" ? "de-DE" : "en-GB";
    const chosen = speechSynthesis.getVoices().find((v) => v.lang.toLowerCase().startsWith(language));
    if (chosen) utterance.voice = chosen;
    speechSynthesis.speak(utterance);
    if (paused()) speechSynthesis.pause();
  },
  pause(isPaused) {
    if (!this.available) return;
    if (isPaused) speechSynthesis.pause();
    else speechSynthesis.resume();
  },
  stop() {
    if (this.available) speechSynthesis.cancel();
  },
};

function showTranscript() {
  $("transcript").classList.toggle("unseen", !state.transcriptShown);
  $("headline-controls").hidden = !state.transcriptShown;
  $("show-transcript").setAttribute("aria-pressed", String(state.transcriptShown));
  $("read-aloud").setAttribute("aria-pressed", String(state.readAloud));
  $("read-aloud").disabled = !("speechSynthesis" in window);
  $("english").setAttribute("aria-pressed", String(state.english));
}

// A headline that entered the screen: in the transcript, and read aloud.
function headlineCame(text) {
  const transcript = $("transcript");
  const entry = document.createElement("p");
  entry.textContent = text;
  transcript.append(entry);
  transcript.scrollTop = transcript.scrollHeight;
  voice.speak(text, transcript.lang);
}

// Whether a game plays the built-in headlines, which the translation is of.
function playsBuiltInHeadlines(game) {
  return !game || !game.files.some((file) => /^graphics\/headline\.bin$/i.test(file.path));
}

function paused() {
  return state.userPaused || document.hidden;
}
function sendPause() {
  state.show?.send(pauseEvent(paused()));
  voice.pause(paused());
  const button = $("pause");
  button.querySelector(".label").textContent = state.userPaused ? "Play" : "Pause";
  button.title = state.userPaused ? "Play (the Pause key)" : "Pause (the Pause key)";
  button.querySelector("use").setAttribute("href", state.userPaused ? "#i-play" : "#i-pause");
  wake.update();
}
function togglePause() {
  if (state.ended || !state.show) return;
  state.userPaused = !state.userPaused;
  sendPause();
}

function setEnded(ended) {
  state.ended = ended;
  $("ended").hidden = !ended;
  $("pause").disabled = ended;
  $("save").disabled = ended;
  wake.update();
}

// What the show's program calls, for the show that plays.
function hostFor(show) {
  const current = () => state.show === show;
  return {
    present(rgba, video, dac, index) {
      image.data.set(rgba);
      context.putImageData(image, 0, 0);
      if (!state.firstFrameMarked) performance.mark("intro-first-frame");
      state.firstFrameMarked = true;
      window.introFrame = { index, video: video.slice(), dac: dac.slice() };
    },
    blank() {
      context.fillStyle = "#000";
      context.fillRect(0, 0, 320, 200);
    },
    samples: (samples) => sound.push(samples),
    soundPaused: (isPaused) => sound.pause(isPaused),
    status(status) {
      window.introStatus = status;
    },
    card(keyword, hardware) {
      state.card = { keyword, hardware };
    },
    print(line) {
      say(line, { kind: "show" });
    },
    cue(cue) {
      if (!current()) return;
      if (cue.ended) state.cues.push({ start: cue.start, end: cue.end, text: cue.text });
      else headlineCame(cue.text);
    },
    printError(line) {
      // The show's own message, or the page's word on the synthesizer, stays;
      // the program's line explains it.
      if (!/^intro: /.test(line) || !current()) return;
      const kind = $("message").dataset.kind;
      if (kind === "show" || kind === "synth") say($("message").textContent, { kind, detail: line.slice(7) });
      else say(plainWords(line), { kind: "program", detail: line.slice(7) });
    },
    // Roland music: FluidSynth (synth.js) with the visitor's SoundFont or the page's own.
    async startSynth(soundfont, rate) {
      const before = { text: $("message").textContent, kind: $("message").dataset.kind };
      say("Loading FluidSynth and its SoundFont for the Roland music …");
      try {
        const { startFluidSynth } = await import("./synth.js");
        const bytes = typeof soundfont === "string" ? await (await fetch(soundfont)).arrayBuffer() : soundfont;
        const synth = await startFluidSynth(bytes, rate);
        say(before.text, { kind: before.kind });
        return synth;
      } catch (error) {
        say(`FluidSynth could not start (${error.message || error}); the Roland music is silent.`, { kind: "synth" });
        return null;
      }
    },
    ended(result) {
      // A show that was asked to end, for another, ends unseen.
      if (!current()) return;
      if (virtualTime) {
        window.introResult = {
          frameLog: result.frameLog,
          soundCrc: result.soundCrc.toString(16).padStart(8, "0"),
          tickLoudness: Array.from(result.tickLoudness),
          exitCode: result.code,
          cues: state.cues,
        };
      }
      setEnded(true);
      if (!$("message").textContent || $("message").dataset.kind === "sound") say("The show has ended.", { kind: "end" });
    },
  };
}

function nameTheGame() {
  const game = state.game;
  document.title = game ? `intro — ${game.name}` : "intro — the demo game";
  const line = game ? `Playing your game from ${game.name}` : "Playing the demo game.";
  $("menu-game").textContent = line;
  $("game-name").textContent = line;
  $("game-line").hidden = !game;
  $("forget").hidden = $("menu-forget").hidden = !state.kept;
}

// Plays `game` ({name, files}), or the demo game when it is null. The show
// that plays is asked to end first.
let starting = Promise.resolve();
function play(game) {
  starting = starting.then(async () => {
    if (state.show) {
      const previous = state.show;
      state.show = null;
      await previous.end();
    }
    state.game = game;
    nameTheGame();
    setEnded(false);
    voice.stop();
    state.cues = [];
    state.englishPlays = state.english && playsBuiltInHeadlines(game);
    $("transcript").replaceChildren();
    $("transcript").lang = state.englishPlays ? "en" : "de";
    say("");
    if (recordNames.length > 0) {
      await recordForTests(game);
      return;
    }
    soundPrompt();
    const show = new Show(null);
    show.host = hostFor(show);
    try {
      await show.load();
    } catch (error) {
      say(`The show could not be loaded (${error.message || error}).`);
      return;
    }
    const args = ["--game", "/demo"];
    if (game) {
      args[1] = "/game";
      await show.writeGame("/game", game.files, (done, all) => say(`Preparing ${game.name}: ${done} of ${all} files …`));
      if ($("message").textContent.startsWith("Preparing")) {
        say("");
        soundPrompt();
      }
    }
    if (virtualTime) args.push("--headless", "--frame-log", "/frame.log");
    args.push(...showArguments());
    if (state.soundfont) {
      show.writeFile("/soundfont.sf2", state.soundfont.bytes);
      args.push("--soundfont", "/soundfont.sf2");
    }
    state.show = show;
    state.card = null;
    sendPause();
    // For the checks: the game read and written, the show starts, in a task of its own.
    performance.mark("intro-show-start");
    await yieldToPage();
    show.run(args);
  });
  return starting;
}

// The program's arguments that choose what the show plays: the test
// interface's keys and card, and the headlines' translation.
function showArguments() {
  const args = [];
  if (keyList) args.push("--keys", keyList);
  if (state.englishPlays) args.push("--translation", kEnglish);
  if (testCard) args.push("--sound", testCard);
  return args;
}

// Save the show as…: the files of the game that plays, made from its start
// in the recording worker (save.js), one at a time, each offered as a
// download named after the game.
const saving = $("saving");
function recordingOf(game, names, onProgress, onLine) {
  return import("./save.js").then((save) =>
    save.record({
      files: game ? game.files.map((file) => ({ path: file.path, data: file.data })) : null,
      soundfont: state.soundfont?.bytes ?? null,
      args: showArguments(),
      names,
      frameLog: virtualTime,
      onProgress,
      onLine,
    }),
  );
}

async function openSaving() {
  saving.showModal();
  if (state.recording) return;
  const save = await import("./save.js");
  const { offered, note } = await save.choices(state.card?.keyword ?? "");
  const list = $("saving-choices");
  list.replaceChildren(
    ...offered.map(({ ending, label }) => {
      const button = document.createElement("button");
      button.textContent = label;
      button.dataset.ending = ending;
      button.addEventListener("click", () => saveAs(ending));
      return button;
    }),
  );
  $("saving-note").textContent = note;
  $("saving-note").hidden = !note;
}

function sayWhileSaving(text) {
  $("saving-state").textContent = text;
  if (!saving.open) say(text);
}

async function saveAs(ending) {
  if (state.recording) return;
  // Taken at once, so that a second choice waits for this one; Cancel may come before the worker.
  const recording = { cancelled: false, cancel: () => (recording.cancelled = true) };
  state.recording = recording;
  const save = await import("./save.js");
  const game = state.game;
  const name = save.fileName(game?.name ?? null, ending);
  const buttons = [...$("saving-choices").querySelectorAll("button")];
  for (const button of buttons) button.disabled = true;
  $("saving-progress").hidden = false;
  $("saving-bar").value = 0;
  sayWhileSaving(`Making ${name} …`);
  let failure = "";
  const job = await recordingOf(game, [name], (fraction, where) => {
    $("saving-bar").value = fraction;
    $("saving-state").textContent = `Making ${name}: ${where} …`;
  }, (line, error) => {
    if (error || !failure) failure = line;
  });
  recording.cancel = job.cancel;
  if (recording.cancelled) job.cancel();
  const result = await job.done;
  state.recording = null;
  for (const button of buttons) button.disabled = false;
  $("saving-progress").hidden = true;
  if (result === null) {
    sayWhileSaving(`${name} was cancelled; nothing was saved.`);
    return;
  }
  // A show that ends early (a file its game lacks) still leaves its files, as natively.
  const made = result.records.find((file) => file.name === name);
  if (!made) {
    sayWhileSaving(`${name} could not be made${failure ? `: ${failure}` : ""}.`);
    return;
  }
  save.download(name, made.bytes);
  const saved = `Saved ${name} (${save.size(made.bytes.length)})`;
  sayWhileSaving(result.code !== 0 && failure ? `${saved}; the show ended early: ${failure}` : `${saved}.`);
}

// The test interface's recording: the files named by ?record=, from one run.
async function recordForTests(game) {
  const save = await import("./save.js");
  say("Making the show's files …");
  const job = await recordingOf(game, recordNames, (fraction, where) => say(`Making the show's files: ${where} …`), (line) => say(line));
  const result = await job.done;
  for (const file of result.records) save.download(file.name, file.bytes);
  window.introResult = {
    frameLog: result.frameLog,
    soundCrc: (result.soundCrc >>> 0).toString(16).padStart(8, "0"),
    exitCode: result.code,
    records: result.records.map((file) => ({ name: file.name, bytes: file.bytes.length })),
  };
  setEnded(true);
  if (result.code === 0) say("The show has ended.", { kind: "end" });
}

// A game the visitor gave: read it, play it and keep it for the next visit.
async function takeGame(read) {
  let game;
  let said = 0;
  const progress = (done, all) => {
    // A few times a second, which a screen reader can follow.
    if (performance.now() - said < 250 && done < all) return;
    said = performance.now();
    say(`Reading your game: ${done} of ${all} files …`, { kind: "progress" });
  };
  try {
    game = await read(progress);
  } catch (error) {
    if (!(error instanceof Refused)) console.error(error);
    say(error instanceof Refused ? error.message : `Your game could not be read (${error.message || error}).`, { kind: "error" });
    return;
  }
  state.kept = false;
  await play(game);
  try {
    await keepGame(game);
    state.kept = true;
  } catch (error) {
    say(`Your game plays, but this browser would not keep it for your next visit (${error.message || error}).`);
  }
  nameTheGame();
}

async function forget() {
  try {
    await forgetGame();
  } catch (error) {
    say(`This browser would not forget your game (${error.message || error}).`);
    return;
  }
  state.kept = false;
  play(null);
}

function toggleFullscreen() {
  const root = document.documentElement;
  if (document.fullscreenEnabled) {
    if (document.fullscreenElement) document.exitFullscreen();
    else root.requestFullscreen().catch(() => say("This browser refused full screen here."));
  } else {
    root.classList.toggle("filling");
    showFullscreen();
  }
}
function showFullscreen() {
  const full = Boolean(document.fullscreenElement) || document.documentElement.classList.contains("filling");
  $("fullscreen").setAttribute("aria-pressed", String(full));
  $("fullscreen").querySelector("use").setAttribute("href", full ? "#i-unfull" : "#i-full");
}

function savePicture() {
  if (state.ended) return;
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

// The visitor's SoundFont: taken for Roland music, the show restarted only if it plays some.
async function takeSoundFont(file) {
  const bytes = await file.arrayBuffer();
  const head = String.fromCharCode(...new Uint8Array(bytes, 0, Math.min(12, bytes.byteLength)));
  if (head.slice(0, 4) !== "RIFF" || head.slice(8, 12) !== "sfbk") {
    say(`${file.name} is no SoundFont (.sf2); the Roland music keeps the page's own.`);
    return;
  }
  state.soundfont = { name: file.name, bytes };
  if (state.card?.keyword === "roland") play(state.game);
  else say(`${file.name} will play the Roland music of a game that has it; this one has none and plays on.`);
}

const menu = $("menu");
function fromMenu(action) {
  return () => {
    menu.close();
    action();
  };
}
function pick(input) {
  input.value = "";
  input.click();
}

$("pause").addEventListener("click", togglePause);
$("sound").addEventListener("click", () => sound.toggle());
$("volume").addEventListener("input", () => {
  sound.setVolume(Number($("volume").value) / 100);
  localStorage.setItem("intro-volume", $("volume").value);
});
$("fullscreen").addEventListener("click", toggleFullscreen);
$("menu-button").addEventListener("click", () => menu.showModal());
$("menu-close").addEventListener("click", () => menu.close());
$("again").addEventListener("click", fromMenu(() => play(state.game)));
$("save").addEventListener("click", fromMenu(savePicture));
$("save-show").addEventListener("click", fromMenu(openSaving));
$("saving-close").addEventListener("click", () => saving.close());
$("saving-cancel").addEventListener("click", () => state.recording?.cancel());
$("pick-folder").addEventListener("click", fromMenu(() => pick($("game-dir"))));
$("pick-zip").addEventListener("click", fromMenu(() => pick($("game-zip"))));
$("pick-soundfont").addEventListener("click", fromMenu(() => pick($("soundfont"))));
$("menu-forget").addEventListener("click", fromMenu(forget));
$("show-transcript").addEventListener("click", fromMenu(() => {
  state.transcriptShown = !state.transcriptShown;
  localStorage.setItem("intro-transcript", state.transcriptShown ? "shown" : "hidden");
  showTranscript();
}));
$("read-aloud").addEventListener("click", () => {
  state.readAloud = !state.readAloud;
  localStorage.setItem("intro-read-aloud", state.readAloud ? "on" : "off");
  if (!state.readAloud) voice.stop();
  showTranscript();
});
// Another language for the headlines plays the show again, in its words from the start.
$("english").addEventListener("click", () => {
  state.english = !state.english;
  localStorage.setItem("intro-headlines", state.english ? "en" : "de");
  showTranscript();
  if (!state.english && !state.englishPlays) return;
  if (state.english && !playsBuiltInHeadlines(state.game)) {
    say("This game has headlines of its own; the English translation is of the built-in ones.");
    return;
  }
  play(state.game);
});
$("forget").addEventListener("click", forget);
$("ended-again").addEventListener("click", () => play(state.game));
$("ended-other").addEventListener("click", () => menu.showModal());
document.addEventListener("fullscreenchange", showFullscreen);

$("game-dir").addEventListener("change", (event) => takeGame((progress) => readFolder(event.target.files, progress)));
$("game-zip").addEventListener("change", (event) => {
  const file = event.target.files[0];
  if (file) takeGame((progress) => readZip(file, progress));
});
$("soundfont").addEventListener("change", (event) => {
  const file = event.target.files[0];
  if (file) takeSoundFont(file);
});
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  document.body.id = "drop";
});
document.addEventListener("dragleave", () => (document.body.id = ""));
document.addEventListener("drop", (event) => {
  event.preventDefault();
  document.body.id = "";
  const item = event.dataTransfer.items[0];
  const entry = item?.webkitGetAsEntry?.();
  const file = item?.getAsFile?.();
  if (entry?.isDirectory) takeGame((progress) => readDropped(entry, progress));
  else if (file && isZip(file)) takeGame((progress) => readZip(file, progress));
  else say("Drop a game directory (the folder that holds SOUND.CON and GRAPHICS) or a .zip of it.");
});

document.addEventListener("visibilitychange", sendPause);
// A click or tap anywhere lets the sound start, except on Sound, which decides itself.
document.addEventListener("pointerdown", (event) => {
  if (!event.target.closest("#sound")) sound.start();
});
// A tap or click on the picture is a key of the show.
canvas.addEventListener("click", () => {
  if (state.show && !state.ended) state.show.send(tapEvent);
});

// Keys go to the show while the picture or the page itself has focus; on a
// control they work the control. Tab always moves between the controls.
function forTheShow(target) {
  return !target.closest?.("button, input, select, textarea, a, summary, dialog, label");
}
document.addEventListener("keydown", (event) => {
  // Alt+Enter and Pause belong to the page wherever the focus is.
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
  if (event.code === "Tab") return;
  if (!forTheShow(event.target)) {
    // Escape on a control gives the keys back to the show (in the menu it closes the menu).
    if (event.code === "Escape" && !menu.open) {
      event.preventDefault();
      canvas.focus();
    }
    return;
  }
  sound.start();
  const key = keyEvent(event);
  if (key === null || !state.show || state.ended) return;
  // The browser keeps its own shortcuts; every other key is the show's.
  if (!event.ctrlKey && !event.metaKey && !/^F\d+$/.test(event.code)) event.preventDefault();
  state.show.send(key);
});

showTranscript();

if ("serviceWorker" in navigator) {
  navigator.serviceWorker.register("sw.js").catch((error) => console.warn(`no service worker: ${error.message}`));
}

if (typeof WebAssembly !== "object") {
  say("This browser cannot play the show: it needs WebAssembly, which it does not have.");
} else if (params.get("game") === "pick") {
  say("Pick your game directory (the folder that holds SOUND.CON and GRAPHICS) or a .zip of it, or drop it here.");
} else {
  let kept = null;
  try {
    kept = await keptGame();
  } catch (error) {
    say(`Your kept game could not be read (${error.message || error}); the demo plays.`);
  }
  state.kept = kept !== null;
  play(kept);
}
