// intro: picks a host for the virtual PC and starts the entry routine on it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "host/headless/frame_log.h"
#include "host/headless/gif_capture.h"
#include "host/headless/mp4_capture.h"
#include "host/headless/headless_host.h"
#include "host/headless/wav_writer.h"
#include "intro/frame/frame.h"
#include "intro/frame/program.h"
#include "intro/frame/run.h"
#include "intro/options.h"
#include "pc/pc.h"
#include "pc/sound_hardware.h"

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
  // The extra parentheses keep this from being parsed as a function declaration. The whole file is
  // read before its size is judged, so a wrong size leaves the program's bank untouched.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != program.HeadlineBank.size()) {
    std::fprintf(stderr, "intro: headline bank '%s' has %zu bytes, not %zu\n", path.c_str(), bytes.size(),
                 program.HeadlineBank.size());
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), program.HeadlineBank.begin());
  return true;
}

// What both hosts share: the key schedule, the frame log, the sound cards
// with their outputs, the program and its run.
template <typename Host>
class Session {
 public:
  Session(Host& host, const intro::Options& options) : host_(host), options_(options) {}

  // Everything before the machine starts; returns an exit code on failure.
  std::optional<int> Prepare() {
    if (!options_.keys.empty() && !host_.keys().Parse(options_.keys)) {
      std::fprintf(stderr, "intro: --keys takes frame numbers separated by commas, such as 5,200,200\n");
      return 2;
    }
    if (!options_.frame_log.empty()) {
      log_file_.reset(std::fopen(options_.frame_log.c_str(), "w"));
      if (!log_file_) {
        std::fprintf(stderr, "intro: cannot write frame log '%s'\n", options_.frame_log.c_str());
        return 2;
      }
      log_ = std::make_unique<host::FrameLog>(log_file_.get());
      host_.AddSink(*log_);
    }
    return std::nullopt;
  }

  // Builds the machine, its sound cards (feeding `audio` if given) and the program.
  std::optional<int> Build(pc::AudioSink* audio) {
    // The machine comes first because the sound hardware and the program are both built on a
    // reference to it.
    machine_ = std::make_unique<pc::Pc>(host_);
    // INTRO_OPL=mame picks the lighter OPL emulator.
    pc::SoundSettings sound_settings;
    sound_settings.opl = pc::OplEmulatorFromEnvironment();
    sound_settings.soundfont = options_.soundfont;
    sound_ = std::make_unique<pc::SoundHardware>(*machine_, sound_settings);
    if (audio) sound_->AddSink(*audio);
    if (!options_.wav.empty()) {
      std::string wav_error;
      // The file takes its rate from the sound hardware, so it can only be opened once that
      // exists.
      if (!wav_.Open(options_.wav, sound_->rate(), wav_error)) {
        std::fprintf(stderr, "intro: %s\n", wav_error.c_str());
        return 2;
      }
      sound_->AddSink(wav_);
    }
    // A replacement bank is copied over the program's own after construction and before Run, so
    // the show starts with the new headlines.
    program_ = std::make_unique<intro::Program>(*machine_);
    if (!options_.headlines.empty() && !LoadHeadlineBank(options_.headlines, *program_)) return 2;
    return std::nullopt;
  }

  int Run() {
    int code = intro::RunProgram(*program_);
    // A capture that fails to close turns a successful run into exit code 1, but a code the show
    // itself returned is kept.
    if (!options_.wav.empty() && !wav_.Close()) {
      std::fprintf(stderr, "intro: writing '%s' failed\n", options_.wav.c_str());
      if (code == 0) code = 1;
    }
    log_file_.reset();
    return code;
  }

  pc::Pc& machine() { return *machine_; }
  intro::Program& program() { return *program_; }

 private:
  Host& host_;
  // Held by reference, like the host, so both must outlive the session.
  const intro::Options& options_;
  // Members are destroyed from the last one up: the program goes before the sound hardware and the
  // machine it was built on, and this file closes after the log that writes through it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_file_{nullptr, &std::fclose};
  std::unique_ptr<host::FrameLog> log_;
  host::WavWriter wav_;
  std::unique_ptr<pc::Pc> machine_;
  std::unique_ptr<pc::SoundHardware> sound_;
  std::unique_ptr<intro::Program> program_;
};

