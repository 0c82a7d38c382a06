// The audio cost of a second of music for each card and OPL emulator, as a
// share of one core's real time: our drivers play the demo game's tunes.
#include <benchmark/benchmark.h>

#include "host/fluidsynth/fluid_synth.h"
#include "pc/mpu401.h"
#include "tools/driver_rig/driver_rig.h"

namespace {

constexpr int kTicksPerRun = 182;  // ten seconds of music

void PlayDriver(benchmark::State& state, const char* image, const char* tune, pc::OplEmulator opl) {
  std::string graphics = GAME_GRAPHICS;
  std::vector<uint8_t> image_bytes = driver_rig::ReadFile(graphics + "/" + image);
  std::vector<uint8_t> tune_bytes = driver_rig::ReadFile(graphics + "/" + tune);
  pc::SoundSettings settings;
  settings.opl = opl;
  driver_rig::DriverRig rig(settings);
  rig.Load(image_bytes, tune_bytes);
  rig.Call(driver_rig::kStopEntry);
  rig.Call(driver_rig::kStartEntry);
  for (auto _ : state) {
    for (int i = 0; i < kTicksPerRun; ++i) rig.Tick();
    rig.capture.samples.clear();
  }
  double music_seconds = state.iterations() * kTicksPerRun / pc::kTickHz;
  // Percent of one core: seconds of work per 100 seconds of music.
  state.counters["percent_of_real_time"] =
      benchmark::Counter(music_seconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void AdlibNuked(benchmark::State& state) { PlayDriver(state, "ADLIB.BIN", "ATUNE6.DAT", pc::OplEmulator::kNuked); }
void AdlibMame(benchmark::State& state) { PlayDriver(state, "ADLIB.BIN", "ATUNE6.DAT", pc::OplEmulator::kMame); }
void RolandFluidSynth(benchmark::State& state) {
  if (host::FindSoundFont("").empty()) {
    state.SkipWithError("no General MIDI SoundFont");
    return;
  }
  PlayDriver(state, "ROLAND.BIN", "RTUNE6.DAT", pc::OplEmulator::kNuked);
}

BENCHMARK(AdlibNuked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AdlibMame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RolandFluidSynth)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
