// Arbitrary bytes as a music driver image and a tune: the first two bytes
// give the image's length (little-endian), the image follows, the rest is
// the tune. Both are cut at their room as LoadFile cuts them. Start, ticks
// and stop run under a small budget; nothing may crash, hang or reach
// outside the virtual PC.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "pc/cpu.h"

namespace {

constexpr uint64_t kFuzzBudget = 20'000;
constexpr int kTicks = 6;

void Place(std::span<uint8_t> target, std::span<const uint8_t> bytes) {
  std::copy_n(bytes.begin(), std::min(bytes.size(), target.size()), target.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t image_length = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  std::span<const uint8_t> image(data + 2, image_length);
  std::span<const uint8_t> tune(data + 2 + image_length, size - 2 - image_length);

  host::HeadlessHost host;
  auto machine = std::make_unique<pc::Pc>(host);
  auto program = std::make_unique<intro::Program>(*machine);
  intro::Program& p = *program;
  const pc::FarPtr stack{pc::kProgramStackSegment, pc::kProgramStackBytes};
  machine->cpu().SetStack(stack);
  intro::InstallDivideGuard(p);
  intro::HookTimer(p);
  p.sound.DriverTickBudget = p.sound.DriverStartBudget = kFuzzBudget;
  p.sound.SoundDevice = intro::kSoundAdLib;

  // LoadSoundDriver and StartMusic without the files.
  Place(p.DriverSegment().subspan(intro::kDriverImageOffset, intro::kDriverImageRoom), image);
  p.sound.MusicEnabled = 1;
  intro::DriverStop(p);
  Place(p.DriverSegment().subspan(intro::kTuneOffset, intro::kTuneRoom), tune);
  intro::DriverStart(p);
  // Ticks enter TimerTick as the interrupt does, whatever the driver did to
  // the vector table.
  for (int tick = 0; tick < kTicks; ++tick) machine->CallInterruptHandler(p.display.TimerTickAddress);
  intro::DriverStop(p);

  if (!(machine->cpu().stack() == stack) || machine->cpu().running()) std::abort();
  if (p.sound.DriverFailed && p.sound.MusicEnabled != 0) std::abort();
  return 0;
}
