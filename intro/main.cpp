// intro: picks a host for the virtual PC and starts the entry routine on it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "host/headless/frame_log.h"
#include "host/headless/gif_capture.h"
#include "host/headless/mp4_capture.h"
#include "host/headless/headless_host.h"
#include "host/headless/wav_writer.h"
#include "intro/frame/program.h"
#include "intro/frame/run.h"
#include "intro/options.h"
#include "pc/pc.h"
#include "pc/sound_hardware.h"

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
  auto machine = std::make_unique<pc::Pc>(host);
  // The sound cards; INTRO_OPL=mame picks the lighter OPL emulator.
  pc::SoundSettings sound_settings;
  sound_settings.opl = pc::OplEmulatorFromEnvironment();
  sound_settings.soundfont = options.soundfont;
  auto sound = std::make_unique<pc::SoundHardware>(*machine, sound_settings);
  host::WavWriter wav;
  if (!options.wav.empty()) {
    std::string wav_error;
    if (!wav.Open(options.wav, sound->rate(), wav_error)) {
      std::fprintf(stderr, "intro: %s\n", wav_error.c_str());
      return 2;
    }
    sound->AddSink(wav);
  }
  // The capture is chosen by the file name's ending.
  host::GifCapture gif;
  host::Mp4Capture mp4;
  const std::string& record = options.record;
  auto ends_with = [&](std::string_view ending) {
    return record.size() >= ending.size() &&
           std::equal(ending.rbegin(), ending.rend(), record.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  if (!record.empty()) {
    std::string capture_error = "--record takes a file name ending in .gif or .mp4";
    bool started = false;
    if (ends_with(".gif") && (started = gif.Open(record, capture_error))) host.AddSink(gif);
    if (ends_with(".mp4") && (started = mp4.Open(record, sound->rate(), capture_error))) {
      host.AddSink(mp4);
      sound->AddSink(mp4);
    }
    if (!started) {
      std::fprintf(stderr, "intro: %s\n", capture_error.c_str());
      return 2;
    }
  }
  auto program = std::make_unique<intro::Program>(*machine);
  if (!options.headlines.empty() && !LoadHeadlineBank(options.headlines, *program)) return 2;
  int code = intro::RunProgram(*program);
  if (!options.wav.empty() && !wav.Close()) {
    std::fprintf(stderr, "intro: writing '%s' failed\n", options.wav.c_str());
    if (code == 0) code = 1;
  }
  std::string capture_error;
  if (!record.empty() && !(ends_with(".gif") ? gif.Close(capture_error) : mp4.Close(capture_error))) {
    std::fprintf(stderr, "intro: %s\n", capture_error.c_str());
    if (code == 0) code = 1;
  }
  return code;
}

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
  std::fprintf(stderr, "intro: no window host is built yet; run it with --headless (and --record show.gif)\n");
  return 1;
}
