// The two OPL2 emulators play our AdLib tune alike: the mono chip on both
// channels, at the same loudness and the same pitch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sound_hardware/signal.h"
#include "tools/driver_rig/driver_rig.h"

namespace {

const std::string kGraphics = GAME_GRAPHICS;

// About 22 seconds: the fanfare and the first strain.
constexpr int kTicks = 400;
// The fanfare's first two bars, all C major.
constexpr int kFanfareTicks = 64;

std::vector<int16_t> Render(pc::OplEmulator emulator) {
  pc::SoundSettings settings;
  settings.opl = emulator;
  driver_rig::DriverRig rig(settings);
  rig.Load(driver_rig::ReadFile(kGraphics + "/ADLIB.BIN"), driver_rig::ReadFile(kGraphics + "/ATUNE6.DAT"));
  EXPECT_EQ(rig.Call(driver_rig::kStopEntry), pc::CpuResult::kReturned);
  EXPECT_EQ(rig.Call(driver_rig::kStartEntry), pc::CpuResult::kReturned);
  for (int i = 0; i < kTicks; ++i) EXPECT_EQ(rig.Tick(), pc::CpuResult::kReturned);
  return std::move(rig.capture.samples);
}

// The frequency near `hz` (within 40 cents, in 1-cent steps) that holds the
// most power over [from, to).
double StrongestNear(const std::vector<int16_t>& samples, size_t from, size_t to, double hz) {
  double best_hz = hz, best = -1;
  for (int cents = -40; cents <= 40; ++cents) {
    double f = hz * std::pow(2.0, cents / 1200.0);
    double power = sound_hardware_test::Power(samples, pc::kAudioRate, from, to, f);
    if (power > best) best = power, best_hz = f;
  }
  return best_hz;
}

double Cents(double a, double b) { return 1200 * std::log2(a / b); }

TEST(OplEmulators, PlayOurTuneOnBothChannelsAtOneLoudnessAndPitch) {
  std::vector<int16_t> nuked = Render(pc::OplEmulator::kNuked);
  std::vector<int16_t> mame = Render(pc::OplEmulator::kMame);
  ASSERT_EQ(nuked.size(), mame.size());
  const size_t frames = nuked.size() / 2;
  ASSERT_GT(frames, 0u);

  // The MAME core is a mono OPL2: the same sample on both channels.
  size_t unequal = 0;
  for (size_t f = 0; f < frames; ++f) unequal += mame[2 * f] != mame[2 * f + 1];
  EXPECT_EQ(unequal, 0u) << "frames whose left and right differ";
  // The Nuked core mixes its right channel a few operators later in the
  // sample, so the channels differ a little, never in level.
  for (const auto* samples : {&nuked, &mame}) {
    double left = sound_hardware_test::Rms(*samples, 0, frames, 0);
    double right = sound_hardware_test::Rms(*samples, 0, frames, 1);
    ASSERT_GT(left, 1000);
    EXPECT_NEAR(sound_hardware_test::Decibels(left / right), 0, 0.2);
  }

  double nuked_rms = sound_hardware_test::Rms(nuked, 0, frames);
  double mame_rms = sound_hardware_test::Rms(mame, 0, frames);
  EXPECT_NEAR(sound_hardware_test::Decibels(mame_rms / nuked_rms), 0, 1.0)
      << "RMS " << nuked_rms << " and " << mame_rms;

  // The trumpet's fanfare tones (a patch without vibrato) sound at the
  // same pitch in both (the MAME core's phase steps run 2 to 4 cents
  // flat), close to the
  // equal-tempered one (the chip's F-numbers are a few cents off).
  const size_t bars =
      static_cast<size_t>(kFanfareTicks * static_cast<double>(pc::kAudioRate) * pc::kPitClocksPerTick / pc::kPitHz);
  for (int key : {67, 72, 76, 79}) {
    double nominal = sound_hardware_test::KeyHz(key);
    double a = StrongestNear(nuked, 0, bars, nominal);
    double b = StrongestNear(mame, 0, bars, nominal);
    EXPECT_NEAR(Cents(a, b), 0, 5) << "key " << key << ": " << a << " Hz and " << b << " Hz";
    EXPECT_NEAR(Cents(a, nominal), 0, 10) << "key " << key;
  }
}

}  // namespace
