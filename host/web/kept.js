// The visitor's game, kept on their computer for the next visit: in the
// Origin Private File System where the browser can write files there, else
// in IndexedDB. Either holds one record, "intro-game": a little-endian
// 32-bit length, that many bytes of JSON ({name, files: [[path, size], ...]})
// and the files' bytes one after another. Nothing of it leaves the browser;
// clearing the site's data removes it, and so does "Forget my game".
const kRecord = "intro-game";

function packed(game) {
  const head = new TextEncoder().encode(
    JSON.stringify({ name: game.name, files: game.files.map((file) => [file.path, file.data.byteLength]) }),
  );
  const length = new Uint8Array(4);
  new DataView(length.buffer).setUint32(0, head.length, true);
  return new Blob([length, head, ...game.files.map((file) => file.data)]);
}

function unpacked(buffer) {
  const length = new DataView(buffer).getUint32(0, true);
  const head = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, length)));
  let at = 4 + length;
  const files = head.files.map(([path, size]) => {
    const data = buffer.slice(at, at + size);
    at += size;
    return { path, data };
  });
  if (at !== buffer.byteLength) throw new Error("the kept game is damaged");
  return { name: head.name, files };
}

const opfs = {
  usable: () =>
    typeof navigator.storage?.getDirectory === "function" &&
    typeof FileSystemFileHandle === "function" &&
    "createWritable" in FileSystemFileHandle.prototype,
  async write(blob) {
    const root = await navigator.storage.getDirectory();
    const writable = await (await root.getFileHandle(kRecord, { create: true })).createWritable();
    await writable.write(blob);
    await writable.close();
  },
  async read() {
    const root = await navigator.storage.getDirectory();
    try {
      return await (await (await root.getFileHandle(kRecord)).getFile()).arrayBuffer();
    } catch (error) {
      if (error.name === "NotFoundError") return null;
      throw error;
    }
  },
  async remove() {
    const root = await navigator.storage.getDirectory();
    await root.removeEntry(kRecord).catch((error) => {
      if (error.name !== "NotFoundError") throw error;
    });
  },
};

function request(operation) {
  return new Promise((resolve, reject) => {
    operation.onsuccess = () => resolve(operation.result);
    operation.onerror = () => reject(operation.error);
  });
}

const indexedDb = {
  async store(mode) {
    const open = indexedDB.open("intro", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("kept");
    const db = await request(open);
    return db.transaction("kept", mode).objectStore("kept");
  },
  async write(blob) {
    // Some browsers keep no Blobs in IndexedDB; their bytes they all keep.
    const bytes = await blob.arrayBuffer();
    await request((await this.store("readwrite")).put(bytes, kRecord));
  },
  async read() {
    return (await request((await this.store("readonly")).get(kRecord))) ?? null;
  },
  async remove() {
    await request((await this.store("readwrite")).delete(kRecord));
  },
};

const storage = () => (opfs.usable() ? opfs : indexedDb);

export async function keepGame(game) {
  await storage().write(packed(game));
}

// The kept game, or null.
export async function keptGame() {
  const buffer = await storage().read();
  return buffer ? unpacked(buffer) : null;
}

export async function forgetGame() {
  await storage().remove();
}
