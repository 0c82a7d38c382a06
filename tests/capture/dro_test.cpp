// The DRO capture read by players we did not write: AdPlug's own DRO player
// plays exactly the register writes the chip was sent, in their order, each
// at the tick of the driver call that made it; Debian's adplay plays the
// whole show's file as long as the show.
#include <adplug/dro2.h>
#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/capture/dro_writer.h"
#include "pc/opl2.h"
#include "tests/support/spawn.h"
#include "tests/support/temp_dir.h"
#include "tools/driver_rig/driver_rig.h"

namespace {

// The YM3812's registers that change its sound, from its register map:
// test and waveform enable (01h), keyboard split (08h), rhythm and depth
// (BDh), the five registers of each of the 18 operators (at 0-5, 8-Dh and
// 10h-15h within each block of 20h) and the three of each of the 9 channels.
bool MakesSound(uint8_t reg) {
  if (reg == 0x01 || reg == 0x08 || reg == 0xBD) return true;
  for (int block : {0x20, 0x40, 0x60, 0x80, 0xE0}) {
    for (int operator_offset : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21}) {
      if (reg == block + operator_offset) return true;
    }
  }
  for (int block : {0xA0, 0xB0, 0xC0}) {
    if (reg >= block && reg < block + 9) return true;
  }
  return false;
}

struct RegisterWrite {
  uint8_t reg, value;
  uint64_t ms;  // in the file's clock
  bool operator==(const RegisterWrite&) const = default;
};

// Every write the chip was sent, at the tick it was sent in.
class WriteLog : public pc::DeviceWriteObserver {
 public:
  explicit WriteLog(uint64_t start) : start_(start) {}
  void Write(uint64_t pit_time, std::string_view device, uint8_t reg, uint8_t value) override {
    if (device != pc::Opl2::kName || !MakesSound(reg)) return;
    uint64_t tick = pit_time / pc::kPitClocksPerTick * pc::kPitClocksPerTick;
    uint64_t ms = std::llround(static_cast<double>(tick - start_) * 1000.0 / pc::kPitHz);
    writes.push_back({reg, value, ms});
  }
  std::vector<RegisterWrite> writes;

 private:
  uint64_t start_;
};

// An OPL2 that keeps what a player writes to it.
class RecordingOpl : public Copl {
 public:
  void write(int reg, int value) override {
    if (recording) writes.push_back({static_cast<uint8_t>(reg), static_cast<uint8_t>(value), ms});
  }
  void init() override {}
  bool recording = false;
  uint64_t ms = 0;
  std::vector<RegisterWrite> writes;
};

TEST(DroWriter, AdplugPlaysTheWritesInTheirOrderEachAtItsDriverCallsTick) {
  driver_rig::DriverRig rig;
  testing_support::TempDir dir;
  std::string path = (dir.path() / "music.dro").string();
  host::DroWriter dro;
  std::string error;
  ASSERT_TRUE(dro.Open(path, host::CaptureSettings{rig.sound.rate()}, error)) << error;
  dro.Watch(rig.sound);
  WriteLog sent(rig.sound.Now());
  rig.sound.AddWriteObserver(sent);
  rig.Load(driver_rig::ReadFile(std::string(GAME_GRAPHICS) + "/ADLIB.BIN"),
           driver_rig::ReadFile(std::string(GAME_GRAPHICS) + "/ATUNE6.DAT"));
  ASSERT_EQ(rig.Call(driver_rig::kStopEntry), pc::CpuResult::kReturned);
  ASSERT_EQ(rig.Call(driver_rig::kStartEntry), pc::CpuResult::kReturned);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(rig.Tick(), pc::CpuResult::kReturned);
  ASSERT_EQ(rig.Call(driver_rig::kStopEntry), pc::CpuResult::kReturned);
  rig.host.WaitForInterrupt(rig.pc);
  ASSERT_TRUE(dro.Close(error)) << error;
  rig.sound.RemoveWriteObserver(sent);

  RecordingOpl opl;
  Cdro2Player player(&opl);
  ASSERT_TRUE(player.load(path, CProvider_Filesystem()));
  player.rewind(0);
  opl.recording = true;
  // Each update writes what is due and asks to be called again after the
  // next delay.
  for (int guard = 0; player.update() && guard < 100000; ++guard) {
    opl.ms += static_cast<uint64_t>(std::lround(1000.0 / player.getrefresh()));
  }
  ASSERT_GT(sent.writes.size(), 500u);
  // Players end the file at its last pair, so the last write is repeated
  // after the last delay: the file lasts to the stream's end.
  std::vector<RegisterWrite> want = sent.writes;
  ASSERT_EQ(opl.writes.size(), want.size() + 1);
  want.push_back({want.back().reg, want.back().value, opl.writes.back().ms});
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(std::tie(opl.writes[i].reg, opl.writes[i].value), std::tie(want[i].reg, want[i].value)) << "write " << i;
    ASSERT_EQ(opl.writes[i].ms, want[i].ms) << "write " << i;
  }
}

// The whole show's register stream, played by adplay, lasts as long as the
// show: delays between driver calls only, each about a tick, which players
// keep time with.
TEST(DroWriter, AdplayPlaysTheWholeShowForItsLength) {
  testing_support::TempDir dir;
  std::string dro = (dir.path() / "show.dro").string();
  std::string log = (dir.path() / "show.log").string();
  ASSERT_EQ(testing_support::Spawn(
                {}, {INTRO_PROGRAM, "--headless", "--game", GAME_DIR, "--record", dro, "--frame-log", log}),
            0);
  size_t frames = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line) && line.rfind("end", 0) != 0;) ++frames;
  const double show = static_cast<double>(frames) * pc::kPitClocksPerTick / pc::kPitHz;

  // At a low rate in one channel: only the length counts here.
  std::string wav = (dir.path() / "adplay.wav").string();
  ASSERT_EQ(testing_support::Spawn(
                {}, {"adplay", "-O", "disk", "-d", wav, "-f", "8000", "--16bit", "--mono", "-o", "-q", dro},
                "/dev/null", "/dev/null"),
            0);
  double played = static_cast<double>(std::filesystem::file_size(wav) - 44) / 2 / 8000;
  EXPECT_NEAR(played, show, 0.5) << "adplay played " << played << " s of a " << show << " s show";
}

}  // namespace
