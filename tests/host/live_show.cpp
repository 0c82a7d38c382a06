// A small show for the host tests and the real-time measurement: two scenes
// of flat colour, each faded in, held until a key or a frame count, faded
// out, played by the program's own timer hook and presentation code on the
// live or the headless host. With --tone a test tone goes to the sound
// output, a tick's samples at each tick, as the sound devices hand theirs.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/common/frame_log.h"
#include "host/headless/headless_host.h"
#include "host/sdl/sdl_host.h"
#include "intro/frame/program.h"
#include "intro/frame/run.h"
#include "pc/audio_sink.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/pc.h"

namespace {

struct ShowSettings {
  int hold = 100;
  int fade = 10;
  bool tone = false;
};

// Entries 1..6 of the palette: red, blue, white, green, yellow, grey.
constexpr uint8_t kColours[][3] = {{0, 0, 0},  {63, 0, 0},  {0, 0, 63},  {63, 63, 63},
                                   {0, 63, 0}, {63, 63, 0}, {32, 32, 32}};

void DrawScene(intro::Program& p, int scene) {
  uint8_t left = scene == 0 ? 1 : 4;
  uint8_t right = scene == 0 ? 2 : 5;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) p.BackBuffer[y * 320 + x] = y < 20 ? 3 : x < 160 ? left : right;
  }
  auto palette = p.PicturePalette();
  std::fill(palette.begin(), palette.end(), 0);
  for (int i = 0; i < 7; ++i) std::copy_n(kColours[i], 3, palette.begin() + 3 * i);
  intro::KeepPicture(p);
}

// One frame: the clean picture, a marker that moves down the right edge (so
// that every frame writes something), the presentation.
void Step(intro::Program& p, int frame) {
  intro::RestorePicture(p);
  int y = frame % 200;
  for (int x = 316; x < 320; ++x) p.BackBuffer[y * 320 + x] = 6;
  intro::PresentFrame(p);
}

void Fade(intro::Program& p, int steps, bool in, int& frame) {
  auto palette = p.PicturePalette();
  for (int step = 0; step <= steps; ++step) {
    int level = in ? step : steps - step;
    for (size_t i = 0; i < p.CurrentPalette.size(); ++i) p.CurrentPalette[i] = uint8_t(palette[i] * level / steps);
    Step(p, frame++);
  }
}

[[noreturn]] void PlayShow(intro::Program& p, const ShowSettings& settings) {
  p.frame.SavedStack = p.pc.cpu().stack();
  intro::InstallDivideGuard(p);
  p.pc.bios().SetVideoMode(pc::kMode320x200x256);
  intro::HookTimer(p);
  intro::UploadPalette(p);
  int frame = 0;
  for (int scene = 0; scene < 2; ++scene) {
    DrawScene(p, scene);
    Fade(p, settings.fade, true, frame);
    for (int held = 0;; ++held) {
      Step(p, frame++);
      if (held + 1 >= settings.hold) break;
      if (p.pc.bios().CheckKey()) {
        p.pc.bios().ReadKey();
        break;
      }
    }
    Fade(p, settings.fade, false, frame);
  }
  intro::ExitProgram(p);
}

// A 440 Hz tone, each tick's share of 44100 Hz with the remainder carried.
class ToneSource {
 public:
  explicit ToneSource(pc::AudioSink& sink) : sink_(sink) {}
  void Tick() {
    carry_ += uint64_t{pc::kAudioRate} * pc::kPitClocksPerTick;
    size_t frames = carry_ / pc::kPitHz;
    carry_ %= pc::kPitHz;
    for (size_t i = 0; i < frames; ++i) {
      auto v = static_cast<int16_t>(std::lround(3000.0 * std::sin(phase_)));
      phase_ += 2 * M_PI * 440.0 / pc::kAudioRate;
      if (phase_ > 2 * M_PI) phase_ -= 2 * M_PI;
      buffer_[2 * i] = buffer_[2 * i + 1] = v;
    }
    sink_.Samples(std::span<const int16_t>(buffer_.data(), 2 * frames));
  }

 private:
  pc::AudioSink& sink_;
  uint64_t carry_ = 0;
  double phase_ = 0;
  std::array<int16_t, 2 * 4096> buffer_{};
};

}  // namespace

int main(int argc, char** argv) {
  ShowSettings show;
  host::SdlHostSettings live;
  std::string frame_log;
  std::string keys;
  bool headless = false;
  if (const char* renderer = std::getenv("INTRO_RENDERER")) {
    live.renderer = host::RendererNamed(renderer).value_or(host::RendererChoice::kAuto);
  }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--whole") {
      live.whole_multiples_only = true;
    } else if (arg == "--tone") {
      show.tone = true;
    } else if (arg == "--hold") {
      show.hold = std::atoi(value.c_str()), ++i;
    } else if (arg == "--scale") {
      live.scale = std::atoi(value.c_str()), ++i;
    } else if (arg == "--frame-log") {
      frame_log = value, ++i;
    } else if (arg == "--keys") {
      keys = value, ++i;
    } else if (arg == "--renderer") {
      live.renderer = host::RendererNamed(value).value_or(host::RendererChoice::kAuto);
      ++i;
    } else if (arg == "--timing-log") {
      live.timing_log = value, ++i;
    } else {
      std::fprintf(stderr, "live_show: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  std::unique_ptr<host::FrameLog> log;
  if (!frame_log.empty()) {
    log = std::make_unique<host::FrameLog>();
    std::string error;
    if (!log->Open(frame_log, -1, error)) {
      std::fprintf(stderr, "live_show: %s\n", error.c_str());
      return 2;
    }
  }

  if (headless) {
    host::HeadlessHost host;
    if (!keys.empty()) host.keys().Parse(keys);
    if (log) host.AddSink(*log);
    auto machine = std::make_unique<pc::Pc>(host);
    auto program = std::make_unique<intro::Program>(*machine);
    try {
      PlayShow(*program, show);
    } catch (const pc::Terminated& end) {
      return end.code();
    }
  }

  host::SdlHost host(live);
  host.CatchEndSignals();
  if (!keys.empty()) host.keys().Parse(keys);
  if (log) host.AddSink(*log);
  std::string error;
  if (!host.Open(error)) {
    std::fprintf(stderr, "live_show: no display (%s)\n", error.c_str());
    return 1;
  }
  auto machine = std::make_unique<pc::Pc>(host);
  auto program = std::make_unique<intro::Program>(*machine);
  host.SetEndHandler([&program] { intro::ExitProgram(*program); });
  ToneSource tone(host.audio());
  if (show.tone) {
    // The tone's tick runs first, then the BIOS's, as a device's would.
    pc::FarPtr bios = machine->GetVector(pc::kTimerVector);
    machine->SetVector(pc::kTimerVector, machine->RegisterHostHandler([&](pc::InterruptContext&) {
      tone.Tick();
      machine->CallInterruptHandler(bios);
    }));
  }
  int code = 0;
  try {
    PlayShow(*program, show);
  } catch (const pc::Terminated& end) {
    code = end.code();
  }
  host.Close();
  log.reset();
  if (int signal = host.ReleaseEndSignals()) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return code;
}
