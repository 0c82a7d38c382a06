// The music driver's life in a run: SOUND.CON, the image and tune files,
// the order of the calls, the ticks, and drivers that go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "pc/cpu.h"
#include "shared/soundconfig/sound_cards.h"
#include "tests/music_driver/test_drivers.h"
#include "tests/support/sound_cards.h"

namespace {

using namespace intro;
using test_drivers::DriverLog;
using test_drivers::TempDir;

class RecordingHost : public host::HeadlessHost {
 public:
  void OnPrint(std::string_view text) override { printed += text; }
  std::string printed;
};

std::vector<uint8_t> Bytes(std::span<const uint8_t> span) { return {span.begin(), span.end()}; }

// The program as far as the entry routine has brought it when the sound
// starts: on its own stack, the divide guard installed, the timer hooked.
class MusicTest : public ::testing::Test {
 protected:
  MusicTest() {
    pc.dos().SetCurrentDirectory(dir.path());
    p.frame.SavedStack = pc.cpu().stack();
    pc.cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes});
    InstallDivideGuard(p);
    HookTimer(p);
  }

  void Configure(std::vector<uint8_t> sound_con) { dir.Write("SOUND.CON", sound_con); }
  void Tick() { pc.RaiseTimerInterrupt(); }
  // Runs `steps`; gives the return code when they end the program.
  std::optional<int> Run(const std::function<void()>& steps) {
    try {
      steps();
    } catch (const pc::Terminated& end) {
      return end.code();
    }
    return std::nullopt;
  }
  uint16_t DriverPlaying() {
    std::span<uint8_t> segment = p.DriverSegment();
    return static_cast<uint16_t>(segment[kDriverPlayingOffset] | segment[kDriverPlayingOffset + 1] << 8);
  }

  TempDir dir;
  RecordingHost host;
  pc::Pc pc{host};
  std::unique_ptr<Program> program = std::make_unique<Program>(pc);
  Program& p = *program;
  DriverLog log{pc};
};

class MusicCallOrder : public MusicTest, public ::testing::WithParamInterface<soundconfig::SoundCard> {};

TEST_P(MusicCallOrder, OneStopBeforeStartTicksWhilePlayingAndOneStopAtTheEnd) {
  const soundconfig::SoundCard& card = GetParam();
  // The tune's first byte, which the logging driver keeps, tells the cards apart.
  auto tune_byte = static_cast<uint8_t>('0' + card.value);
  Configure({static_cast<uint8_t>(card.value), 0});
  dir.Write(testing_support::HostPath(card.driver_image), test_drivers::logging());
  dir.Write(testing_support::HostPath(card.tune), std::vector<uint8_t>{tune_byte, 1, 2, 3});

  ASSERT_FALSE(Run([&] {
    Tick();  // before the image: the NullDriver is not even called
    LoadSoundDriver(p);
    EXPECT_EQ(p.sound.MusicEnabled, 1);
    Tick();  // the image is in, not started: it ignores the tick
    Tick();
    StartMusic(p);
    Tick();
    Tick();
    DriverStop(p);
    UnhookTimer(p);
    Tick();
  }));
  EXPECT_EQ(log.text, "ttPSsTTP");
  EXPECT_EQ(log.tune_bytes, std::vector<uint8_t>{tune_byte});
  EXPECT_EQ(p.sound.SoundDevice, card.value);
  EXPECT_FALSE(p.sound.DriverFailed);
}

INSTANTIATE_TEST_SUITE_P(Cards, MusicCallOrder, ::testing::ValuesIn(testing_support::MusicCards()),
                         [](const ::testing::TestParamInfo<soundconfig::SoundCard>& info) {
                           return std::string(info.param.keyword);
                         });

