// The show's sound in Web Audio: each tick's samples go to the worklet of
// audio.js, through a gain that is the page's volume and its sound switch.
// Browsers let the sound start only after the visitor's first click, tap or
// key.
export class Sound {
  constructor(onChange) {
    this.onChange = onChange; // called whenever `state` or `muted` changes
    this.context = null;
    this.node = null;
    this.gain = null;
    this.state = "waiting"; // waiting, starting, on, failed
    this.failure = "";
    this.muted = false;
    this.volume = 0.8;
  }

  async start() {
    if (this.state !== "waiting") return;
    this.state = "starting";
    try {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) throw new Error("this browser has no Web Audio");
      this.context = new Context({ sampleRate: 44100, latencyHint: "interactive" });
      if (!this.context.audioWorklet) throw new Error("this browser has no audio worklets here");
      await this.context.audioWorklet.addModule("audio.js");
      this.node = new AudioWorkletNode(this.context, "intro-sound", { outputChannelCount: [2] });
      this.gain = this.context.createGain();
      this.node.connect(this.gain).connect(this.context.destination);
      this.applyGain();
      await this.context.resume();
      this.state = "on";
    } catch (error) {
      this.state = "failed";
      this.failure = error.message || String(error);
    }
    this.onChange();
  }

  // Whether the visitor hears the show.
  get audible() {
    return this.state === "on" && !this.muted;
  }

  // The sound switch: starts the sound if it is still waiting, else mutes or unmutes it.
  toggle() {
    if (this.state === "waiting") {
      this.muted = false;
      return this.start();
    }
    this.muted = !this.muted;
    this.applyGain();
    this.onChange();
    return Promise.resolve();
  }

  setVolume(volume) {
    this.volume = volume;
    this.applyGain();
  }

  applyGain() {
    if (this.gain) this.gain.gain.value = this.muted ? 0 : this.volume * this.volume;
  }

  push(samples) {
    if (this.state !== "on") return;
    const out = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; ++i) out[i] = samples[i] / 32768;
    this.node.port.postMessage(out, [out.buffer]);
  }

  pause(paused) {
    if (this.state !== "on") return;
    if (paused) this.context.suspend();
    else this.context.resume();
  }
}
