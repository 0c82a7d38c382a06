// The cost of one DriverTick into a driver of a few hundred instructions,
// per call and as a share of the 54.9 ms timer tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <span>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "pc/cpu.h"

namespace bench_drivers {
std::span<const uint8_t> busy_driver();
}

namespace {

constexpr double kTickSeconds = 1.0 / pc::kTickHz;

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
  state.counters["instructions"] = static_cast<double>(pc.cpu().instructions() - start) / calls;
  // Rate counters inverted: elapsed time over the value given.
  state.counters["us_per_call"] = benchmark::Counter(calls * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["tick_share_pct"] =
      benchmark::Counter(calls * kTickSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DriverTick)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
