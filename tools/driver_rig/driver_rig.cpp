/*
 * Builds a virtual PC with sound, copies a driver and its tune into the driver segment and makes
 * far calls there; Load has to come before Call and Tick, which run whatever the segment holds.
 */
#include "tools/driver_rig/driver_rig.h"

#include "host/fluidsynth/fluid_synth.h"

namespace driver_rig {

pc::SoundSettings WithSynth(pc::SoundSettings settings) {
  if (!settings.midi_synth) settings.midi_synth = host::FluidSynthFactory();
  return settings;
}

DriverRig::DriverRig(pc::SoundSettings settings) : pc(host), sound(pc, WithSynth(std::move(settings))) {
  pc.cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes});
  // capture is declared after sound and is constructed last, so it can be added only here in the
  // body.
  sound.AddSink(capture);
}

void DriverRig::Load(std::span<const uint8_t> image, std::span<const uint8_t> tune) {
  pc::Memory& memory = pc.memory();
  // Bytes beyond a shorter image keep what an earlier Load put there.
  for (size_t k = 0; k < image.size() && k < kImageRoom; ++k)
    memory.Write8(pc::FarPtr{pc::kDriverSegment, static_cast<uint16_t>(kImageOffset + k)}, image[k]);
  for (size_t k = 0; k < tune.size() && k < kTuneRoom; ++k)
    memory.Write8(pc::FarPtr{pc::kDriverSegment, static_cast<uint16_t>(kTuneOffset + k)}, tune[k]);
}

pc::CpuResult DriverRig::Call(uint16_t entry) { return pc.cpu().FarCall({pc::kDriverSegment, entry}); }

pc::CpuResult DriverRig::Tick() {
  host.WaitForInterrupt(pc);
  return Call(kTickEntry);
}

}  // namespace driver_rig
