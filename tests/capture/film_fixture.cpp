// Makes the film the browser test plays: the demo show's first frames as the
// MP4 capture writes them, and the show's own frames at the numbers asked
// for, as 320x200 8-bit RGB (the DAC's colours widened), to compare with.
//   film_fixture GAME_DIR OUT_DIR FRAMES N...
// writes OUT_DIR/show.mp4 of the first FRAMES frames (none for 0) and
// OUT_DIR/N.rgb; the page's film check takes the frames alone.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "host/capture/mp4_capture.h"
#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "intro/frame/run.h"
#include "pc/pc.h"
#include "pc/sound_hardware.h"
#include "pc/vga.h"

namespace {

class Fixture : public host::FrameSink {
 public:
  Fixture(host::Mp4Capture& film, uint32_t frames, std::set<uint32_t> wanted, std::string out)
      : film_(film), frames_(frames), wanted_(std::move(wanted)), out_(std::move(out)) {}

  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override {
    if (frame.index < frames_) film_.Frame(pc, frame);
    if (!wanted_.count(frame.index)) return;
    std::ofstream rgb(out_ + "/" + std::to_string(frame.index) + ".rgb", std::ios::binary);
    for (uint8_t index : frame.video) {
      for (size_t c = 0; c < 3; ++c) rgb.put(static_cast<char>(pc::WidenDacComponent((*frame.dac)[index * 3 + c])));
    }
  }
  void End(pc::Pc& pc, int code) override {
    if (frames_ > 0) film_.End(pc, code);
  }

 private:
  host::Mp4Capture& film_;
  uint32_t frames_;
  std::set<uint32_t> wanted_;
  std::string out_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: film_fixture GAME_DIR OUT_DIR FRAMES N...\n");
    return 2;
  }
  std::string out = argv[2];
  std::set<uint32_t> wanted;
  for (int i = 4; i < argc; ++i) wanted.insert(static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)));
  auto frames = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  host::Mp4Capture film;
  std::string error;
  if (frames > 0 && !film.Open(out + "/show.mp4", host::CaptureSettings{0}, error)) {
    std::fprintf(stderr, "film_fixture: %s\n", error.c_str());
    return 1;
  }
  Fixture fixture(film, frames, wanted, out);
  host::HeadlessHost host;
  host.AddSink(fixture);
  auto machine = std::make_unique<pc::Pc>(host);
  machine->dos().SetCurrentDirectory(argv[1]);
  pc::SoundHardware sound(*machine, pc::SoundSettings{});
  auto program = std::make_unique<intro::Program>(*machine);
  int code = intro::RunProgram(*program);
  if (frames > 0 && !film.Close(error)) {
    std::fprintf(stderr, "film_fixture: %s\n", error.c_str());
    return 1;
  }
  return code;
}
