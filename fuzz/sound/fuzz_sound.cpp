// Arbitrary bytes as a music driver image and a tune, played the way the
// show plays them: the first two bytes give the image's length
// (little-endian), the image follows, the rest is the tune. Both are
// written as files into a game directory with an AdLib "SOUND.CON";
// LoadSoundDriver and StartMusic read them, and a few frames let the timer
// interrupt tick the driver. Nothing may crash or hang, and no byte of the
// virtual PC outside what a driver may write may change.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "intro/display/display.h"
#include "intro/frame/program.h"
#include "intro/sound/sound.h"
#include "pc/cpu.h"
#include "shared/soundconfig/sound_cards.h"

namespace {

// Smaller than the show's budgets, so that an input runs in milliseconds.
constexpr uint64_t kFuzzStartBudget = 200'000;
constexpr uint64_t kFuzzTickBudget = 20'000;
constexpr int kFrames = 6;

// The game directory, made once per process and removed at its end.
struct GameDirectory {
  GameDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-sound-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    std::filesystem::create_directory(path / "GRAPHICS");
    Write("SOUND.CON", std::span<const uint8_t>(kAdLib));
  }
  ~GameDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  void Write(const std::string& name, std::span<const uint8_t> bytes) const {
    std::ofstream out(path / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
  }
  static constexpr uint8_t kAdLib[2] = {1, 0};
  std::filesystem::path path;
};

// Whether memory is as it was, but where x86 code may write and in the
// BIOS tick count that the timer raises.
bool UnchangedOutsideTheWritableAreas(const uint8_t* before, const uint8_t* after) {
  std::vector<pc::WritableArea> skipped(pc::kWritableAreas.begin(), pc::kWritableAreas.end());
  skipped.push_back({(uint32_t{pc::kBiosDataSegment} << 4) + pc::kBdaTimerCount, 4});
  std::sort(skipped.begin(), skipped.end(), [](auto a, auto b) { return a.linear < b.linear; });
  uint32_t from = 0;
  for (const pc::WritableArea& area : skipped) {
    if (std::memcmp(before + from, after + from, area.linear - from) != 0) return false;
    from = area.linear + area.bytes;
  }
  return std::memcmp(before + from, after + from, pc::kMemoryBytes - from) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const GameDirectory game;
  if (size < 2) return 0;
  size_t image_length = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  game.Write("GRAPHICS/ADLIB.BIN", std::span(data + 2, image_length));
  game.Write("GRAPHICS/ATUNE6.DAT", std::span(data + 2 + image_length, size - 2 - image_length));

  host::HeadlessHost host;
  auto machine = std::make_unique<pc::Pc>(host);
  auto program = std::make_unique<intro::Program>(*machine);
  intro::Program& p = *program;
  machine->dos().SetCurrentDirectory(game.path);
  p.sound.DriverStartBudget = kFuzzStartBudget;
  p.sound.DriverTickBudget = kFuzzTickBudget;
  const pc::FarPtr stack{pc::kProgramStackSegment, pc::kProgramStackBytes};

  // The entry routine's steps up to the scene script, then a few frames.
  machine->cpu().SetStack(stack);
  intro::InstallDivideGuard(p);
  machine->bios().SetVideoMode(pc::kMode320x200x256);
  intro::HookTimer(p);
  std::vector<uint8_t> before(machine->memory().data(), machine->memory().data() + pc::kMemoryBytes);
  try {
    intro::LoadSoundDriver(p);
    intro::StartMusic(p);
    for (int frame = 0; frame < kFrames; ++frame) intro::PresentFrame(p);
    intro::DriverStop(p);
  } catch (const pc::Terminated&) {
    // Only a missing file ends the program, and every file is there.
    std::abort();
  }

  if (!(machine->cpu().stack() == stack) || machine->cpu().running()) std::abort();
  if (p.sound.DriverFailed && p.sound.MusicEnabled != 0) std::abort();
  if (machine->GetVector(pc::kTimerVector) != p.display.TimerTickAddress) std::abort();
  if (!UnchangedOutsideTheWritableAreas(before.data(), machine->memory().data())) std::abort();
  return 0;
}
