// The show's sound in Web Audio: the page posts each tick's stereo samples
// (Float32Array, interleaved) and this plays them in order. It starts once
// a tick and a half is queued, so that the next tick arrives in time, and
// drops the oldest samples when more than a third of a second waits, so
// that the sound never drifts behind the picture.
const kStartFrames = 3600;
const kMostFrames = 14700;

class IntroSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0; // frames of queue[0] already played
    this.queued = 0; // frames waiting
    this.playing = false;
    this.port.onmessage = (event) => {
      this.queue.push(event.data);
      this.queued += event.data.length / 2;
      while (this.queued > kMostFrames && this.queue.length > 1) {
        this.queued -= this.queue[0].length / 2 - this.offset;
        this.queue.shift();
        this.offset = 0;
      }
    };
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    if (!this.playing && this.queued >= kStartFrames) this.playing = true;
    let at = 0;
    while (this.playing && at < left.length && this.queue.length > 0) {
      const chunk = this.queue[0];
      const frames = Math.min(left.length - at, chunk.length / 2 - this.offset);
      for (let i = 0; i < frames; ++i) {
        left[at + i] = chunk[2 * (this.offset + i)];
        right[at + i] = chunk[2 * (this.offset + i) + 1];
      }
      at += frames;
      this.offset += frames;
      this.queued -= frames;
      if (this.offset * 2 === chunk.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    // Ran dry: silence, and wait for a full start again.
    if (at < left.length) {
      left.fill(0, at);
      right.fill(0, at);
      this.playing = false;
    }
    return true;
  }
}

registerProcessor("intro-sound", IntroSound);
