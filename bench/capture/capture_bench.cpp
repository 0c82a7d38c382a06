// The whole demo show headless with each capture. The GIF runs in process;
// bench/frame/show_bench gives the same show without, so that the capture's
// own cost shows. The MP4 is timed as a user makes it, the intro program
// with --record, next to the plain headless show in the same run, and the
// run ends with one line of both times and the multiple of real time.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/frame/demo_show.h"
#include "host/common/gif_capture.h"
#include "tests/support/spawn.h"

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

// Runs the intro program headless with `extra` options, standard error
// closed to a terminal (so no progress line); its wall-clock seconds, or a
// negative number when it failed.
double RunIntro(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {INTRO_PROGRAM, "--headless", "--game", GAME_DIR};
  args.insert(args.end(), extra.begin(), extra.end());
  auto start = std::chrono::steady_clock::now();
  int code = testing_support::Spawn({}, std::move(args), "", "/dev/null");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return code == 0 ? seconds : -1;
}

// Lines of a frame log before its "end" line: the frames of the show.
int64_t FramesLogged(const std::filesystem::path& log) {
  std::ifstream in(log);
  int64_t frames = 0;
  for (std::string line; std::getline(in, line) && line.rfind("end", 0) != 0;) ++frames;
  return frames;
}

struct Mp4Times {
  double show = 0;  // seconds of the show
  double mp4 = 0;
  double headless = 0;
  int runs = 0;
  uintmax_t bytes = 0;
};

void WholeShowAsMp4(benchmark::State& state, Mp4Times& times) {
  std::filesystem::path stem = std::filesystem::temp_directory_path() / ("intro-bench-" + std::to_string(getpid()));
  std::filesystem::path path = stem.string() + ".mp4";
  std::filesystem::path log = stem.string() + ".log";
  for (auto _ : state) {
    double headless = RunIntro({"--frame-log", log.string()});
    double mp4 = RunIntro({"--record", path.string()});
    if (headless < 0 || mp4 < 0) return state.SkipWithError("intro failed; is ffmpeg installed and the game built?");
    state.SetIterationTime(mp4);
    times.mp4 += mp4;
    times.headless += headless;
    ++times.runs;
  }
  times.bytes = std::filesystem::file_size(path);
  times.show = static_cast<double>(FramesLogged(log)) / pc::kTickHz;
  std::filesystem::remove(path);
  std::filesystem::remove(log);
  state.counters["mp4_MB"] = static_cast<double>(times.bytes) / 1e6;
  state.counters["x_real_time"] = times.show * times.runs / times.mp4;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Mp4Times times;
  benchmark::RegisterBenchmark("BM_WholeShowAsMp4", WholeShowAsMp4, std::ref(times))
      ->Unit(benchmark::kSecond)
      ->UseManualTime()
      ->Iterations(2);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (times.runs > 0) {
    double mp4 = times.mp4 / times.runs;
    std::printf("mp4 capture: %.2f s, headless show: %.2f s, real-time multiple: %.1f (show %.1f s), file: %.1f MB\n",
                mp4, times.headless / times.runs, times.show / mp4, times.show, static_cast<double>(times.bytes) / 1e6);
  }
  return 0;
}
