// The visitor's own game, from a picked folder, a dropped one or a .zip:
// read into memory as {name, files: [{path, data}]} with the paths below
// the game directory, a slice at a time so that the page stays responsive,
// reporting its progress. Nothing is sent anywhere.
//
// Only what the show can open is read: the files of the game directory and
// of its GRAPHICS folder. The game directory is the shallowest folder that
// holds SOUND.CON or a GRAPHICS folder (letters in either case, as DOS
// finds them), so a folder or zip with the game's own folder inside it
// plays too.
import { yieldToPage } from "./show.js";

export const kMostFiles = 10000;
export const kMostBytes = 64 * 1024 * 1024;
// Each slice of work lasts about this long before the page gets its turn.
const kSliceMs = 20;
// Compressed bytes handed to the inflater at once: deflate makes at most
// about 1032 bytes of each, so no push can make much more than 4 MB, and a
// push of many small entries stays short.
const kZipPush = 4 * 1024;
// Files read at once.
const kReadTogether = 64;
// A dropped folder is looked into this deep, enough for a folder above the game's.
const kDropDepth = 3;

// Why a game was not taken, in one line for the visitor.
export class Refused extends Error {}

const megabytes = (bytes) => `${Math.round(bytes / (1024 * 1024))} MB`;

// The game directory among `paths` (each "a/b/c"), as its list of parts.
export function gameRoot(paths) {
  let best = null;
  for (const path of paths) {
    const parts = path.split("/");
    const last = parts.length - 1;
    let depth = parts[last].toUpperCase() === "SOUND.CON" ? last : -1;
    const graphics = parts.findIndex((part, i) => i < last && part.toUpperCase() === "GRAPHICS");
    if (graphics >= 0 && (depth < 0 || graphics < depth)) depth = graphics;
    if (depth < 0) continue;
    const root = parts.slice(0, depth);
    if (best === null || root.length < best.length || (root.length === best.length && root.join("/") < best.join("/"))) {
      best = root;
    }
  }
  return best ?? [];
}

// Whether the show can open `path` (its parts) of a game at `root`: a file
// of the game directory or of its GRAPHICS folder.
function wanted(parts, root) {
  if (parts.length <= root.length || root.some((part, i) => parts[i] !== part)) return false;
  const below = parts.length - root.length;
  return below === 1 || (below === 2 && parts[root.length].toUpperCase() === "GRAPHICS");
}

// [{path, read() -> ArrayBuffer}] -> the game's files, with progress.
async function readWanted(name, entries, onProgress) {
  const root = gameRoot(entries.map((entry) => entry.path));
  const chosen = entries.filter((entry) => wanted(entry.path.split("/"), root));
  if (chosen.length > kMostFiles) throw new Refused(`${name} is refused: its game holds more than ${kMostFiles} files.`);
  const size = chosen.reduce((sum, entry) => sum + (entry.size ?? 0), 0);
  if (size > kMostBytes) throw new Refused(`${name} is refused: its game's files come to more than ${megabytes(kMostBytes)}.`);
  const files = [];
  let read = 0;
  for (let at = 0; at < chosen.length; at += kReadTogether) {
    const batch = chosen.slice(at, at + kReadTogether);
    const data = await Promise.all(batch.map((entry) => entry.read()));
    batch.forEach((entry, i) => {
      read += data[i].byteLength;
      files.push({ path: entry.path.split("/").slice(root.length).join("/"), data: data[i] });
    });
    if (read > kMostBytes) throw new Refused(`${name} is refused: its game's files come to more than ${megabytes(kMostBytes)}.`);
    onProgress(files.length, chosen.length);
    await yieldToPage();
  }
  return { name: root.length > 0 ? root[root.length - 1] : name, files };
}

// The files of a folder picked through <input webkitdirectory>. Its paths
// start with the folder's own name.
export async function readFolder(list, onProgress) {
  if (list.length === 0) {
    throw new Refused("The folder you picked is empty: pick the game's directory, the one that holds SOUND.CON and GRAPHICS.");
  }
  const name = list[0].webkitRelativePath.split("/")[0] || "your folder";
  const entries = Array.from(list, (file) => ({
    path: file.webkitRelativePath.split("/").slice(1).join("/") || file.name,
    size: file.size,
    read: () => file.arrayBuffer(),
  }));
  return readWanted(name, entries, onProgress);
}

