// Our two drivers played on the virtual PC as intro calls them, and the
// tune compiler's limits.
#include <gtest/gtest.h>

#include <string>

#include "host/fluidsynth/fluid_synth.h"
#include "pc/mpu401.h"
#include "tests/sound_hardware/signal.h"
#include "tests/support/registers.h"
#include "tests/support/sound_cards.h"
#include "tools/driver_rig/driver_rig.h"
#include "tools/tune/score.h"

namespace {

using driver_rig::DriverRig;
using sound_hardware_test::Peak;

// Holds no trailing slash of its own to rely on: each use joins the file name with "/".
const std::string kGraphics = GAME_GRAPHICS;

// The demo game's files of a card of the table.
std::vector<uint8_t> GameFile(std::string_view dos_name) {
  // The table's DOS name is cut to its base name, so whatever directory it carries is replaced by
  // kGraphics.
  return driver_rig::ReadFile(kGraphics + "/" + testing_support::BaseName(dos_name));
}

// Goes through the card table, so a new music card is checked without a change here. SCOPED_TRACE
// adds the card's keyword to a failure.
TEST(Drivers, ImagesAndTunesFitTheirRoom) {
  for (const soundconfig::SoundCard& card : testing_support::MusicCards()) {
    SCOPED_TRACE(card.keyword);
    std::vector<uint8_t> image = GameFile(card.driver_image);
    std::vector<uint8_t> tune = GameFile(card.tune);
    EXPECT_GT(image.size(), 0x5Au);
    EXPECT_LE(image.size(), driver_rig::kImageRoom);
    EXPECT_GT(tune.size(), 4u);
    EXPECT_LE(tune.size(), driver_rig::kTuneRoom);
  }
}

// Ticks and a stop before the start leave the card silent; the start makes
// it play; after the stop it is silent again within a few ticks.
TEST(Drivers, SilentUntilStartedAndAgainAfterStop) {
  // Checked before the loop so that a machine with no SoundFont stops with this hint, not later at
  // a peak that gives no reason.
  ASSERT_FALSE(host::FindSoundFont("").empty())
      << "no General MIDI SoundFont: scripts/deps installs timgm6mb-soundfont";
  for (const soundconfig::SoundCard& card : testing_support::MusicCards()) {
    SCOPED_TRACE(card.keyword);
    // Each card gets its own PC and capture, so neither sound nor driver state carries over from
    // the card before.
    DriverRig rig;
    rig.Load(GameFile(card.driver_image), GameFile(card.tune));
    // A reference to the growing capture, not a copy: every tick appends to it. Places in it are
    // therefore kept as frame numbers, which stay valid when the vector moves its storage.
    std::vector<int16_t>& out = rig.capture.samples;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(rig.Tick(), pc::CpuResult::kReturned);
    ASSERT_EQ(rig.Call(driver_rig::kStopEntry), pc::CpuResult::kReturned);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(rig.Tick(), pc::CpuResult::kReturned);
    // The capture holds two samples for each stereo frame, so half its size is the frame count
    // that Peak takes. Silence has to be exact here.
    EXPECT_EQ(Peak(out, 0, out.size() / 2), 0) << "before DriverStart";

    // The first frame after the silent part; the next peak is searched from here on.
    size_t started = out.size() / 2;
    ASSERT_EQ(rig.Call(driver_rig::kStartEntry), pc::CpuResult::kReturned);
    // About 11 seconds of PC time at some 18 ticks a second, so a quiet opening of a tune does not
    // decide the result.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(rig.Tick(), pc::CpuResult::kReturned);
    EXPECT_GT(Peak(out, started, out.size() / 2), 3000) << "playing";

    ASSERT_EQ(rig.Call(driver_rig::kStopEntry), pc::CpuResult::kReturned);
    // The synthesizer's reverb dies away within about a second.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(rig.Tick(), pc::CpuResult::kReturned);
    // The 20 ticks before this mark, a little over a second, are not measured. Only the 20 after
    // it have to be quiet.
    size_t settled = out.size() / 2;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(rig.Tick(), pc::CpuResult::kReturned);
    // A bound and not zero, since a trace of the reverb may remain: 64 of 32768 is about -54 dBFS.
    EXPECT_LT(Peak(out, settled, out.size() / 2), 64) << "after DriverStop";
  }
}

// The entries give the caller back every register and the flags.
TEST(Drivers, EntriesKeepTheCallersRegisters) {
  DriverRig rig;
  rig.Load(driver_rig::ReadFile(kGraphics + "/ADLIB.BIN"), driver_rig::ReadFile(kGraphics + "/ATUNE6.DAT"));
  pc::CpuRegisters before;
  // Every register gets a value of its own, so an entry that restores two of them in the wrong
  // order is noticed as well as one that loses a value.
  before.eax = 0x1111;
  before.ebx = 0x2222;
  before.ecx = 0x3333;
  before.edx = 0x4444;
  before.esi = 0x5555;
  before.edi = 0x6666;
  before.ebp = 0x7777;
  before.ds = 0x1234;
  before.es = 0x4321;
  before.flags = 0x0246;
  // Stop comes first, before any start, and the tick entry runs after the start, so it is called
  // while the tune plays. Calling it through Call lets no timer tick pass.
  for (uint16_t entry : {driver_rig::kStopEntry, driver_rig::kStartEntry, driver_rig::kTickEntry}) {
    // Set again for each entry, so that a register changed by one call cannot count against the
    // next.
    rig.pc.cpu().SetRegisters(before);
    ASSERT_EQ(rig.Call(entry), pc::CpuResult::kReturned);
    pc::CpuRegisters after = rig.pc.cpu().registers();
    testing_support::ExpectRegistersKept(after, before, 0xFFFF);
    // 0x0FD5 selects the carry, parity, auxiliary, zero, sign, trap, interrupt, direction and
    // overflow flags. The other bits are reserved on the 8086 and are not compared.
    EXPECT_EQ(after.flags & 0x0FD5, before.flags & 0x0FD5);
  }
}

constexpr const char* kScoreHead =
    "tempo 2\n"
    "instrument lead gm 56 adlib 21 21 1A 00 71 81 27 17 00 00 0C\n"
    "voice mel lead adlib 0 midi 0\n";

TEST(TuneCompiler, RejectsAScoreThatDoesNotFit) {
  // 400 different phrases of 16 notes each: far more than a tune's room.
  std::string text = kScoreHead;
  // Collects the phrase names for the one play line, which is added after all phrases.
  std::string order = "play";
  for (int p = 0; p < 400; ++p) {
    text += "phrase p" + std::to_string(p) + "\nmel:";
    // The octave cycles through 3 to 6: phrase p0 begins c3 c4 c5 c6, phrase p1 begins c4 c5 c6
    // c3.
    for (int n = 0; n < 16; ++n) text += " c" + std::to_string(3 + (p + n) % 4) + "/16";
    text += "\nend\n";
    order += " p" + std::to_string(p);
  }
  text += order + "\n";
  tune::Score score;
  std::string error;
  // The score must parse, since the size is the compilers' limit and not the parser's; without a
  // parsed score the checks below would mean nothing.
  ASSERT_TRUE(tune::ParseScore(text, score, error)) << error;
  std::vector<uint8_t> out;
  EXPECT_FALSE(tune::CompileAdlib(score, out, error));
  EXPECT_NE(error.find("more than the 17891 bytes a tune has room for"), std::string::npos) << error;
  EXPECT_FALSE(tune::CompileRoland(score, out, error));
  EXPECT_NE(error.find("Roland tune takes"), std::string::npos) << error;
}

TEST(TuneCompiler, NamesTheLineOfAMistake) {
  struct Case {
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {"phrase a\nmel: c4/4 d4/4\nend\nphrase b\nmel: c4/4\nbass: c3/4\nend\n", "line 9: no voice named 'bass'"},
      {"phrase a\nmel: c4/3\nend\nplay a\n", "line 5: 'c4/3' has no valid duration"},
      {"phrase a\nmel: c4+e4/4\nend\nplay a\n", "line 5: voice 'mel' plays 1 notes at once, not 2"},
      {"phrase a\nmel: h4/4\nend\nplay a\n", "line 5: 'h4' is not a note"},
      {"phrase a\nmel: c4/4\nend\n", "line 6: the score has no 'play' line"},
  };
  for (const Case& c : cases) {
    tune::Score score;
    std::string error;
    EXPECT_FALSE(tune::ParseScore(kScoreHead + c.body, score, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(TuneCompiler, VoicesOfAPhraseMustLastAlike) {
  std::string text =
      std::string(kScoreHead) + "voice low lead adlib 1 midi 1\nphrase a\nmel: c4/4 d4/4\nlow: c3/4\nend\nplay a\n";
  tune::Score score;
  std::string error;
  EXPECT_FALSE(tune::ParseScore(text, score, error));
  EXPECT_EQ(error, "line 8: in phrase 'a' voice 'low' lasts 4 sixteenths, not 8");
}

}  // namespace
