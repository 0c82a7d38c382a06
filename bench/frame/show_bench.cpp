// The whole demo show headless without capture: every frame's restore,
// ticker, presentation and fade, the picture loads and the music's ticks.
#include "bench/frame/demo_show.h"

namespace {

void BM_WholeShow(benchmark::State& state) {
  int64_t frames = 0;
  for (auto _ : state) {
    frames = bench_support::PlayDemoShow();
    if (frames < 0) return state.SkipWithError("the show did not end normally; is the demo game built?");
  }
  bench_support::CountShow(state, frames);
}
BENCHMARK(BM_WholeShow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
