// The frame work of the show in the headless host against a plain loop that
// copies and compares the same 64000 bytes: a frame of the hold (a picture
// held while the ticker scrolls over it), a frame of a fade, and a frame
// after something outside the frame steps wrote BackBuffer, which does the
// whole screen.
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/ratio.h"
#include "host/headless/headless_host.h"
#include "intro/display/display.h"
#include "intro/display/fade.h"
#include "intro/frame/program.h"
#include "intro/frame/scenes.h"
#include "intro/picture/picture.h"
#include "intro/text/ticker.h"
#include "pc/bios.h"
#include "pc/pc.h"

namespace {

struct Show {
  Show() : pc(std::make_unique<pc::Pc>(host)), program(std::make_unique<intro::Program>(*pc)) {
    intro::Program& p = *program;
    pc->dos().SetCurrentDirectory(INTRO_GAME_DIR);
    pc->bios().SetVideoMode(pc::kMode320x200x256);
    intro::PrepareFont(p);
    intro::HookTimer(p);
    intro::ClearTicker(p);
    intro::LoadPicture(p, "GRAPHICS\\PIC1.LBM");
    intro::DecodePicture(p);
    intro::KeepPicture(p);
    intro::MakeGreyPalette(p);
    StartFade(p.fade.GreyPalette, p.PicturePalette());
    p.ticker.HeadlineCursor = intro::SceneTable[0].HeadlineCursor;
    p.ticker.HeadlineEnd = intro::SceneTable[0].HeadlineEnd;
    // A full window of headlines first, as in the middle of a scene.
    for (int frame = 0; frame < 400; ++frame) Frame();
  }
  void StartFade(std::span<const uint8_t> source, std::span<const uint8_t> target) {
    program->fade.FadeStepCount = intro::kGreyToColourSteps;
    program->fade.FadeSource = source;
    program->fade.FadeTarget = target;
    intro::StartFade(*program);
  }
  // Keeps headlines coming as the holds of the show do: a scene's range,
  // and the next scene's once the last headline has run the hold's frames.
  void KeepRangeOpen() {
    intro::TickerState& ticker = program->ticker;
    if (ticker.HeadlineCursor != ticker.HeadlineEnd || ticker.HeadlineFrames < intro::kHoldFrames) return;
    scene = (scene + 1) % intro::SceneTable.size();
    ticker.HeadlineCursor = intro::SceneTable[scene].HeadlineCursor;
    ticker.HeadlineEnd = intro::SceneTable[scene].HeadlineEnd;
  }
  void Frame() {
    KeepRangeOpen();
    intro::FrameStep(*program);
  }
  // A fade from grey to colour and back, over and over.
  void FadeFrame() {
    KeepRangeOpen();
    intro::FrameStep(*program, intro::kWithFadeStep);
    if (program->fade.FadeStepIndex == program->fade.FadeStepCount) {
      bool to_colour = program->fade.FadeTarget.data() == program->PicturePalette().data();
      if (to_colour) {
        StartFade(program->PicturePalette(), program->fade.GreyPalette);
      } else {
        StartFade(program->fade.GreyPalette, program->PicturePalette());
      }
    }
  }

  host::HeadlessHost host;
  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<intro::Program> program;
  size_t scene = 0;
};

void BM_HoldFrame(benchmark::State& state) {
  Show show;
  for (auto _ : state) show.Frame();
}
BENCHMARK(BM_HoldFrame);

void BM_FadeFrame(benchmark::State& state) {
  Show show;
  for (auto _ : state) show.FadeFrame();
}
BENCHMARK(BM_FadeFrame);

// A byte of BackBuffer written from outside, as a test or a host may: the
// frame steps no longer know what it holds and do the whole screen.
void BM_FrameAfterOutsideWrite(benchmark::State& state) {
  Show show;
  for (auto _ : state) {
    show.program->BackBuffer[0] = show.program->BackBuffer[0];
    show.Frame();
  }
}
BENCHMARK(BM_FrameAfterOutsideWrite);

void BM_PlainCopyAndCompare(benchmark::State& state) {
  // One block, so that the three buffers lie the same way to each other in every build.
  std::vector<uint8_t> bytes(3 * intro::kPixelBytes);
  uint8_t* source = bytes.data();
  uint8_t* target = source + intro::kPixelBytes;
  uint8_t* shadow = target + intro::kPixelBytes;
  for (size_t i = 0; i < intro::kPixelBytes; ++i) source[i] = static_cast<uint8_t>(i * 31 / 7);
  for (auto _ : state) {
    std::memcpy(target, source, intro::kPixelBytes);
    uint32_t differ = 0;
    for (size_t i = 0; i < intro::kPixelBytes; i += 2) {
      uint16_t a, b;
      std::memcpy(&a, target + i, 2);
      std::memcpy(&b, shadow + i, 2);
      differ += a != b;
    }
    benchmark::DoNotOptimize(differ);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainCopyAndCompare);

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunWithRatios(
      argc, argv,
      {{"BM_HoldFrame", "BM_PlainCopyAndCompare", "a frame of the hold vs plain copy and compare"},
       {"BM_FadeFrame", "BM_PlainCopyAndCompare", "a frame of a fade vs plain copy and compare"},
       {"BM_FrameAfterOutsideWrite", "BM_PlainCopyAndCompare",
        "a frame after an outside write vs plain copy and compare"}});
}
