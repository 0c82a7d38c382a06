// Drivers that break the rules, in a whole show: each is stopped at the
// first call that breaks one, with one line naming that entry and the
// reason; music stays off, and the show plays to its normal end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/common/frame_log.h"
#include "intro/frame/program.h"
#include "intro/sound/sound.h"
#include "pc/cpu.h"
#include "tests/music_driver/test_drivers.h"
#include "tests/support/fixture_game.h"
#include "tests/support/machine.h"

namespace {

struct Hostile {
  char kind;  // the tune's first byte chooses the misdeed
  const char* entry;
  const char* why;
};

void PrintTo(const Hostile& h, std::ostream* out) { *out << h.kind; }

struct ShowResult {
  int code;
  std::string said;
  std::string frame_log;
  std::string driver_log;  // what the driver wrote to the log port
  uint64_t spent;
  bool music_enabled;
};

ShowResult PlayShow(const std::vector<uint8_t>& sound_con, std::span<const uint8_t> image,
                    std::span<const uint8_t> tune) {
  testing_support::Machine<> m;
  testing_support::WriteFixtureGame(m.dir);
  m.program->HeadlineBank = testing_support::EmptyHeadlineBank();
  m.dir.Write("SOUND.CON", sound_con);
  m.dir.Write("GRAPHICS/ADLIB.BIN", image);
  m.dir.Write("GRAPHICS/ATUNE6.DAT", std::vector<uint8_t>(tune.begin(), tune.end()));
  test_drivers::DriverLog driver_log(*m.pc);
  std::FILE* log_file = std::tmpfile();
  host::FrameLog frame_log(fileno(log_file));
  m.host.AddSink(frame_log);
  ::testing::internal::CaptureStderr();
  int code = m.Run();
  std::string said = ::testing::internal::GetCapturedStderr();
  std::string frames;
  std::rewind(log_file);
  for (int c; (c = std::fgetc(log_file)) != EOF;) frames.push_back(static_cast<char>(c));
  std::fclose(log_file);
  return {code, said, frames, driver_log.text, m.pc->cpu().spent(), m.program->sound.MusicEnabled != 0};
}

ShowResult PlayShow(const std::vector<uint8_t>& sound_con, std::span<const uint8_t> image, char kind) {
  std::vector<uint8_t> tune{static_cast<uint8_t>(kind)};
  return PlayShow(sound_con, image, tune);
}

// The show without music, which every driver's show must match frame for frame.
const ShowResult& SilentShow() {
  static const ShowResult silent = PlayShow({0, 0}, test_drivers::hostile(), 0);
  return silent;
}

class HostileDriver : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileDriver, IsStoppedOnceAndTheShowPlaysToItsEnd) {
  const ShowResult& silent = SilentShow();
  ASSERT_EQ(silent.code, 0);
  const Hostile& h = GetParam();
  ShowResult show = PlayShow({1, 0}, test_drivers::hostile(), h.kind);
  EXPECT_EQ(show.code, 0);
  EXPECT_EQ(show.frame_log, silent.frame_log);
  EXPECT_FALSE(show.music_enabled);
  EXPECT_EQ(std::count(show.said.begin(), show.said.end(), '\n'), 1) << show.said;
  EXPECT_NE(show.said.find(std::string("music driver's ") + h.entry + " "), std::string::npos) << show.said;
  EXPECT_NE(show.said.find(h.why), std::string::npos) << show.said;
  // One stop before the start, the failing call, nothing after it.
  EXPECT_LE(show.spent, 2 * intro::kDriverStartBudget + intro::kDriverTickBudget);
  // Nothing of a string that is refused reaches the port.
  EXPECT_EQ(show.driver_log, "");
}

constexpr const char* kForbidden = "wrote to memory outside";
constexpr const char* kBudget = "instruction budget";
constexpr const char* kFault = "raised a fault it did not handle";

INSTANTIATE_TEST_SUITE_P(
    Kinds, HostileDriver,
    ::testing::Values(Hostile{'v', "DriverStart", kForbidden}, Hostile{'z', "DriverStart", kForbidden},
                      Hostile{'c', "DriverStart", kForbidden}, Hostile{'f', "DriverStart", kForbidden},
                      Hostile{'r', "DriverStart", kBudget}, Hostile{'h', "DriverStart", kBudget},
                      Hostile{'w', "DriverStart", kForbidden}, Hostile{'R', "DriverTick", kBudget},
                      Hostile{'O', "DriverTick", kBudget}, Hostile{'M', "DriverTick", kBudget},
                      Hostile{'P', "DriverTick", kBudget}, Hostile{'A', "DriverTick", kBudget},
                      Hostile{'T', "DriverTick", kBudget}, Hostile{'I', "DriverTick", "entered the program again"},
                      // Across the end of a segment, where the CPU library
                      // once divided on the host, overflowed its text buffer
                      // or ran a REP uncharged.
                      Hostile{'a', "DriverStart", kFault}, Hostile{'e', "DriverStart", kFault},
                      Hostile{'p', "DriverStart", kFault}, Hostile{'l', "DriverStart", kBudget},
                      Hostile{'o', "DriverStart", kBudget},
                      // The library counts instructions in a register of its own.
                      Hostile{'m', "DriverStart", "executed an invalid instruction"}),
    [](const ::testing::TestParamInfo<Hostile>& info) {
      return std::string(std::islower(info.param.kind) ? "Start_" : "Tick_") + info.param.kind;
    });

