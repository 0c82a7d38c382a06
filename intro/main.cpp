// intro: picks a host for the virtual PC and starts the entry routine on it.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "host/headless/frame_log.h"
#include "host/headless/headless_host.h"
#include "intro/frame/frame.h"
#include "intro/frame/program.h"
#include "intro/frame/run.h"
#include "intro/options.h"
#include "pc/pc.h"

#ifdef INTRO_HAVE_SDL
#include <csignal>
#include <cstdlib>

#include "host/sdl/sdl_host.h"
#endif

namespace {

// Reads a replacement headline bank; it must be exactly the bank's size.
bool LoadHeadlineBank(const std::string& path, intro::Program& program) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "intro: cannot open headline bank '%s'\n", path.c_str());
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != program.HeadlineBank.size()) {
    std::fprintf(stderr, "intro: headline bank '%s' has %zu bytes, not %zu\n", path.c_str(), bytes.size(),
                 program.HeadlineBank.size());
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), program.HeadlineBank.begin());
  return true;
}

int RunHeadless(const intro::Options& options) {
  host::HeadlessHost host;
  if (!options.keys.empty() && !host.keys().Parse(options.keys)) {
    std::fprintf(stderr, "intro: --keys takes frame numbers separated by commas, such as 5,200,200\n");
    return 2;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_file(nullptr, &std::fclose);
  std::unique_ptr<host::FrameLog> log;
  if (!options.frame_log.empty()) {
    log_file.reset(std::fopen(options.frame_log.c_str(), "w"));
    if (!log_file) {
      std::fprintf(stderr, "intro: cannot write frame log '%s'\n", options.frame_log.c_str());
      return 2;
    }
    log = std::make_unique<host::FrameLog>(log_file.get());
    host.AddSink(*log);
  }
  if (!options.record.empty() || !options.wav.empty()) {
    std::fprintf(stderr, "intro: capture is not available in this build\n");
    return 2;
  }

  auto machine = std::make_unique<pc::Pc>(host);
  auto program = std::make_unique<intro::Program>(*machine);
  if (!options.headlines.empty() && !LoadHeadlineBank(options.headlines, *program)) return 2;
  return intro::RunProgram(*program);
}

#ifdef INTRO_HAVE_SDL
// The show in a window, in real time. A closed window or a signal ends it
// through the program's common exit: music stopped, timer given back.
int RunLive(const intro::Options& options) {
  if (!options.record.empty() || !options.wav.empty()) {
    std::fprintf(stderr, "intro: --record and --wav capture the show headless; add --headless\n");
    return 2;
  }
  host::SdlHostSettings settings;
  settings.fullscreen = options.fullscreen;
  settings.scale = options.scale;
  if (const char* scaling = std::getenv("INTRO_SCALING")) settings.whole_multiples_only = std::string(scaling) == "whole";
  if (const char* timing = std::getenv("INTRO_TIMING_LOG")) settings.timing_log = timing;
  host::SdlHost host(settings);
  if (!options.keys.empty() && !host.keys().Parse(options.keys)) {
    std::fprintf(stderr, "intro: --keys takes frame numbers separated by commas, such as 5,200,200\n");
    return 2;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_file(nullptr, &std::fclose);
  std::unique_ptr<host::FrameLog> log;
  if (!options.frame_log.empty()) {
    log_file.reset(std::fopen(options.frame_log.c_str(), "w"));
    if (!log_file) {
      std::fprintf(stderr, "intro: cannot write frame log '%s'\n", options.frame_log.c_str());
      return 2;
    }
    log = std::make_unique<host::FrameLog>(log_file.get());
    host.AddSink(*log);
  }
  std::string error;
  if (!host.Open(error)) {
    std::fprintf(stderr, "intro: no display to open a window on (%s); try: intro --headless --record show.gif\n",
                 error.c_str());
    return 1;
  }

  auto machine = std::make_unique<pc::Pc>(host);
  auto program = std::make_unique<intro::Program>(*machine);
  if (!options.headlines.empty() && !LoadHeadlineBank(options.headlines, *program)) return 2;
  host.Attach(*machine);
  host.SetEndHandler([&program] {
    intro::DriverStop(*program);
    intro::ExitProgram(*program);
  });
  int code = intro::RunProgram(*program);
  host.Close();
  log_file.reset();
  // Ended by Ctrl+C or SIGTERM: end as that signal ends a process.
  if (int signal = host.end_signal()) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return code;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::optional<intro::Options> options = intro::ParseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(intro::kUsage, stdout);
    return 0;
  }
  if (options->version) {
    std::printf("intro %s\n", INTRO_VERSION);
    return 0;
  }
  if (options->headless) return RunHeadless(*options);
#ifdef INTRO_HAVE_SDL
  return RunLive(*options);
#else
  std::fprintf(stderr, "intro: this build has no window; try: intro --headless --record show.gif\n");
  return 1;
#endif
}
