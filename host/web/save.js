// "Save the show as…": the files `intro --headless --record` makes, made in
// the page from the game that plays, from its start, in virtual time: the
// recording worker (record.js) runs the show's program with its capture
// writers, so the page stays responsive meanwhile, and every file but the
// film is the native program's byte for byte. The film is encoded by the
// browser (WebCodecs): an MP4 where it encodes H.264, else a WebM (VP9).
// Loaded only when a file is asked for.
import { filmKinds } from "./film.js";

// The show has eight scenes; a scene of the demo game lasts about this many frames.
const kScenes = 8;
const kSceneFrames = 373;

const kTypes = {
  mp4: "video/mp4",
  webm: "video/webm",
  wav: "audio/wav",
  dro: "application/octet-stream",
  mid: "audio/midi",
  gif: "image/gif",
  vtt: "text/vtt",
  srt: "application/x-subrip",
};

// The choices for a show with the card `keyword`: [{ending, label}], and a
// line on what this browser cannot make ("" where it makes all).
export async function choices(keyword) {
  const kinds = await filmKinds();
  const offered = [];
  if (kinds.includes("mp4")) offered.push({ ending: "mp4", label: "A film (MP4)" });
  else if (kinds.includes("webm")) offered.push({ ending: "webm", label: "A film (WebM)" });
  offered.push({ ending: "wav", label: "The sound (WAV)" });
  if (keyword === "adlib") offered.push({ ending: "dro", label: "The AdLib card's music (DRO)" });
  if (keyword === "roland") offered.push({ ending: "mid", label: "The Roland card's music (MIDI)" });
  offered.push({ ending: "gif", label: "An animated GIF" });
  offered.push({ ending: "vtt", label: "The headlines (WebVTT)" });
  let note = "";
  if (typeof VideoEncoder !== "function" || typeof AudioEncoder !== "function") note = "This browser cannot encode a film (it has no WebCodecs).";
  else if (kinds.length === 0) note = "This browser encodes neither H.264 nor VP9, so it makes no film.";
  return { offered, note };
}

// A file name for `game` (the game directory's name, or null for the demo): GAME-intro.ENDING.
export function fileName(game, ending) {
  // eslint-disable-next-line no-control-regex
  const name = (game ?? "demo").replace(/[\u0000-\u001f\u007f/\\:*?"<>|]+/g, "_").replace(/^[.\s]+|[.\s]+$/g, "") || "game";
  return `${name}-intro.${ending}`;
}

// One recording: the game's files, the program's further arguments and the
// names of the files to make. `onProgress(fraction, words)` hears how far
// it is. Resolves with {code, records: [{name, bytes}], frameLog,
// soundCrc, lines}; cancel() ends it at once, and it then resolves with null.
export function record({ files, args, names, frameLog = false, onProgress = () => {}, onLine = () => {} }) {
  const worker = new Worker("record.js");
  let finish;
  const done = new Promise((resolve) => (finish = resolve));
  const lines = [];
  let scene = 1, sceneStart = 0;
  worker.onmessage = ({ data }) => {
    if (data.progress) {
      const { frames, scene: now } = data.progress;
      if (now !== scene) [scene, sceneStart] = [now, frames];
      const within = Math.min(1, (frames - sceneStart) / kSceneFrames);
      const fraction = Math.min(0.99, (scene - 1 + within) / kScenes);
      onProgress(fraction, `scene ${scene} of ${kScenes}`);
    } else if (data.line) {
      lines.push(data.line);
      onLine(data.line, data.error === true);
    } else if (data.done) {
      worker.terminate();
      finish({ ...data.done, lines });
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    worker.terminate();
    finish({ code: -1, records: [], frameLog: null, lines: [...lines, `the recording stopped: ${event.message}`] });
  };
  worker.postMessage({ files, args, records: names, frameLog });
  return {
    done,
    cancel() {
      worker.terminate();
      finish(null);
    },
  };
}

// Offers `bytes` as a download named `name`.
export function download(name, bytes) {
  const ending = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([bytes], { type: kTypes[ending] || "application/octet-stream" }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

export function size(bytes) {
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(1)} MB`;
  if (bytes >= 1e3) return `${Math.round(bytes / 1e3)} kB`;
  return `${bytes} bytes`;
}
