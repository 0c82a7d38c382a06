// The whole demo show headless with GIF capture; bench/frame/show_bench
// gives the same show without, so that the capture's own cost shows.
#include <unistd.h>

#include <filesystem>

#include "bench/frame/demo_show.h"
#include "host/common/gif_capture.h"

namespace {

void BM_WholeShowWithGif(benchmark::State& state) {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("intro-bench-" + std::to_string(getpid()) + ".gif");
  int64_t frames = 0;
  for (auto _ : state) {
    host::GifCapture gif;
    std::string error;
    if (!gif.Open(path.string(), {}, error)) return state.SkipWithError(error.c_str());
    frames = bench_support::PlayDemoShow(&gif);
    if (frames < 0 || !gif.Close(error)) return state.SkipWithError("the show or its GIF did not finish");
  }
  state.counters["gif_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
  bench_support::CountShow(state, frames);
}
BENCHMARK(BM_WholeShowWithGif)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