// No sound, PC speaker and values no program writes: nothing is opened but
// SOUND.CON, and the final stop reaches the NullDriver.
TEST_F(MusicTest, DevicesWithoutMusicOpenNothingAndStopTheNullDriver) {
  // No sound, the PC speaker, the first value past the card table, and two beyond.
  const auto past_the_table = static_cast<uint16_t>(soundconfig::kSoundCards.size());
  for (uint16_t value :
       {soundconfig::kNoSound, soundconfig::kPcSpeaker, past_the_table, uint16_t{0xFF}, uint16_t{0x0201}}) {
    SCOPED_TRACE(value);
    Configure({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    p.DriverSegment()[kDriverPlayingOffset] = 0xFF;  // so the NullDriver's stop shows
    ASSERT_FALSE(Run([&] {
      LoadSoundDriver(p);
      Tick();
      StartMusic(p);
      Tick();
      DriverStop(p);
    }));
    EXPECT_EQ(p.sound.SoundDevice, value);
    EXPECT_EQ(p.sound.MusicEnabled, 0);
    EXPECT_EQ(DriverPlaying(), 0);
    EXPECT_FALSE(pc.dos().last_failed_open());
    EXPECT_EQ(pc.dos().open_files(), 0);
  }
}

TEST_F(MusicTest, SoundConOfEachLength) {
  struct Form {
    std::vector<uint8_t> bytes;
    uint16_t device;
  };
  dir.Write("GRAPHICS/ROLAND.BIN", test_drivers::logging());
  dir.Write("GRAPHICS/RTUNE6.DAT", std::vector<uint8_t>{'R'});
  dir.Write("GRAPHICS/ADLIB.BIN", test_drivers::logging());
  dir.Write("GRAPHICS/ATUNE6.DAT", std::vector<uint8_t>{'A'});
  for (const Form& form : {Form{{}, 0}, Form{{2}, 2}, Form{{1, 0, 9, 9}, 1}}) {
    SCOPED_TRACE(form.bytes.size());
    Configure(form.bytes);
    log.tune_bytes.clear();
    ASSERT_FALSE(Run([&] {
      LoadSoundDriver(p);
      StartMusic(p);
    }));
    EXPECT_EQ(p.sound.SoundDevice, form.device);
    std::vector<uint8_t> expected;
    if (form.device == 1) expected = {'A'};
    if (form.device == 2) expected = {'R'};
    EXPECT_EQ(log.tune_bytes, expected);
  }
}

TEST_F(MusicTest, MissingSoundConEndsTheProgramNamingIt) {
  EXPECT_EQ(Run([&] { LoadSoundDriver(p); }), 1);
  EXPECT_EQ(host.printed, "Error - File 'SOUND.CON' not found!\r\n");
  EXPECT_EQ(p.sound.MusicEnabled, 0);
  EXPECT_FALSE(p.frame.TimerHooked);
}

TEST_F(MusicTest, MissingTuneEndsTheProgramAfterTheDriverWasStopped) {
  Configure({1, 0});
  dir.Write("GRAPHICS/ADLIB.BIN", test_drivers::logging());
  EXPECT_EQ(Run([&] {
              LoadSoundDriver(p);
              StartMusic(p);
            }),
            1);
  EXPECT_EQ(host.printed, "Error - File 'GRAPHICS\\ATUNE6.DAT' not found!\r\n");
  // The stop before the tune load, and the fatal path's own stop.
  EXPECT_EQ(log.text, "PP");
  EXPECT_EQ(p.sound.MusicEnabled, 1);
  EXPECT_FALSE(p.frame.TimerHooked);
}

TEST_F(MusicTest, MissingImageEndsTheProgramWithMusicStillOff) {
  Configure({2, 0});
  EXPECT_EQ(Run([&] { LoadSoundDriver(p); }), 1);
  EXPECT_EQ(host.printed, "Error - File 'GRAPHICS\\ROLAND.BIN' not found!\r\n");
  EXPECT_EQ(p.sound.MusicEnabled, 0);
  EXPECT_EQ(log.text, "");
}

TEST_F(MusicTest, ImageAndTuneLargerThanTheirRoomAreCut) {
  Configure({1, 0});
  std::vector<uint8_t> image = Bytes(test_drivers::logging());
  image.resize(5000, 0xAA);
  std::vector<uint8_t> tune(20000, 0x55);
  dir.Write("GRAPHICS/ADLIB.BIN", image);
  dir.Write("GRAPHICS/ATUNE6.DAT", tune);
  uint32_t behind = pc::FarPtr{pc::kDriverSegment, 0}.Linear() + kDriverSegmentBytes;
  pc.memory().Write8(behind, 0x77);

  ASSERT_FALSE(Run([&] { LoadSoundDriver(p); }));
  EXPECT_EQ(p.DriverSegment()[kTuneOffset - 1], 0xAA);
  EXPECT_EQ(p.DriverSegment()[kTuneOffset], 0);
  ASSERT_FALSE(Run([&] { StartMusic(p); }));
  EXPECT_EQ(p.DriverSegment()[kTuneOffset], 0x55);
  EXPECT_EQ(p.DriverSegment()[kDriverSegmentBytes - 1], 0x55);
  EXPECT_EQ(pc.memory().Read8(behind), 0x77);
  EXPECT_EQ(log.text, "PSs");
}

// A tick raised while DriverStart runs reaches the driver after it returned.
TEST_F(MusicTest, TickDuringADriverCallIsDeliveredWhenTheCallReturns) {
  Configure({1, 0});
  dir.Write("GRAPHICS/ADLIB.BIN", test_drivers::logging());
  dir.Write("GRAPHICS/ATUNE6.DAT", std::vector<uint8_t>{'A'});
  log.tick_on_request = true;
  ASSERT_FALSE(Run([&] {
    LoadSoundDriver(p);
    StartMusic(p);
  }));
  EXPECT_EQ(log.text, "PSsT");
  EXPECT_EQ(p.display.TickCount, 1);
  EXPECT_FALSE(p.sound.DriverFailed);
}

TEST_F(MusicTest, DriverDividingByZeroInEachFormPlaysOn) {
  Configure({1, 0});
  dir.Write("GRAPHICS/ADLIB.BIN", test_drivers::divides());
  dir.Write("GRAPHICS/ATUNE6.DAT", std::vector<uint8_t>{'A'});
  ASSERT_FALSE(Run([&] {
    LoadSoundDriver(p);
    StartMusic(p);
    Tick();
    Tick();
    DriverStop(p);
  }));
  EXPECT_EQ(log.text, "PSsTTP");
  EXPECT_FALSE(p.sound.DriverFailed);
}

struct BadDriver {
  const char* name;
  std::span<const uint8_t> (*image)();
  const char* why;
};

void PrintTo(const BadDriver& d, std::ostream* out) { *out << d.name; }

class MusicBadDriver : public MusicTest, public ::testing::WithParamInterface<BadDriver> {};

// The first played tick goes wrong: music is off from then on, no call
// enters the image again, one line says why, and the show goes on.
TEST_P(MusicBadDriver, IsStoppedAndNeverCalledAgain) {
  Configure({1, 0});
  dir.Write("GRAPHICS/ADLIB.BIN", GetParam().image());
  dir.Write("GRAPHICS/ATUNE6.DAT", std::vector<uint8_t>{'A'});
  p.sound.DriverTickBudget = 100'000;
  ::testing::internal::CaptureStderr();
  ASSERT_FALSE(Run([&] {
    LoadSoundDriver(p);
    StartMusic(p);
    Tick();
    Tick();
    Tick();
    DriverStop(p);
  }));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.text, "PSsT");
  EXPECT_TRUE(p.sound.DriverFailed);
  EXPECT_EQ(p.sound.MusicEnabled, 0);
  EXPECT_EQ(p.display.TickCount, 3);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("DriverTick"), std::string::npos) << said;
  EXPECT_NE(said.find(GetParam().why), std::string::npos) << said;
  // The program's stack is as the entry routine set it.
  EXPECT_EQ(pc.cpu().stack(), (pc::FarPtr{pc::kProgramStackSegment, pc::kProgramStackBytes}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, MusicBadDriver,
                         ::testing::Values(BadDriver{"loops", &test_drivers::loops, "budget"},
                                           BadDriver{"invalid", &test_drivers::invalid, "invalid"},
                                           BadDriver{"divide_prefixed", &test_drivers::divide_prefixed, "fault"}),
                         [](const ::testing::TestParamInfo<BadDriver>& info) { return std::string(info.param.name); });

TEST_F(MusicTest, EndlessDriverIsStoppedByTheDefaultBudget) {
  Configure({1, 0});
  dir.Write("GRAPHICS/ADLIB.BIN", test_drivers::loops());
  dir.Write("GRAPHICS/ATUNE6.DAT", std::vector<uint8_t>{'A'});
  ::testing::internal::CaptureStderr();
  ASSERT_FALSE(Run([&] {
    LoadSoundDriver(p);
    StartMusic(p);
    Tick();
  }));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(p.sound.DriverFailed);
}

struct Limit {
  const char* entry;
  int record;  // of the exact driver's tune: 0 DriverStart, 1 DriverTick, 2 DriverStop
  uint64_t budget;
  uint64_t over;  // spent beyond the budget
};

void PrintTo(const Limit& l, std::ostream* out) { *out << l.entry << " +" << l.over; }

class ExactBudget : public MusicTest, public ::testing::WithParamInterface<Limit> {};

// Each entry may spend exactly its documented budget; one more stops it.
TEST_P(ExactBudget, AnEntryMaySpendExactlyItsBudget) {
  const Limit& limit = GetParam();
  // The entry spends 17 + R * (r + 3) + q: rounds of r = 65,000 and a last REP of q.
  uint64_t spend = limit.budget + limit.over - 17;
  uint64_t rounds = (spend - 1) / 65'003;
  std::array<uint16_t, 9> records{};
  records[limit.record * 3] = static_cast<uint16_t>(rounds);
  records[limit.record * 3 + 1] = 65'000;
  records[limit.record * 3 + 2] = static_cast<uint16_t>(spend - rounds * 65'003);
  std::vector<uint8_t> tune;
  for (uint16_t word : records) tune.insert(tune.end(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
  Configure({1, 0});
  dir.Write("GRAPHICS/ADLIB.BIN", test_drivers::exact());
  dir.Write("GRAPHICS/ATUNE6.DAT", tune);
  ::testing::internal::CaptureStderr();
  ASSERT_FALSE(Run([&] {
    LoadSoundDriver(p);
    StartMusic(p);
    Tick();
    DriverStop(p);
  }));
  std::string said = ::testing::internal::GetCapturedStderr();
  if (limit.over == 0) {
    EXPECT_EQ(said, "");
    EXPECT_FALSE(p.sound.DriverFailed);
  } else {
    EXPECT_EQ(said, std::string("intro: music switched off: the music driver's ") + limit.entry +
                        " did not return within its instruction budget\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ExactBudget,
    ::testing::Values(Limit{"DriverStart", 0, kDriverStartBudget, 0}, Limit{"DriverStart", 0, kDriverStartBudget, 1},
                      Limit{"DriverTick", 1, kDriverTickBudget, 0}, Limit{"DriverTick", 1, kDriverTickBudget, 1},
                      Limit{"DriverStop", 2, kDriverStartBudget, 0}, Limit{"DriverStop", 2, kDriverStartBudget, 1}),
    [](const ::testing::TestParamInfo<Limit>& info) {
      return std::string(info.param.entry) + (info.param.over ? "_OneBeyond" : "_Exactly");
    });

}  // namespace
