// Each capture of the whole demo show, made as a user makes it: the intro
// program with --record, next to the plain headless show in the same run.
// For each it counts the time, the processor time of intro and every
// program it started (ffmpeg), the multiple of real time and the size; the
// MP4 also pinned to two processors (taskset -c 0,1). The films' decoded
// frames are compared with the show's own: the MP4 at the centres of flat
// picture pixels (median, 95th percentile and worst step of a colour
// component), the MKV exactly. The run ends with one line for each capture.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/frame/demo_show.h"
#include "host/capture/film_frame.h"
#include "host/capture/mp4_capture.h"
#include "host/process/child_process.h"
#include "pc/vga.h"

namespace {

struct Run {
  explicit Run(std::string n, std::vector<std::string> p = {}) : name(std::move(n)), prefix(std::move(p)) {}
  std::string name;
  std::vector<std::string> prefix;  // such as taskset
  double seconds = 0;
  double cpu_seconds = 0;
  uintmax_t bytes = 0;
  std::string colours;  // what the colour comparison found
  bool ok = false;
};

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the intro program headless with `extra` options, its standard error
// not a terminal (so no progress line).
bool RunIntro(Run& run, const std::vector<std::string>& extra) {
  std::vector<std::string> args = run.prefix;
  args.insert(args.end(), {INTRO_PROGRAM, "--headless", "--game", GAME_DIR});
  args.insert(args.end(), extra.begin(), extra.end());
  double cpu = ChildrenCpuSeconds();
  auto start = std::chrono::steady_clock::now();
  host::ChildOptions options;
  options.args = std::move(args);
  options.error = host::ChildStream::Null();
  host::ChildProcess child;
  std::string error;
  std::optional<host::ChildStatus> status;
  if (child.Start(options, error)) status = child.Wait();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_seconds = ChildrenCpuSeconds() - cpu;
  run.ok = status && status->ok();
  return run.ok;
}

// The show's frames, one per tick as the films have them.
struct ShowFrames : host::FrameSink {
  std::vector<host::FilmPicture> pictures;
  void Frame(pc::Pc&, const pc::FrameRecord& frame) override {
    host::FilmPicture& picture = pictures.emplace_back();
    std::copy_n(frame.video.begin(), picture.video.size(), picture.video.begin());
    picture.dac = *frame.dac;
  }
  void End(pc::Pc&, int) override {}
};

// Reads the film's frames, decoded by ffmpeg as 8-bit RGB at `width` x
// `height`, one at a time into `frame`.
class Decoder {
 public:
  Decoder(const std::filesystem::path& film, size_t width, size_t height) : frame(width * height * 3) {
    host::ChildOptions options;
    options.args = {
        "ffmpeg",           "-v", "error", "-i",       film.string(), "-map",  "0:v",   "-fps_mode", "passthrough",
        "-enc_time_base:v", "-1", "-f",    "rawvideo", "-pix_fmt",    "rgb24", "pipe:1"};
    options.output = host::ChildStream::Pipe();
    std::string error;
    if (child_.Start(options, error)) output_ = child_.output();
  }
  bool Next() {
    size_t got = 0;
    for (ssize_t n; output_ >= 0 && got < frame.size() && (n = read(output_, &frame[got], frame.size() - got)) > 0;) {
      got += static_cast<size_t>(n);
    }
    return got == frame.size();
  }
  std::vector<uint8_t> frame;

