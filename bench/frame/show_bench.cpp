// The whole demo show headless without capture: every frame's restore,
// ticker, presentation and fade, the picture loads and the music's ticks;
// and the same with the headlines watched, as the subtitles watch them.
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

// Takes what a subtitle capture takes: each headline's text as a reader
// writes it, and the headlines on the screen in each frame.
struct TextWatcher : intro::HeadlineWatcher {
  std::array<std::string, intro::kHeadlineOrderEntries> texts;
  intro::PlaceSet on_screen = 0;
  void HeadlineLaidOut(uint8_t place, std::span<const uint8_t> laid_out) override {
    texts[place] = intro::ReadableHeadline(laid_out);
  }
  void FramePresented(intro::PlaceSet places) override { benchmark::DoNotOptimize(on_screen = places); }
};

void BM_WholeShowWatched(benchmark::State& state) {
  int64_t frames = 0;
  for (auto _ : state) {
    TextWatcher watcher;
    frames = bench_support::PlayDemoShow(nullptr, &watcher);
    if (frames < 0) return state.SkipWithError("the show did not end normally; is the demo game built?");
  }
  bench_support::CountShow(state, frames);
}
BENCHMARK(BM_WholeShowWatched)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
