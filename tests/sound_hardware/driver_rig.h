// A virtual PC with its sound hardware that runs one of our music drivers
// the way intro calls it: image and tune at their offsets of the driver
// segment, far calls into the entries, one tick of PC time per DriverTick.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "host/fluidsynth/fluid_synth.h"
#include "host/headless/headless_host.h"
#include "intro/sound/driver_layout.h"
#include "pc/cpu.h"
#include "pc/pc.h"
#include "pc/sound_hardware.h"
#include "tools/common/file_bytes.h"

namespace sound_hardware_test {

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
inline pc::SoundSettings WithSynth(pc::SoundSettings settings) {
  if (!settings.midi_synth) settings.midi_synth = host::FluidSynthFactory();
  return settings;
}

struct DriverRig {
  explicit DriverRig(pc::SoundSettings settings = {}) : pc(host), sound(pc, WithSynth(std::move(settings))) {
    pc.cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes});
    sound.AddSink(capture);
  }

  void Load(std::span<const uint8_t> image, std::span<const uint8_t> tune) {
    pc::Memory& memory = pc.memory();
    for (size_t k = 0; k < image.size() && k < kImageRoom; ++k)
      memory.Write8(pc::FarPtr{pc::kDriverSegment, static_cast<uint16_t>(kImageOffset + k)}, image[k]);
    for (size_t k = 0; k < tune.size() && k < kTuneRoom; ++k)
      memory.Write8(pc::FarPtr{pc::kDriverSegment, static_cast<uint16_t>(kTuneOffset + k)}, tune[k]);
  }

  pc::CpuResult Call(uint16_t entry) { return pc.cpu().FarCall({pc::kDriverSegment, entry}); }

  // One timer tick passes, then the driver's tick entry runs in it.
  pc::CpuResult Tick() {
    host.WaitForInterrupt(pc);
    return Call(kTickEntry);
  }

  host::HeadlessHost host;
  pc::Pc pc;
  pc::SoundHardware sound;
  Capture capture;
};

// The largest sample magnitude in [from, to) stereo frames.
inline int Peak(const std::vector<int16_t>& samples, size_t from_frame, size_t to_frame) {
  int peak = 0;
  for (size_t i = 2 * from_frame; i < 2 * to_frame && i < samples.size(); ++i)
    peak = std::max(peak, std::abs(int{samples[i]}));
  return peak;
}

// The RMS of both channels over [from, to) stereo frames; `channel` 0 or 1
// takes one channel alone.
inline double Rms(const std::vector<int16_t>& samples, size_t from_frame, size_t to_frame, int channel = -1) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = 2 * from_frame; i < 2 * to_frame && i < samples.size(); ++i) {
    if (channel >= 0 && static_cast<int>(i % 2) != channel) continue;
    sum += static_cast<double>(samples[i]) * samples[i];
    ++count;
  }
  return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

// The power of one frequency in the mono mix of [from, to), by a Goertzel
// filter over a Hann window, so that leakage from strong notes nearby
// stays far below the levels compared.
inline double Power(const std::vector<int16_t>& samples, uint32_t rate, size_t from_frame, size_t to_frame, double hz) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / rate);
  const double length = static_cast<double>(to_frame - from_frame);
  double s1 = 0, s2 = 0;
  for (size_t f = from_frame; f < to_frame; ++f) {
    double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(f - from_frame) / length);
    double x = window * (static_cast<double>(samples[2 * f]) + samples[2 * f + 1]) / 2;
    double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (length * length);
}

inline double KeyHz(int midi_key) { return 440.0 * std::pow(2.0, (midi_key - 69) / 12.0); }

inline double Decibels(double ratio) { return 20 * std::log10(ratio); }

}  // namespace sound_hardware_test
