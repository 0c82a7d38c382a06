// A film as Chromium shows it: played in a <video> on `page`, seeked to a
// frame and read back through a canvas, against the show's own frame (320x200
// 8-bit RGB) at the centres of its flat picture pixels, those whose eight
// neighbours have their colour (next to an edge 4:2:0 mixes colours). The
// native MP4's check and the page's film check both measure films this way.

// Loads the film at `src` (same origin as the page) into a <video> on the
// page: {width, height, duration}.
export function openFilm(page, src) {
  return page.evaluate(async (src) => {
    const video = document.createElement("video");
    video.muted = true;
    video.preload = "auto";
    video.src = src;
    document.body.appendChild(video);
    await new Promise((ok, fail) => {
      video.onloadeddata = ok;
      video.onerror = () => fail(new Error(`the video did not load (error ${video.error?.code})`));
    });
    return { width: video.videoWidth, height: video.videoHeight, duration: video.duration };
  }, src);
}

// The histogram of the largest colour component's step at each flat
// pixel's centre, for frame `n` (shown from n ticks on) against `want`.
export function frameSteps(page, n, tick, want) {
  return page.evaluate(
    async (n, tick, want64) => {
      const want = Uint8Array.from(atob(want64), (c) => c.charCodeAt(0));
      const video = document.querySelector("video");
      // The middle of frame n's tick: the frame shown is n.
      await new Promise((ok) => {
        video.onseeked = ok;
        video.currentTime = (n + 0.5) * tick;
      });
      const canvas = document.createElement("canvas");
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      const context = canvas.getContext("2d", { willReadFrequently: true });
      context.drawImage(video, 0, 0);
      const got = context.getImageData(0, 0, canvas.width, canvas.height).data;
      const histogram = new Array(256).fill(0);
      const same = (a, b) => want[a] === want[b] && want[a + 1] === want[b + 1] && want[a + 2] === want[b + 2];
      for (let y = 0; y < 200; ++y) {
        for (let x = 0; x < 320; ++x) {
          const at = (y * 320 + x) * 3;
          let flat = true;
          for (let ny = Math.max(y - 1, 0); flat && ny <= Math.min(y + 1, 199); ++ny) {
            for (let nx = Math.max(x - 1, 0); flat && nx <= Math.min(x + 1, 319); ++nx) {
              flat = same(at, (ny * 320 + nx) * 3);
            }
          }
          if (!flat) continue;
          const fx = Math.floor(((2 * x + 1) * canvas.width) / 640);
          const fy = Math.floor(((2 * y + 1) * canvas.height) / 400);
          const p = (fy * canvas.width + fx) * 4;
          let step = 0;
          for (let c = 0; c < 3; ++c) step = Math.max(step, Math.abs(got[p + c] - want[at + c]));
          histogram[step] += 1;
        }
      }
      return histogram;
    },
    n,
    tick,
    Buffer.from(want).toString("base64"),
  );
}

export function percentile(histogram, p) {
  const total = histogram.reduce((a, b) => a + b, 0);
  let seen = 0;
  for (let step = 0; step < histogram.length; ++step) {
    seen += histogram[step];
    if (seen > p * total) return step;
  }
  return histogram.length - 1;
}