 private:
  host::ChildProcess child_;
  int output_ = -1;
};

std::array<uint8_t, 768> Widened(const std::array<uint8_t, 768>& dac) {
  std::array<uint8_t, 768> colours{};
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = pc::WidenDacComponent(dac[i]);
  return colours;
}

// The MP4 against the show at the centre of every picture pixel whose eight
// neighbours have its colour (next to an edge 4:2:0 mixes colours; the
// sharpness test sees to edges).
std::string CompareMp4(const std::filesystem::path& film, const ShowFrames& show) {
  constexpr size_t kW = host::kFilmWidth, kH = host::kFilmHeight;
  Decoder decoder(film, kW, kH);
  std::array<uint64_t, 256> steps{};
  size_t frames = 0;
  for (; frames < show.pictures.size() && decoder.Next(); ++frames) {
    const host::FilmPicture& source = show.pictures[frames];
    std::array<uint8_t, 768> colours = Widened(source.dac);
    auto colour = [&](size_t x, size_t y) { return &colours[size_t{source.video[y * 320 + x]} * 3]; };
    for (size_t y = 0; y < 200; ++y) {
      for (size_t x = 0; x < 320; ++x) {
        const uint8_t* want = colour(x, y);
        bool flat = true;
        for (size_t ny = y ? y - 1 : 0; flat && ny <= std::min<size_t>(y + 1, 199); ++ny) {
          for (size_t nx = x ? x - 1 : 0; flat && nx <= std::min<size_t>(x + 1, 319); ++nx) {
            flat = std::equal(want, want + 3, colour(nx, ny));
          }
        }
        if (!flat) continue;
        size_t fx = (2 * x + 1) * kW / 640, fy = (2 * y + 1) * kH / 400;
        const uint8_t* got = &decoder.frame[(fy * kW + fx) * 3];
        int step = 0;
        for (size_t c = 0; c < 3; ++c) step = std::max(step, std::abs(int{got[c]} - int{want[c]}));
        ++steps[static_cast<size_t>(step)];
      }
    }
  }
  if (frames != show.pictures.size()) return "only " + std::to_string(frames) + " frames decoded";
  uint64_t total = 0;
  for (uint64_t n : steps) total += n;
  auto percentile = [&](double p) {
    uint64_t seen = 0;
    for (size_t s = 0; s < steps.size(); ++s) {
      seen += steps[s];
      if (static_cast<double>(seen) > p * static_cast<double>(total)) return static_cast<int>(s);
    }
    return 255;
  };
  int worst = 0;
  for (size_t s = 0; s < steps.size(); ++s) worst = steps[s] ? static_cast<int>(s) : worst;
  return "colours at flat picture-pixel centres: median " + std::to_string(percentile(0.5)) + ", 95th percentile " +
         std::to_string(percentile(0.95)) + ", worst " + std::to_string(worst) + " (" + std::to_string(total) +
         " pixels)";
}

// The MKV against the show: every frame exactly.
std::string CompareMkv(const std::filesystem::path& film, const ShowFrames& show) {
  Decoder decoder(film, 320, 200);
  size_t frames = 0, different = 0;
  for (; frames < show.pictures.size() && decoder.Next(); ++frames) {
    const host::FilmPicture& source = show.pictures[frames];
    std::array<uint8_t, 768> colours = Widened(source.dac);
    for (size_t i = 0; i < 64000; ++i) {
      if (!std::equal(&colours[size_t{source.video[i]} * 3], &colours[size_t{source.video[i]} * 3 + 3],
                      &decoder.frame[i * 3])) {
        ++different;
        break;
      }
    }
  }
  bool more = decoder.Next();
  return std::to_string(frames) + (more ? "+" : "") + " frames, " + std::to_string(different) +
         " not exactly the show's";
}

struct Bench {
  double show_seconds = 0;  // of the show
  double headless_seconds = 0;
  double sound_seconds = 0;  // the headless show making its sound (a WAV)
  std::vector<Run> runs;
};

void RunAll(benchmark::State& state, Bench& bench) {
  std::filesystem::path stem = std::filesystem::temp_directory_path() / ("intro-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(stem);
  ShowFrames show;
  for (auto _ : state) {
    Run headless("headless");
    std::filesystem::path log = stem / "show.log";
    if (!RunIntro(headless, {"--frame-log", log.string()})) return state.SkipWithError("the headless show failed");
    bench.headless_seconds = headless.seconds;
    int64_t frames = 0;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line) && line.rfind("end", 0) != 0;) ++frames;
    bench.show_seconds = static_cast<double>(frames) / pc::kTickHz;
    if (bench_support::PlayDemoShow(&show) < 0) return state.SkipWithError("the demo show failed");

    for (const char* ending : {"mp4", "mkv", "gif", "wav", "dro"}) {
      Run run(ending);
      std::filesystem::path path = stem / ("show." + std::string(ending));
      if (RunIntro(run, {"--record", path.string()})) {
        run.bytes = std::filesystem::file_size(path);
        if (run.name == "mp4") run.colours = CompareMp4(path, show);
        if (run.name == "mkv") run.colours = CompareMkv(path, show);
        if (run.name == "wav") bench.sound_seconds = run.seconds;
      }
      std::filesystem::remove(path);
      bench.runs.push_back(run);
    }
    Run pinned("mp4 on 2 processors", {"taskset", "-c", "0,1"});
    std::filesystem::path path = stem / "pinned.mp4";
    if (RunIntro(pinned, {"--record", path.string()})) pinned.bytes = std::filesystem::file_size(path);
    bench.runs.push_back(pinned);
    state.SetIterationTime(bench.runs.front().seconds);
  }
  std::filesystem::remove_all(stem);
  for (const Run& run : bench.runs) {
    if (!run.ok) continue;
    state.counters[run.name + " s"] = run.seconds;
    state.counters[run.name + " CPU s"] = run.cpu_seconds;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  benchmark::RegisterBenchmark("BM_WholeShowCaptures", RunAll, std::ref(bench))
      ->Unit(benchmark::kSecond)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("show: %.2f s of the show; headless %.2f s, with its sound (the WAV) %.2f s, on %d processors\n",
              bench.show_seconds, bench.headless_seconds, bench.sound_seconds, host::AvailableProcessors());
  for (const Run& run : bench.runs) {
    if (!run.ok) {
      std::printf("%s: failed (is ffmpeg installed and the game built?)\n", run.name.c_str());
      continue;
    }
    std::printf("%s: %.2f s, %.1f CPU-s, %.1fx real time, %.2f MB%s%s\n", run.name.c_str(), run.seconds,
                run.cpu_seconds, bench.show_seconds / run.seconds, static_cast<double>(run.bytes) / 1e6,
                run.colours.empty() ? "" : ", ", run.colours.c_str());
  }
  return 0;
}
