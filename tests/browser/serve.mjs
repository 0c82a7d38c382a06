// Serves a folder of static files on 127.0.0.1 (a free port unless one is
// given), as any static web server would, a range of a file where one is
// asked for (a film's <video> seeks so), and nothing outside it.
//   node serve.mjs DIR [PORT]   prints the address and serves until stopped
// serveFolder(dir) does the same for a test and hands back {url, close};
// close() also drops the connections a browser keeps open, as a server
// that went away would.
import { createReadStream, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".txt": "text/plain; charset=utf-8",
  ".png": "image/png",
  ".sf2": "application/octet-stream",
  ".mp4": "video/mp4",
  ".webm": "video/webm",
};

export function serveFolder(dir, port = 0) {
  const root = resolve(dir);
  const server = createServer((request, response) => {
    let path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    if (path.endsWith("/")) path += "index.html";
    const file = normalize(join(root, path));
    let info;
    try {
      info = file === root || file.startsWith(root + sep) ? statSync(file) : null;
    } catch {
      info = null;
    }
    if (!info || !info.isFile()) {
      response.writeHead(404, { "content-type": "text/plain" });
      response.end("not found\n");
      return;
    }
    const headers = {
      "content-type": types[extname(file)] || "application/octet-stream",
      "cache-control": "no-cache",
      "accept-ranges": "bytes",
    };
    // One range, "bytes=FROM-" or "bytes=FROM-TO" or "bytes=-LAST".
    const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range || "");
    if (range && (range[1] || range[2])) {
      const from = range[1] ? Number(range[1]) : Math.max(0, info.size - Number(range[2]));
      const to = range[1] && range[2] ? Math.min(Number(range[2]), info.size - 1) : info.size - 1;
      if (from > to || from >= info.size) {
        response.writeHead(416, { "content-range": `bytes */${info.size}` });
        response.end();
        return;
      }
      response.writeHead(206, { ...headers, "content-length": to - from + 1, "content-range": `bytes ${from}-${to}/${info.size}` });
      createReadStream(file, { start: from, end: to }).pipe(response);
      return;
    }
    response.writeHead(200, { ...headers, "content-length": info.size });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolveServer, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      const address = server.address();
      resolveServer({
        url: `http://127.0.0.1:${address.port}/`,
        close: () =>
          new Promise((done) => {
            server.close(done);
            server.closeAllConnections();
          }),
      });
    });
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error("usage: node serve.mjs DIR [PORT]");
    process.exit(2);
  }
  const { url } = await serveFolder(dir, Number(port || 0));
  console.log(`Serving ${resolve(dir)} at ${url} (Ctrl+C stops)`);
}
