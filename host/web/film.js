// The film of a recording, made in the recording's worker (record.js): the
// pictures that page_film_capture.cpp hands over, 1600x1200 in I420 of
// BT.709's limited range (as film_frame.h makes them) on the ticks of the
// timer, are encoded by WebCodecs' VideoEncoder and the sound by its
// AudioEncoder; mediabunny
// (npm, pinned by host/web/package-lock.json, loaded only for a film) puts
// them into an MP4 or WebM with the index before the data.
//
// An MP4 holds H.264 High and AAC, or Opus where the browser encodes no
// AAC; a WebM holds VP9 and Opus, for browsers that encode no H.264.

const kFilmWidth = 1600;
const kFilmHeight = 1200;
const kColourSpace = { primaries: "bt709", transfer: "bt709", matrix: "bt709", fullRange: false };
// Frames waiting for the encoder before the show waits for it: each holds
// 2.9 MB, and the encoder keeps busy with this many.
const kMostQueued = 8;

// What each kind of film is made of, in the order they are tried. Where the
// encoder takes a quantizer for each frame, H.264 is coded as the native
// film is (film_frame.h's quantizers, which the program hands over with
// each picture); elsewhere at a bitrate that keeps the demo show's film
// within about 26 MB. VP9 is always coded at a bitrate: even at libvpx's
// coarsest quantizer the demo show's WebM comes to some 35 MB.
const kKinds = {
  mp4: {
    video: [{ codec: "avc1.640028", mux: "avc", bitrate: 1_300_000, quantizer: true }],
    audio: [
      { codec: "mp4a.40.2", mux: "aac", bitrate: 192_000 },
      { codec: "opus", mux: "opus", bitrate: 160_000 },
    ],
  },
  webm: {
    video: [{ codec: "vp09.00.40.08", mux: "vp9", bitrate: 1_100_000, quantizer: false }],
    audio: [{ codec: "opus", mux: "opus", bitrate: 160_000 }],
  },
};

function videoConfig(choice, quantizer) {
  const config = {
    codec: choice.codec,
    width: kFilmWidth,
    height: kFilmHeight,
    framerate: 1193182 / 65536,
    latencyMode: "quality",
    bitrateMode: quantizer ? "quantizer" : "variable",
  };
  if (!quantizer) config.bitrate = choice.bitrate;
  if (choice.mux === "avc") config.avc = { format: "avc" };
  return config;
}

function audioConfig(choice, rate) {
  return { codec: choice.codec, sampleRate: rate, numberOfChannels: 2, bitrate: choice.bitrate };
}

async function supported(Encoder, config) {
  try {
    return (await Encoder.isConfigSupported(config)).supported === true;
  } catch {
    return false;
  }
}

// How this browser makes a film of `kind` ("mp4" or "webm"): {video, audio,
// quantizer} with the choices and whether the encoder takes a quantizer per
// frame, or null where it cannot (no WebCodecs, or none of its codecs).
export async function filmRecipe(kind, rate = 44100) {
  const recipe = kKinds[kind];
  if (!recipe || typeof VideoEncoder !== "function" || typeof AudioEncoder !== "function") return null;
  let video = null, quantizer = false;
  for (const choice of recipe.video) {
    if (choice.quantizer && (await supported(VideoEncoder, videoConfig(choice, true)))) [video, quantizer] = [choice, true];
    else if (await supported(VideoEncoder, videoConfig(choice, false))) video = choice;
    if (video) break;
  }
  let audio = null;
  for (const choice of recipe.audio) {
    if (await supported(AudioEncoder, audioConfig(choice, rate))) {
      audio = choice;
      break;
    }
  }
  return video && audio ? { video, audio, quantizer } : null;
}

// The kinds of film this browser can make, best first: ["mp4", "webm"], or fewer.
export async function filmKinds() {
  const kinds = [];
  for (const kind of Object.keys(kKinds)) if (await filmRecipe(kind)) kinds.push(kind);
  return kinds;
}

export class Film {
  // `rate`: the sound's rate in stereo frames a second, 0 for none.
  constructor(kind, rate) {
    this.kind = kind;
    this.rate = rate;
    this.error = "";
    this.written = Promise.resolve();
    this.audioFrames = 0;
  }