int RunHeadless(const intro::Options& options) {
  host::HeadlessHost host;
  Session session(host, options);
  if (auto failed = session.Prepare()) return *failed;
  // The capture is chosen by the file name's ending; the MP4 takes the sound too.
  host::GifCapture gif;
  host::Mp4Capture mp4;
  pc::AudioSink* audio = nullptr;
  const std::string& record = options.record;
  auto ends_with = [&](std::string_view ending) {
    // Compares from the back and lowers only the file name's characters, so the ending passed in
    // must be lower case: SHOW.GIF matches .gif. The size test keeps the comparison from running
    // off the front of a name shorter than the ending.
    return record.size() >= ending.size() &&
           std::equal(ending.rbegin(), ending.rend(), record.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  if (!record.empty()) {
    // Preset for a name with neither ending: no Open is called then, started stays false and this
    // text is what gets printed.
    std::string capture_error = "--record takes a file name ending in .gif or .mp4";
    bool started = false;
    // The ending is tested first, so Open creates a file only for a matching name, and the sink is
    // added only once Open has succeeded.
    if (ends_with(".gif") && (started = gif.Open(record, capture_error))) host.AddSink(gif);
    // The sound hardware does not exist yet, so the rate comes from default settings. Build starts
    // from the same defaults and leaves the rate alone; if it ever sets one, this must follow.
    if (ends_with(".mp4") && (started = mp4.Open(record, pc::SoundSettings{}.rate, capture_error))) {
      host.AddSink(mp4);
      audio = &mp4;
    }
    if (!started) {
      std::fprintf(stderr, "intro: %s\n", capture_error.c_str());
      return 2;
    }
  }
  // Comes after the capture is opened, because an MP4 must be handed over here as the audio sink
  // to receive sound.
  if (auto failed = session.Build(audio)) return *failed;
  int code = session.Run();
  std::string capture_error;
  // A failed start has already returned, so a name that does not end in .gif belongs to the MP4
  // capture.
  if (!record.empty() && !(ends_with(".gif") ? gif.Close(capture_error) : mp4.Close(capture_error))) {
    std::fprintf(stderr, "intro: %s\n", capture_error.c_str());
    if (code == 0) code = 1;
  }
  return code;
}

#ifdef INTRO_HAVE_SDL
int RunLive(const intro::Options& options) {
  if (!options.record.empty() || !options.wav.empty()) {
    std::fprintf(stderr, "intro: --record and --wav capture the show headless; add --headless\n");
    return 2;
  }
  host::SdlHostSettings settings;
  settings.fullscreen = options.fullscreen;
  settings.scale = options.scale;
  // Only the exact word turns this on; unset keeps the default in the settings.
  if (const char* scaling = std::getenv("INTRO_SCALING")) settings.whole_multiples_only = std::string(scaling) == "whole";
  // Any value other than the two names tested selects the automatic choice.
  if (const char* r = std::getenv("INTRO_RENDERER")) settings.renderer = std::string(r) == "software" ? host::RendererChoice::kSoftware : std::string(r) == "gpu" ? host::RendererChoice::kGpu : host::RendererChoice::kAuto;
  if (const char* timing = std::getenv("INTRO_TIMING_LOG")) settings.timing_log = timing;
  host::SdlHost host(settings);
  Session session(host, options);
  if (auto failed = session.Prepare()) return *failed;
  std::string error;
  // Opening the window before Build means that a run without a display ends before any machine is
  // made.
  if (!host.Open(error)) {
    std::fprintf(stderr, "intro: no display to open a window on (%s); try: intro --headless --record show.gif\n",
                 error.c_str());
    return 1;
  }
  if (auto failed = session.Build(&host.audio())) return *failed;
  // Needs the machine, which exists only after Build.
  host.Attach(session.machine());
  // A closed window or a signal ends the show through the normal exit.
  host.SetEndHandler([&session] {
    // ExitProgram does not return, so the driver has to be stopped before it. Both calls use the
    // program, which is why the handler is set only after Build.
    intro::DriverStop(session.program());
    intro::ExitProgram(session.program());
  });
  int code = session.Run();
  host.Close();
  // Ended by Ctrl+C or SIGTERM: end as that signal ends a process.
  if (int signal = host.end_signal()) {
    // With the default action restored, raise ends the process on the spot and no destructors run.
    // The host is therefore closed first, and Run has already closed the frame log. The parent
    // process sees a death by signal instead of an exit code.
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
  // Help and version are answered before any host is created; help wins when both are given.
  if (options->help) {
    std::fputs(intro::kUsage, stdout);
    return 0;
  }
  if (options->version) {
    std::printf("intro %s\n", INTRO_VERSION);
    return 0;
  }
  // Tested ahead of the window branch, so headless runs work in builds with and without SDL.
  if (options->headless) return RunHeadless(*options);
#ifdef INTRO_HAVE_SDL
  return RunLive(*options);
#else
  std::fprintf(stderr, "intro: this build has no window; try: intro --headless --record show.gif\n");
  return 1;
#endif
}
