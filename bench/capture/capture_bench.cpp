// The whole demo show headless with each capture. The GIF runs in process;
// bench/frame/show_bench gives the same show without, so that the capture's
// own cost shows. The MP4 is timed as a user makes it, the intro program
// with --record, next to the plain headless show in the same run; its
// decoded frames are then compared with the show's own, and the run ends
// with one line of both times, the multiple of real time, the size and the
// colour error.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/frame/demo_show.h"
#include "host/common/gif_capture.h"
#include "host/common/mp4_capture.h"
#include "pc/vga.h"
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
  double off_percent = -1;  // flat pixels more than 3 steps off
  int worst = 0;            // the worst step of a flat pixel
};

// The show's frames, one per tick as the film has them.
struct ShowFrames : host::FrameSink {
  struct Picture {
    std::array<uint8_t, 64000> video;
    std::array<uint8_t, 768> dac;
  };
  std::vector<Picture> pictures;
  void Frame(pc::Pc&, const pc::FrameRecord& frame) override {
    Picture& picture = pictures.emplace_back();
    std::copy_n(frame.video.begin(), picture.video.size(), picture.video.begin());
    picture.dac = *frame.dac;
  }
  void End(pc::Pc&, int) override {}
};

// Decodes the film and compares each frame with the show's, nearest-scaled,
// at the pixels a whole picture pixel away from any other colour (ringing
// next to an edge is not counted; the sharpness test sees to edges).
void CompareColours(const std::filesystem::path& film, Mp4Times& times) {
  ShowFrames show;
  if (bench_support::PlayDemoShow(&show) < 0) return;
  pid_t child = -1;
  int output = testing_support::SpawnReading(
      {"ffmpeg", "-v", "error", "-i", film.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"}, child);
  if (output < 0) return;
  constexpr size_t kW = host::kMp4Width, kH = host::kMp4Height;
  std::vector<uint8_t> decoded(kW * kH * 3);
  std::array<uint8_t, 768> colours{};
  uint64_t flat = 0, off = 0;
  size_t frame = 0;
  auto read_frame = [&] {
    size_t got = 0;
    for (ssize_t n; got < decoded.size() && (n = read(output, &decoded[got], decoded.size() - got)) > 0;) {
      got += static_cast<size_t>(n);
    }
    return got == decoded.size();
  };
  for (; frame < show.pictures.size() && read_frame(); ++frame) {
    const ShowFrames::Picture& source = show.pictures[frame];
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = pc::WidenDacComponent(source.dac[i]);
    auto index = [&](size_t x, size_t y) { return source.video[y * 320 + x]; };
    for (size_t y = 0; y < kH; ++y) {
      size_t sy = (2 * y + 1) * 200 / (2 * kH);
      for (size_t x = 0; x < kW; ++x) {
        size_t sx = x * 320 / kW;
        const uint8_t* want = &colours[size_t{index(sx, sy)} * 3];
        bool is_flat = true;
        for (size_t ny = sy == 0 ? 0 : sy - 1; is_flat && ny <= std::min<size_t>(sy + 1, 199); ++ny) {
          for (size_t nx = sx == 0 ? 0 : sx - 1; is_flat && nx <= std::min<size_t>(sx + 1, 319); ++nx) {
            is_flat = std::equal(want, want + 3, &colours[size_t{index(nx, ny)} * 3]);
          }
        }
        if (!is_flat) continue;
        int step = 0;
        for (size_t c = 0; c < 3; ++c) step = std::max(step, std::abs(decoded[(y * kW + x) * 3 + c] - want[c]));
        ++flat;
        off += step > 3 ? 1 : 0;
        times.worst = std::max(times.worst, step);
      }
    }
  }
  close(output);
  waitpid(child, nullptr, 0);
  if (frame == show.pictures.size() && flat > 0) times.off_percent = 100.0 * static_cast<double>(off) / flat;
}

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
  CompareColours(path, times);
  std::filesystem::remove(path);
  std::filesystem::remove(log);
  state.counters["mp4_MB"] = static_cast<double>(times.bytes) / 1e6;
  state.counters["x_real_time"] = times.show * times.runs / times.mp4;
  state.counters["off_by_4_percent"] = times.off_percent;
  state.counters["worst_step"] = times.worst;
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
    std::printf("mp4 colours: %.3f %% of flat pixels more than 3 steps off, worst %d\n", times.off_percent,
                times.worst);
  }
  return 0;
}
