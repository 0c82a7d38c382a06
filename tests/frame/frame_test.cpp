/*
 * Checks how the program starts, ends and loads files, above all what it hands back to the machine
 * on each way out. Machine.Run plays the program through to its exit code, while other tests call
 * LoadFile directly, where a missing file prints a message and throws pc::Terminated.
 * RecordingHost keeps the printed text and the video modes in order. Vectors is taken before
 * anything is hooked, so that the interrupt handlers can be compared afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "intro/frame/frame.h"
#include "intro/frame/program.h"
#include "tests/support/machine.h"

namespace {

struct RecordingHost : host::HeadlessHost {
  std::string printed;
  std::vector<uint8_t> modes;
  void OnPrint(std::string_view text) override { printed += text; }
  void OnVideoMode(pc::Pc&, uint8_t mode) override { modes.push_back(mode); }
};

using Machine = testing_support::Machine<RecordingHost>;

// The handlers that were in force before the program ran.
struct Vectors {
  explicit Vectors(pc::Pc& pc) : timer(pc.GetVector(pc::kTimerVector)), divide(pc.GetVector(pc::kDivideFaultVector)) {}
  pc::FarPtr timer;
  pc::FarPtr divide;
};

void WriteSoundCon(const testing_support::TempDir& dir) { dir.Write("SOUND.CON", std::vector<uint8_t>{0, 0}); }

// One glyph, one pixel: the smallest font the program accepts.
const std::vector<uint8_t> kTinyFont = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x80, 0};

TEST(MissingFile, FontOrItsDirectoryEndsBeforeTheTimerIsTaken) {
  for (bool with_directory : {false, true}) {
    SCOPED_TRACE(with_directory ? "GRAPHICS without the font" : "no GRAPHICS directory");
    Machine m;
    // Writing another file creates GRAPHICS without the font; both cases must give the same
    // message.
    if (with_directory) m.dir.Write("GRAPHICS/OTHER.BIN", "x");
    Vectors before(*m.pc);

    EXPECT_EQ(m.Run(), 1);
    EXPECT_EQ(m.host.printed, "Error - File 'GRAPHICS\\VELFAL1.BIN' not found!\r\n");
    // The graphics mode is set before the font is looked for, so the error path has to switch back
    // to text.
    EXPECT_EQ(m.host.modes, (std::vector<uint8_t>{pc::kMode320x200x256, pc::kModeText80x25}));
    EXPECT_EQ(m.pc->GetVector(pc::kTimerVector), before.timer);
    EXPECT_EQ(m.pc->GetVector(pc::kDivideFaultVector), before.divide);
    EXPECT_FALSE(m.program->frame.TimerHooked);
    EXPECT_EQ(m.pc->dos().open_files(), 0);
  }
}

TEST(MissingFile, AfterTheTimerHookGivesTheTimerBack) {
  Machine m;
  Vectors before(*m.pc);
  intro::InstallDivideGuard(*m.program);
  intro::HookTimer(*m.program);
  // Confirms that both handlers really were replaced; otherwise the comparison with the old
  // vectors at the end would prove nothing.
  EXPECT_EQ(m.pc->GetVector(pc::kTimerVector), m.program->display.TimerTickAddress);
  EXPECT_EQ(m.pc->GetVector(pc::kDivideFaultVector), m.program->frame.DivideFaultAddress);

  std::array<uint8_t, 16> target{};
  // Caught by hand rather than with EXPECT_THROW because the exit code inside the exception is
  // checked too.
  try {
    intro::LoadFile(*m.program, "GRAPHICS\\PIC3.LBM", target);
    FAIL() << "LoadFile returned for a missing file";
  } catch (const pc::Terminated& end) {
    EXPECT_EQ(end.code(), 1);
  }
  EXPECT_EQ(m.host.printed, "Error - File 'GRAPHICS\\PIC3.LBM' not found!\r\n");
  EXPECT_EQ(m.pc->GetVector(pc::kTimerVector), before.timer);
  EXPECT_EQ(m.pc->GetVector(pc::kDivideFaultVector), before.divide);
}

TEST(MissingFile, LongNameIsCutToTheMessageRoom) {
  Machine m;
  // Of the 300 characters 200 are printed, and the rest of the message still follows the cut name.
  std::string name(300, 'A');
  std::array<uint8_t, 1> target{};
  EXPECT_THROW(intro::LoadFile(*m.program, name, target), pc::Terminated);
  EXPECT_EQ(m.host.printed, "Error - File '" + std::string(200, 'A') + "' not found!\r\n");
}

TEST(NormalEnd, GivesEverythingBackAndKeepsTheGraphicsMode) {
  Machine m;
  m.dir.Write("GRAPHICS/VELFAL1.BIN", kTinyFont);
  WriteSoundCon(m.dir);
  Vectors before(*m.pc);
  // The program runs on a stack of its own, so the caller's must be in force again after Run.
  pc::FarPtr caller_stack = m.pc->cpu().stack();

  EXPECT_EQ(m.Run(), 0);
  EXPECT_EQ(m.host.printed, "");
  // A single entry means that no text mode was set on the way out, unlike on the error path.
  EXPECT_EQ(m.host.modes, std::vector<uint8_t>{pc::kMode320x200x256});
  EXPECT_EQ(m.pc->bios().video_mode(), pc::kMode320x200x256);
  EXPECT_EQ(m.pc->GetVector(pc::kTimerVector), before.timer);
  EXPECT_EQ(m.pc->GetVector(pc::kDivideFaultVector), before.divide);
  EXPECT_EQ(m.pc->cpu().stack(), caller_stack);
  EXPECT_EQ(m.pc->dos().open_files(), 0);
}

TEST(LoadFile, CountsAndRoom) {
  struct Case {
    size_t file_bytes;
    size_t room;
    uint16_t expected;
  };
  // The count is returned in 16 bits, so 65535 is the largest room it can report in full. A file
  // size of 70000 cut to 16 bits would give 4464, which the last two cases would expose.
  const Case cases[] = {
      {0, 16, 0},        // empty: the target stays as it was
      {5, 16, 5},
      {16, 16, 16},
      {17, 16, 16},      // larger than its room: the first room-many bytes
      {70000, 65535, 65535},
      {70000, 64000, 64000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file_bytes << " bytes into " << c.room);
    Machine m;
    std::vector<uint8_t> bytes(c.file_bytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    m.dir.Write("DATA.BIN", bytes);
    // Eight extra bytes of EEh lie behind the room handed to LoadFile, so a write past its end
    // shows up.
    std::vector<uint8_t> target(c.room + 8, 0xEE);
    uint16_t count = intro::LoadFile(*m.program, "DATA.BIN", std::span(target.data(), c.room));
    EXPECT_EQ(count, c.expected);
    for (size_t i = 0; i < target.size(); ++i) {
      // Bytes beyond the count must still be EEh, both in the unused part of the room and behind
      // it; with an empty file that is the whole target.
      uint8_t want = i < count ? bytes[i] : 0xEE;
      ASSERT_EQ(target[i], want) << "at " << i;
    }
    EXPECT_EQ(m.pc->dos().open_files(), 0);
  }
}

}  // namespace
