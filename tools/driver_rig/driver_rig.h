// A virtual PC with its sound hardware that runs one of our music drivers
// the way intro calls it: image and tune at their offsets of the driver
// segment, far calls into the entries, one tick of PC time per DriverTick.
// For the tests, the benchmarks and the tools that render a driver alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "intro/sound/driver_layout.h"
#include "pc/cpu.h"
#include "pc/pc.h"
#include "pc/sound_hardware.h"
#include "tools/common/file_bytes.h"

namespace driver_rig {

// The three entries intro calls, and where image and tune land.
constexpr uint16_t kStartEntry = intro::kDriverStartEntry;
constexpr uint16_t kTickEntry = intro::kDriverTickEntry;
constexpr uint16_t kStopEntry = intro::kDriverStopEntry;
constexpr uint16_t kImageOffset = intro::kDriverImageOffset;
constexpr uint16_t kTuneOffset = intro::kTuneOffset;
constexpr size_t kImageRoom = intro::kDriverImageRoom;
constexpr size_t kTuneRoom = intro::kTuneRoom;

inline std::vector<uint8_t> ReadFile(const std::string& path) { return tools::FileBytes(path); }

// Keeps every sample it is given.
class Capture : public pc::AudioSink {
 public:
  void Samples(std::span<const int16_t> interleaved) override {
    samples.insert(samples.end(), interleaved.begin(), interleaved.end());
  }
  std::vector<int16_t> samples;
};

// The settings with FluidSynth for the MPU-401 where they name no synthesizer.
pc::SoundSettings WithSynth(pc::SoundSettings settings);

struct DriverRig {
  explicit DriverRig(pc::SoundSettings settings = {});

  // Places the image and the tune, each cut to its room.
  void Load(std::span<const uint8_t> image, std::span<const uint8_t> tune);
  pc::CpuResult Call(uint16_t entry);
  // One timer tick passes, then the driver's tick entry runs in it.
  pc::CpuResult Tick();

  host::HeadlessHost host;
  pc::Pc pc;
  pc::SoundHardware sound;
  Capture capture;
};

}  // namespace driver_rig
