// The page's service worker: it keeps the page's files in a cache named
// after the build, so that the page loads and plays without a network once
// it has been visited. The build's files are fetched when it is installed;
// the rest (the Roland music's synthesizer and SoundFont, the licences) when
// the page first loads them. Every file comes from the network first, while
// there is one, so that no page of an older build is served after an
// update; a new build's worker takes over at once and drops the old cache.
const kBuild = "@INTRO_BUILD@";
const kPrecache = "@INTRO_PRECACHE@".split(" ");
const kCache = `intro-${kBuild}`;

self.addEventListener("install", (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(kCache);
      await cache.addAll(kPrecache.map((file) => new Request(file, { cache: "no-cache" })));
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) {
        if (name.startsWith("intro-") && name !== kCache) await caches.delete(name);
      }
      await self.clients.claim();
    })(),
  );
});

// The page's own files by their path, whatever the query (the page's test
// interface); a path that ends in a slash is the page itself.
function keyOf(request) {
  const url = new URL(request.url);
  url.search = "";
  url.hash = "";
  if (url.pathname.endsWith("/")) url.pathname += "index.html";
  return url.href;
}

async function respond(request) {
  const cache = await caches.open(kCache);
  const key = keyOf(request);
  try {
    const response = await fetch(request);
    if (response.ok && response.status === 200 && !(await cache.match(key))) {
      await cache.put(key, response.clone());
    }
    return response;
  } catch (error) {
    const kept = await cache.match(key);
    if (kept) return kept;
    throw error;
  }
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(respond(request));
});
