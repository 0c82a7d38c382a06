// The cost of one DriverTick into a driver of a few hundred instructions,
// per call and as a share of the 54.9 ms timer tick; the speed of the
// driver path in guest instructions a second, also for the demo game's own
// drivers playing their tunes through a whole show; and of a tick into a
// driver that spends the whole tick budget, in each way it can: the share
// of the tick it takes from the live show, and what it adds to the
// headless show of `kShowTicks` ticks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "host/fluidsynth/fluid_synth.h"
#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "pc/audio_sink.h"
#include "pc/cpu.h"
#include "pc/sound_hardware.h"

namespace bench_drivers {
std::span<const uint8_t> busy_driver();
std::span<const uint8_t> hostile();
}

namespace {

constexpr double kTickSeconds = 1.0 / pc::kTickHz;

// Guest instructions a second and host nanoseconds a guest instruction.
void CountInstructions(benchmark::State& state, double instructions) {
  state.counters["guest_ips"] = benchmark::Counter(instructions, benchmark::Counter::kIsRate);
  state.counters["ns_per_instruction"] =
      benchmark::Counter(instructions * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// state.range(0): 1 plays (about 400 instructions a tick), 0 is stopped (about 15).
void BM_DriverTick(benchmark::State& state) {
  host::HeadlessHost host;
  pc::Pc pc{host};
  auto program = std::make_unique<intro::Program>(pc);
  intro::Program& p = *program;
  pc.cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes});
  std::span<const uint8_t> image = bench_drivers::busy_driver();
  std::copy(image.begin(), image.end(), p.DriverSegment().begin() + intro::kDriverImageOffset);
  p.sound.MusicEnabled = 1;
  if (state.range(0) != 0) intro::DriverStart(p);

  uint64_t start = pc.cpu().instructions();
  for (auto _ : state) intro::DriverTick(p);
  if (p.sound.DriverFailed) state.SkipWithError("the driver failed");

  auto calls = static_cast<double>(state.iterations());
  auto instructions = static_cast<double>(pc.cpu().instructions() - start);
  state.counters["instructions"] = instructions / calls;
  CountInstructions(state, instructions);
  // Rate counters inverted: elapsed time over the value given.
  state.counters["us_per_call"] =
      benchmark::Counter(calls * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["tick_share_pct"] =
      benchmark::Counter(calls * kTickSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DriverTick)->Arg(1)->Arg(0);

// The demo show's length in ticks (one frame a tick).
constexpr double kShowTicks = 2983;

std::vector<uint8_t> ReadGameFile(const char* name) {
  std::ifstream in(std::filesystem::path(GAME_DIR) / "GRAPHICS" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// state.range(0): 1 the AdLib driver and tune of the demo game, 2 the
// Roland's. Each iteration plays the music of a whole show, as the show
// calls the driver: a stop, the tune loaded, a start, a tick for each of
// the show's ticks with the PC's clock moving a tick each time, and the
// final stop. Nobody listens, as in a headless show, so what is measured
// is the driver's code and the devices' ports.
void BM_DemoDriverShow(benchmark::State& state) {
  bool adlib = state.range(0) == 1;
  std::vector<uint8_t> image = ReadGameFile(adlib ? "ADLIB.BIN" : "ROLAND.BIN");
  std::vector<uint8_t> tune = ReadGameFile(adlib ? "ATUNE6.DAT" : "RTUNE6.DAT");
  if (image.empty() || tune.empty()) return state.SkipWithError("no driver or tune; is the demo game built?");
  image.resize(std::min<size_t>(image.size(), intro::kDriverImageRoom));
  tune.resize(std::min<size_t>(tune.size(), intro::kTuneRoom));
  host::HeadlessHost host;
  pc::Pc pc{host};
  pc::SoundHardware sound(pc, pc::SoundSettings{});
  auto program = std::make_unique<intro::Program>(pc);
  intro::Program& p = *program;
  pc.cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes});
  std::copy(image.begin(), image.end(), p.DriverSegment().begin() + intro::kDriverImageOffset);
  p.sound.MusicEnabled = 1;

  uint64_t start = pc.cpu().instructions();
  for (auto _ : state) {
    intro::DriverStop(p);
    std::copy(tune.begin(), tune.end(), p.DriverSegment().begin() + intro::kTuneOffset);
    intro::DriverStart(p);
    for (int tick = 0; tick < static_cast<int>(kShowTicks); ++tick) {
      intro::DriverTick(p);
      host.WaitForInterrupt(pc);
    }
    intro::DriverStop(p);
  }
  if (p.sound.DriverFailed) state.SkipWithError("the driver failed");
  auto shows = static_cast<double>(state.iterations());
  auto instructions = static_cast<double>(pc.cpu().instructions() - start);
  state.counters["instructions"] = instructions / shows;
  CountInstructions(state, instructions);
  state.counters["x_real_time"] = benchmark::Counter(shows * kShowTicks * kTickSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoDriverShow)->ArgName("card")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

class DiscardingSink : public pc::AudioSink {
 public:
  void Samples(std::span<const int16_t>) override {}
};

// Standard error is shut while the stopped driver says why, tick after tick.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    if (std::FILE* null = std::fopen("/dev/null", "w")) {
      dup2(fileno(null), STDERR_FILENO);
      std::fclose(null);
    }
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// state.range(0): the flood, as the hostile driver's tune names it. Each
// tick runs into the tick budget and stops the driver (the benchmark lets
// it in again for the next tick), or spends nearly all of it and returns:
// G, X and Y, General MIDI resets, GS resets and the two in turn to the
// MPU-401. The PC's clock moves a tick each time, so that the sound
// hardware, listening, renders every tick as the show does.
void BM_BudgetSpentEveryTick(benchmark::State& state) {
  host::HeadlessHost host;
  pc::Pc pc{host};
  auto program = std::make_unique<intro::Program>(pc);
  intro::Program& p = *program;
  pc::SoundSettings settings;
  settings.midi_synth = host::FluidSynthFactory();
  pc::SoundHardware sound(pc, settings);
  DiscardingSink sink;
  sound.AddSink(sink);
  pc.cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes});
  std::span<const uint8_t> image = bench_drivers::hostile();
  std::copy(image.begin(), image.end(), p.DriverSegment().begin() + intro::kDriverImageOffset);
  p.DriverSegment()[intro::kTuneOffset] = static_cast<uint8_t>(state.range(0));
  p.sound.MusicEnabled = 1;
  intro::DriverStart(p);

  QuietStandardError quiet;
  uint64_t start = pc.cpu().spent();
  for (auto _ : state) {
    p.sound.DriverFailed = false;
    intro::DriverTick(p);
    host.WaitForInterrupt(pc);
  }
  auto calls = static_cast<double>(state.iterations());
  state.counters["spent"] = static_cast<double>(pc.cpu().spent() - start) / calls;
  state.counters["tick_share_pct"] =
      benchmark::Counter(calls * kTickSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["show_s"] =
      benchmark::Counter(calls / kShowTicks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BudgetSpentEveryTick)
    ->ArgName("flood")
    ->Arg('L')
    ->Arg('R')
    ->Arg('O')
    ->Arg('M')
    ->Arg('P')
    ->Arg('A')
    ->Arg('T')
    ->Arg('S')
    ->Arg('Q')
    ->Arg('G')
    ->Arg('X')
    ->Arg('Y');

}  // namespace

BENCHMARK_MAIN();
