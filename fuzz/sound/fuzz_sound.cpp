// Arbitrary bytes as a music driver image and a tune, played the way the
// show plays them: the first two bytes give the image's length
// (little-endian, its low 13 bits), the image follows, the rest is the
// tune. Both are written as files into a game directory with an AdLib
// "SOUND.CON"; LoadSoundDriver and StartMusic read them, and a few frames
// let the timer interrupt tick the driver. With bit 15 of the length set,
// the image's first bytes are also placed across the end of the segment
// A000h (bits 13 and 14 choose how many before the end: 1, 2, 4 or 8) and
// DriverStart and DriverTick jump there, so that instructions run across a
// segment's end. Nothing may crash or hang, no byte of the virtual PC
// outside what a driver may write may change, and the frames (their times,
// their DAC bytes and video writes) are those of a run whose driver reads
// and writes no port at all.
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

#include "host/common/frame_sink.h"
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

// What the frame log and the show's clock say of a frame, but for the
// picture, which a driver may write.
struct Frame {
  uint32_t index;
  uint64_t time;
  std::vector<uint8_t> dac_bytes;
  uint32_t words_written;
  bool operator==(const Frame&) const = default;
};

class FrameRecorder : public host::FrameSink {
 public:
  explicit FrameRecorder(const pc::Host& host) : host_(host) {}
  void Frame(pc::Pc&, const pc::FrameRecord& frame) override {
    frames.push_back({frame.index, host_.Now(), {frame.dac_bytes.begin(), frame.dac_bytes.end()}, frame.words_written});
  }
  void End(pc::Pc&, int) override {}
  std::vector<::Frame> frames;

 private:
  const pc::Host& host_;
};

constexpr uint16_t kLengthBits = 0x1FFF;
constexpr uint16_t kAcrossEnd = 0x8000;
constexpr uint8_t kFarJump = 0xEA;

// Puts `code` across the end of the segment A000h, `before` bytes of it
// before the end, and sends DriverStart and DriverTick there.
void PlaceAcrossTheEnd(intro::Program& p, std::span<const uint8_t> code, uint16_t before) {
  pc::Memory& memory = p.pc.memory();
  auto start = static_cast<uint16_t>(0x10000 - before);
  for (size_t i = 0; i < code.size(); ++i) {
    memory.Write8(pc::FarPtr{pc::kVideoSegment, static_cast<uint16_t>(start + i)}, code[i]);
  }
  std::span<uint8_t> segment = p.DriverSegment();
  for (uint16_t entry : {intro::kDriverStartEntry, intro::kDriverTickEntry}) {
    segment[entry] = kFarJump;
    segment[entry + 1] = static_cast<uint8_t>(start);
    segment[entry + 2] = static_cast<uint8_t>(start >> 8);
    segment[entry + 3] = static_cast<uint8_t>(pc::kVideoSegment);
    segment[entry + 4] = static_cast<uint8_t>(pc::kVideoSegment >> 8);
  }
}

struct Outcome {
  std::vector<Frame> frames;
  bool sound;  // the checks on the PC's state held
};

// The entry routine's steps up to the scene script, then a few frames, on
// the image and tune in `game`.
Outcome Play(const GameDirectory& game, std::span<const uint8_t> across_end, uint16_t before) {
  host::HeadlessHost host;
  FrameRecorder recorder(host);
  host.AddSink(recorder);
  auto machine = std::make_unique<pc::Pc>(host);
  auto program = std::make_unique<intro::Program>(*machine);
  intro::Program& p = *program;
  machine->dos().SetCurrentDirectory(game.path);
  p.sound.DriverStartBudget = kFuzzStartBudget;
  p.sound.DriverTickBudget = kFuzzTickBudget;
  const pc::FarPtr stack{pc::kProgramStackSegment, pc::kProgramStackBytes};

  machine->cpu().SetStack(stack);
  intro::InstallDivideGuard(p);
  machine->bios().SetVideoMode(pc::kMode320x200x256);
  intro::HookTimer(p);
  std::vector<uint8_t> before_run(machine->memory().data(), machine->memory().data() + pc::kMemoryBytes);
  try {
    intro::LoadSoundDriver(p);
    if (!across_end.empty()) PlaceAcrossTheEnd(p, across_end, before);
    intro::StartMusic(p);
    for (int frame = 0; frame < kFrames; ++frame) intro::PresentFrame(p);
    intro::DriverStop(p);
    machine->vga().CloseFrame();
  } catch (const pc::Terminated&) {
    // Only a missing file ends the program, and every file is there.
    std::abort();
  }

  bool sound = machine->cpu().stack() == stack && !machine->cpu().running() &&
               !(p.sound.DriverFailed && p.sound.MusicEnabled != 0) &&
               machine->GetVector(pc::kTimerVector) == p.display.TimerTickAddress &&
               UnchangedOutsideTheWritableAreas(before_run.data(), machine->memory().data());
  return {std::move(recorder.frames), sound};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const GameDirectory game;
  // The frames with a driver that touches no port: an empty image leaves
  // the NullDriver to answer every call.
  static const std::vector<Frame> quiet = [] {
    game.Write("GRAPHICS/ADLIB.BIN", {});
    game.Write("GRAPHICS/ATUNE6.DAT", {});
    return Play(game, {}, 0).frames;
  }();
  if (size < 2) return 0;
  auto word = static_cast<uint16_t>(data[0] | data[1] << 8);
  size_t image_length = std::min<size_t>(word & kLengthBits, size - 2);
  std::span<const uint8_t> image(data + 2, image_length);
  game.Write("GRAPHICS/ADLIB.BIN", image);
  game.Write("GRAPHICS/ATUNE6.DAT", std::span(data + 2 + image_length, size - 2 - image_length));

  std::span<const uint8_t> across_end;
  if ((word & kAcrossEnd) != 0) across_end = image.first(std::min<size_t>(image.size(), 64));
  auto before = static_cast<uint16_t>(1u << ((word >> 13) & 3));
  Outcome outcome = Play(game, across_end, before);
  if (!outcome.sound || outcome.frames != quiet) std::abort();
  return 0;
}