struct Harmless {
  char kind;
  const char* driver_log;
};

void PrintTo(const Harmless& h, std::ostream* out) { *out << h.kind; }

class HarmlessDriver : public ::testing::TestWithParam<Harmless> {};

// Drivers that keep the rules, at the edges of what they may do: each plays
// to the end without a word, and the show is frame for frame the one
// without music, whatever the driver read or wrote at the PC's ports.
TEST_P(HarmlessDriver, PlaysToTheEndAndLeavesTheShowAsItIs) {
  const ShowResult& silent = SilentShow();
  const Harmless& h = GetParam();
  ShowResult show = PlayShow({1, 0}, test_drivers::hostile(), h.kind);
  EXPECT_EQ(show.code, 0);
  EXPECT_EQ(show.said, "");
  EXPECT_TRUE(show.music_enabled);
  EXPECT_EQ(show.frame_log, silent.frame_log);
  EXPECT_EQ(show.driver_log, h.driver_log);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HarmlessDriver,
                         ::testing::Values(Harmless{'d', ""}, Harmless{'n', "abc"}, Harmless{'x', " "},
                                           Harmless{'V', ""}, Harmless{'U', ""}),
                         [](const ::testing::TestParamInfo<Harmless>& info) {
                           return std::string(std::islower(info.param.kind) ? "Start_" : "Tick_") + info.param.kind;
                         });

// Vector 00h pointed at TimerTick (by the host: a driver cannot write it)
// and a division by zero in the tick: the tick re-enters itself.
TEST(HostileDriverReentry, DivisionRoutedToTheTimerStopsTheTickOnce) {
  testing_support::Machine<> m;
  intro::Program& p = *m.program;
  m.dir.Write("SOUND.CON", std::vector<uint8_t>{1, 0});
  m.dir.Write("GRAPHICS/ADLIB.BIN", test_drivers::hostile());
  m.dir.Write("GRAPHICS/ATUNE6.DAT", std::vector<uint8_t>{'D'});
  m.pc->cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes});
  intro::InstallDivideGuard(p);
  intro::HookTimer(p);
  m.pc->SetVector(pc::kDivideFaultVector, p.display.TimerTickAddress);
  ::testing::internal::CaptureStderr();
  intro::LoadSoundDriver(p);
  intro::StartMusic(p);
  m.pc->RaiseTimerInterrupt();
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("DriverTick entered the program again"), std::string::npos) << said;
  EXPECT_TRUE(p.sound.DriverFailed);
  EXPECT_EQ(m.pc->cpu().stack(), (pc::FarPtr{pc::kProgramStackSegment, pc::kProgramStackBytes}));
  // The inner tick set no registers of its own: BX is still the driver's.
  EXPECT_EQ(m.pc->cpu().registers().ebx & 0xFFFF, 0x1234u);
}

}  // namespace

namespace {

// What a driver could once break, broken by the host: no wait of the show
// lasts for ever, and each says once why it gave up.
TEST(BoundedWaits, TicksThatNeverArriveCostAFewTicksOnce) {
  testing_support::Machine<> m;
  intro::Program& p = *m.program;
  intro::HookTimer(p);
  // The timer vector leads straight to the BIOS: TickCount never rises.
  m.pc->SetVector(pc::kTimerVector, m.pc->bios().timer_handler());
  ::testing::internal::CaptureStderr();
  uint64_t start = m.host.Now();
  intro::WaitForTick(p);
  uint64_t first = m.host.Now() - start;
  intro::WaitForTick(p);
  uint64_t second = m.host.Now() - start - first;
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_LE(first, intro::kTickWaitLimit + pc::kPitClocksPerTick);
  EXPECT_LE(second, 2 * uint64_t{pc::kPitClocksPerTick});
  EXPECT_EQ(said, "intro: no timer tick reaches the program; the show goes on without waiting\n");
}

TEST(BoundedWaits, AStatusRegisterThatNeverChangesEndsTheRetraceWait) {
  struct Stuck : pc::PortDevice {
    uint8_t value = 0;
    uint8_t In(uint16_t) override { return value; }
    void Out(uint16_t, uint8_t) override {}
  } stuck;
  testing_support::Machine<> m;
  // A CRTC base of 3B4h: the status register at 3BAh shows whatever the stuck device says.
  m.pc->memory().Write16(pc::FarPtr{pc::kBiosDataSegment, pc::kBdaCrtcBase}, 0x3B4);
  m.pc->AttachPorts(0x3BA, 0x3BA, stuck);
  ::testing::internal::CaptureStderr();
  for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
    stuck.value = value;
    intro::WaitForRetrace(*m.program);
  }
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "intro: the display's status register shows no vertical retrace; the show goes on without waiting\n");
}

}  // namespace