// A folder dropped on the page (a FileSystemDirectoryEntry), looked into
// kDropDepth folders deep.
export async function readDropped(folder, onProgress) {
  const entries = [];
  const walk = async (directory, below, depth) => {
    const reader = directory.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) return;
      for (const child of batch) {
        if (child.isFile) {
          entries.push({
            path: below + child.name,
            read: async () => (await new Promise((resolve, reject) => child.file(resolve, reject))).arrayBuffer(),
          });
        } else if (depth > 1) {
          await walk(child, below + child.name + "/", depth - 1);
        }
      }
      if (entries.length > 10 * kMostFiles) throw new Refused(`${folder.name} is refused: it holds too many files to look through.`);
    }
  };
  await walk(folder, "", kDropDepth);
  if (entries.length === 0) {
    throw new Refused(`The folder ${folder.name} is empty: drop the game's directory, the one that holds SOUND.CON and GRAPHICS.`);
  }
  return readWanted(folder.name, entries, onProgress);
}

// A zip's entry name as a path below the zip, or a refusal for one that
// would reach outside it.
function entryPath(zipName, name) {
  const parts = name.replace(/\\/g, "/").split("/");
  if (parts[0] === "" || /^[a-zA-Z]:/.test(parts[0]) || parts.includes("..")) {
    throw new Refused(`${zipName} is refused: its entry "${name}" points outside the zip.`);
  }
  return parts.filter((part) => part !== "" && part !== ".").join("/");
}

// A .zip of a game directory (a File), read with fflate.
export async function readZip(file, onProgress) {
  const name = file.name;
  if (file.size > kMostBytes) throw new Refused(`${name} is refused: it is larger than ${megabytes(kMostBytes)}.`);
  const { Unzip, UnzipInflate, unzipSync } = await import("./fflate.js");
  const bytes = new Uint8Array(await file.arrayBuffer());

  // The central directory first: the entries' names and sizes, nothing inflated.
  const listed = [];
  try {
    unzipSync(bytes, {
      filter(entry) {
        if (listed.length === kMostFiles) throw new Refused(`${name} is refused: it holds more than ${kMostFiles} entries.`);
        if (!entry.name.endsWith("/")) listed.push({ name: entry.name, path: entryPath(name, entry.name), size: entry.originalSize });
        return false;
      },
    });
  } catch (error) {
    if (error instanceof Refused) throw error;
    throw new Refused(`${name} is refused: it is no zip file that this page can read (${error.message}).`);
  }
  if (listed.length === 0) throw new Refused(`${name} is refused: it holds no files.`);
  const root = gameRoot(listed.map((entry) => entry.path));
  const chosen = new Map(listed.filter((entry) => wanted(entry.path.split("/"), root)).map((entry) => [entry.name, entry]));
  if (listed.reduce((sum, entry) => sum + entry.size, 0) > kMostBytes || [...chosen.values()].some((e) => e.size > kMostBytes)) {
    throw new Refused(`${name} is refused: it unpacks to more than ${megabytes(kMostBytes)}.`);
  }

  // Then the chosen entries, inflated a little at a time: what they make is
  // counted as it comes, so that sizes a zip states falsely change nothing.
  const files = [];
  let made = 0;
  let failure = null;
  const unzip = new Unzip((entry) => {
    const found = chosen.get(entry.name);
    if (!found || failure) return;
    const chunks = [];
    entry.ondata = (error, chunk, final) => {
      if (failure) return;
      if (error) {
        failure = new Refused(`${name} is refused: its entry "${entry.name}" is damaged (${error.message}).`);
        return;
      }
      made += chunk.length;
      if (made > kMostBytes) {
        failure = new Refused(`${name} is refused: it unpacks to more than ${megabytes(kMostBytes)}.`);
        entry.terminate();
        return;
      }
      chunks.push(chunk);
      if (final) files.push({ path: found.path.split("/").slice(root.length).join("/"), data: joined(chunks) });
    };
    entry.start();
  });
  unzip.register(UnzipInflate);
  let slice = performance.now();
  try {
    for (let at = 0; at < bytes.length && !failure; at += kZipPush) {
      unzip.push(bytes.subarray(at, at + kZipPush), at + kZipPush >= bytes.length);
      if (performance.now() - slice > kSliceMs) {
        onProgress(files.length, chosen.size);
        await yieldToPage();
        slice = performance.now();
      }
    }
  } catch (error) {
    failure ??= new Refused(`${name} is refused: it is damaged (${error.message}).`);
  }
  if (failure) throw failure;
  return { name: root.length > 0 ? root[root.length - 1] : name.replace(/\.zip$/i, ""), files };
}

function joined(chunks) {
  if (chunks.length === 1) return chunks[0].buffer.slice(chunks[0].byteOffset, chunks[0].byteOffset + chunks[0].length);
  const out = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out.buffer;
}

export function isZip(file) {
  return /\.zip$/i.test(file.name) || file.type === "application/zip" || file.type === "application/x-zip-compressed";
}
