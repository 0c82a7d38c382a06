// FluidSynth compiled for the web (npm's js-synthesizer, in fluidsynth/) for
// the show's Roland music. The page, or the recording worker, imports this
// before a show that plays it; web_fluid_synth.cpp then hands it each MIDI message and asks it for
// each tick's samples, as the native host does with its FluidSynth: the
// same gain, device id and 16-bit output.
import { protocol } from "./protocol.js";

// libfluidsynth and js-synthesizer are classic scripts that leave their
// modules on the global object; a worker loads them with importScripts.
function loadScript(src) {
  if (typeof importScripts === "function") {
    importScripts(src);
    return Promise.resolve();
  }
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} did not load`));
    document.head.appendChild(script);
  });
}

export async function startFluidSynth(soundfont, rate) {
  if (!globalThis.JSSynth) {
    await loadScript("fluidsynth/libfluidsynth.js");
    await loadScript("fluidsynth/js-synthesizer.js");
  }
  const JSSynth = globalThis.JSSynth;
  await JSSynth.waitForReady();
  // libfluidsynth's own module, as its script leaves it.
  const fluid = globalThis.Module;
  const synth = new JSSynth.Synthesizer();
  // The synthesizer's output level: General MIDI songs sit well below full scale.
  synth.init(rate, { initialGain: 0.6 });
  // GS resets name device 10h; FluidSynth honours them only with this id.
  fluid.ccall("fluid_settings_setint", "number", ["number", "string", "number"], [synth._settings, "synth.device-id", 16]);
  await synth.loadSFont(soundfont);
  const raw = synth.getRawSynthesizer();
  const byName = {
    noteOff: (c, a) => fluid._fluid_synth_noteoff(raw, c, a),
    noteOn: (c, a, b) => fluid._fluid_synth_noteon(raw, c, a, b),
    keyPressure: (c, a, b) => fluid._fluid_synth_key_pressure(raw, c, a, b),
    controlChange: (c, a, b) => fluid._fluid_synth_cc(raw, c, a, b),
    programChange: (c, a) => fluid._fluid_synth_program_change(raw, c, a),
    channelPressure: (c, a) => fluid._fluid_synth_channel_pressure(raw, c, a),
    pitchBend: (c, a) => fluid._fluid_synth_pitch_bend(raw, c, a),
  };
  // In the order of web_fluid_synth.cpp's message kinds.
  const calls = protocol.synthMessages.map((name) => byName[name]);
  let buffer = 0;
  let room = 0;
  return {
    message(kind, channel, a, b) {
      calls[kind](channel, a, b);
    },
    sysex(bytes) {
      const at = fluid._malloc(bytes.length);
      fluid.HEAPU8.set(bytes, at);
      fluid._fluid_synth_sysex(raw, at, bytes.length, 0, 0, 0, 0);
      fluid._free(at);
    },
    render(frames) {
      if (frames > room) {
        if (buffer) fluid._free(buffer);
        buffer = fluid._malloc(frames * 4);
        room = frames;
      }
      fluid._fluid_synth_write_s16(raw, frames, buffer, 0, 2, buffer, 1, 2);
      return fluid.HEAP16.subarray(buffer >> 1, (buffer >> 1) + 2 * frames);
    },
  };
}