  // Configures the encoders and the muxer; the reason in a line where it cannot.
  async open() {
    this.recipe = await filmRecipe(this.kind, this.rate || 44100);
    if (!this.recipe) return `this browser cannot encode a film as ${this.kind.toUpperCase()}`;
    const mb = await import("./mediabunny.js");
    const { video, audio } = this.recipe;
    const format = this.kind === "mp4" ? new mb.Mp4OutputFormat({ fastStart: "in-memory" }) : new mb.WebMOutputFormat();
    this.output = new mb.Output({ format, target: new mb.BufferTarget() });
    const pictures = new mb.EncodedVideoPacketSource(video.mux);
    this.output.addVideoTrack(pictures, { frameRate: 1193182 / 65536 });
    const sound = this.rate ? new mb.EncodedAudioPacketSource(audio.mux) : null;
    if (sound) this.output.addAudioTrack(sound);
    await this.output.start();
    const fail = (what) => (error) => {
      if (!this.error) this.error = `${what} failed: ${error.message || error}`;
      // A show waiting for the encoder goes on: it hands over nothing more.
      this.wake?.();
    };
    // Packets go to the muxer in the order the encoders give them.
    const into = (source) => (chunk, meta) => {
      const packet = mb.EncodedPacket.fromEncodedChunk(chunk);
      this.written = this.written.then(() => source.add(packet, meta)).catch(fail("writing the film"));
    };
    this.videoEncoder = new VideoEncoder({ output: into(pictures), error: fail("encoding the film's pictures") });
    this.videoEncoder.configure(videoConfig(video, this.recipe.quantizer));
    if (sound) {
      this.audioEncoder = new AudioEncoder({ output: into(sound), error: fail("encoding the film's sound") });
      this.audioEncoder.configure(audioConfig(audio, this.rate));
    }
    return "";
  }

  // One picture: `planes` (a view that is copied at once), its time and
  // length in microseconds, whether it starts a run of frames that decode
  // on their own, and the H.264 quantizer the native film gives it (three
  // steps coarser where its colours fade).
  picture(planes, timestamp, duration, key, quantizer) {
    if (this.error || this.videoEncoder.state !== "configured") return;
    const frame = new VideoFrame(planes, {
      format: "I420",
      codedWidth: kFilmWidth,
      codedHeight: kFilmHeight,
      timestamp,
      duration,
      colorSpace: kColourSpace,
    });
    const options = { keyFrame: key };
    if (this.recipe.quantizer) options.avc = { quantizer };
    this.videoEncoder.encode(frame, options);
    frame.close();
  }

  // Whether the show should wait for the encoder before its next picture.
  get full() {
    return !this.error && this.videoEncoder.encodeQueueSize > kMostQueued;
  }

  roomForMore() {
    return new Promise((resolve) => {
      this.wake = () => {
        if (this.full) return;
        this.videoEncoder.removeEventListener("dequeue", this.wake);
        this.wake = null;
        resolve();
      };
      this.videoEncoder.addEventListener("dequeue", this.wake);
      this.wake();
    });
  }

  // 16-bit stereo samples, interleaved (a view that is copied at once).
  samples(interleaved) {
    if (this.error || !this.audioEncoder || this.audioEncoder.state !== "configured") return;
    const frames = interleaved.length / 2;
    const data = new AudioData({
      format: "s16",
      sampleRate: this.rate,
      numberOfFrames: frames,
      numberOfChannels: 2,
      timestamp: Math.round((this.audioFrames * 1e6) / this.rate),
      data: interleaved,
    });
    this.audioFrames += frames;
    this.audioEncoder.encode(data);
    data.close();
  }

  // Encodes what is left and writes the film: its bytes, or throws with the reason.
  async finish() {
    if (!this.error) {
      try {
        await this.videoEncoder.flush();
        if (this.audioEncoder) await this.audioEncoder.flush();
      } catch (error) {
        if (!this.error) this.error = `encoding the film failed: ${error.message || error}`;
      }
    }
    await this.written;
    this.close();
    if (this.error) throw new Error(this.error);
    await this.output.finalize();
    return new Uint8Array(this.output.target.buffer);
  }

  close() {
    for (const encoder of [this.videoEncoder, this.audioEncoder]) {
      if (encoder && encoder.state !== "closed") encoder.close();
    }
  }
}
