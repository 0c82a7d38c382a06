// One frame's presentation in the headless host against a plain loop that
// copies and compares the same 64000 bytes.
#include <cstring>
#include <memory>

#include "bench/support/ratio.h"
#include "host/headless/headless_host.h"
#include "intro/display/display.h"
#include "intro/frame/program.h"
#include "pc/pc.h"

namespace {

struct Show {
  Show() : pc(std::make_unique<pc::Pc>(host)), program(std::make_unique<intro::Program>(*pc)) {
    intro::HookTimer(*program);
    // A picture with a scrolling column: most words stay, some change each frame.
    for (size_t i = 0; i < intro::kPixelBytes; ++i) program->PictureStore[i] = static_cast<uint8_t>(i * 31 / 7);
  }
  host::HeadlessHost host;
  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<intro::Program> program;
};

void BM_PresentAndRestore(benchmark::State& state) {
  Show show;
  intro::Program& p = *show.program;
  uint32_t frame = 0;
  for (auto _ : state) {
    intro::RestorePicture(p);
    // A few pixels per row change, as under a scrolling text column.
    for (uint32_t y = 0; y < 200; y += 3) p.BackBuffer[y * 320 + 100 + (frame + y) % 120] = 254;
    intro::PresentFrame(p);
    ++frame;
  }
}
BENCHMARK(BM_PresentAndRestore);

void BM_PlainCopyAndCompare(benchmark::State& state) {
  std::unique_ptr<uint8_t[]> source(new uint8_t[64000]);
  std::unique_ptr<uint8_t[]> target(new uint8_t[64000]);
  std::unique_ptr<uint8_t[]> shadow(new uint8_t[64000]);
  for (size_t i = 0; i < 64000; ++i) source[i] = static_cast<uint8_t>(i * 31 / 7);
  std::memset(shadow.get(), 0, 64000);
  for (auto _ : state) {
    std::memcpy(target.get(), source.get(), 64000);
    uint32_t differ = 0;
    for (size_t i = 0; i < 64000; i += 2) {
      uint16_t a, b;
      std::memcpy(&a, target.get() + i, 2);
      std::memcpy(&b, shadow.get() + i, 2);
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
      {{"BM_PresentAndRestore", "BM_PlainCopyAndCompare", "PresentFrame + RestorePicture vs plain copy and compare"}});
}
