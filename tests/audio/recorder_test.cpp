// The register-stream recorders checked by players we did not write: a DRO
// file of our AdLib tune played by adplay through the same Nuked core, and
// a MIDI file of our Roland tune rendered by fluidsynth with the same
// SoundFont, each against our own render of the same ticks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/common/dro_writer.h"
#include "host/common/midi_file_writer.h"
#include "pc/mpu401.h"
#include "tests/audio/driver_rig.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kGraphics = GAME_GRAPHICS;
constexpr int kTicks = 200;
const double kFramesPerTick = static_cast<double>(pc::kAudioRate) * pc::kPitClocksPerTick / pc::kPitHz;

// Plays a driver and its tune for kTicks with `observer` on the cards;
// returns our own render. `start` and `end` get the PC times around it.
std::vector<int16_t> Play(const char* image, const char* tune, pc::DeviceWriteObserver& observer,
                          audio_test::DriverRig& rig) {
  rig.sound.SetWriteObserver(&observer);
  rig.Load(audio_test::ReadFile(kGraphics + "/" + image), audio_test::ReadFile(kGraphics + "/" + tune));
  EXPECT_EQ(rig.Call(audio_test::kStopEntry), pc::CpuResult::kReturned);
  EXPECT_EQ(rig.Call(audio_test::kStartEntry), pc::CpuResult::kReturned);
  for (int i = 0; i < kTicks; ++i) EXPECT_EQ(rig.Tick(), pc::CpuResult::kReturned);
  return rig.capture.samples;
}

// The samples of a 16-bit PCM WAV file as interleaved stereo.
std::vector<int16_t> ReadWav(const std::string& path, uint32_t& rate) {
  std::vector<uint8_t> file = audio_test::ReadFile(path);
  std::vector<int16_t> out;
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(file[at] | file[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  uint32_t channels = 0;
  for (size_t at = 12; at + 8 <= file.size();) {
    std::string id(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4);
    uint32_t size = u32(at + 4);
    if (id == "fmt ") {
      channels = u16(at + 10);
      rate = u32(at + 12);
    } else if (id == "data" && channels) {
      size = std::min<uint32_t>(size, static_cast<uint32_t>(file.size() - at - 8));
      for (size_t i = at + 8; i + 2 * channels <= at + 8 + size; i += 2 * channels) {
        auto left = static_cast<int16_t>(u16(i));
        auto right = channels > 1 ? static_cast<int16_t>(u16(i + 2)) : left;
        out.push_back(left);
        out.push_back(right);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

int RunTool(const std::string& command) { return std::system((command + " >/dev/null").c_str()); }

double StrongestNear(const std::vector<int16_t>& samples, uint32_t rate, size_t frames, double hz) {
  double best_hz = hz, best = -1;
  for (int cents = -40; cents <= 40; ++cents) {
    double f = hz * std::pow(2.0, cents / 1200.0);
    double power = audio_test::Power(samples, rate, 0, frames, f);
    if (power > best) best = power, best_hz = f;
  }
  return best_hz;
}

// The fanfare's first two bars hold the same tones at the same pitch in
// both renders.
void ExpectSamePitches(const std::vector<int16_t>& ours, const std::vector<int16_t>& theirs, uint32_t rate) {
  const auto bars = static_cast<size_t>(64 * kFramesPerTick);
  ASSERT_GE(theirs.size() / 2, bars);
  for (int key : {67, 72, 76, 79}) {
    double hz = audio_test::KeyHz(key);
    double a = StrongestNear(ours, pc::kAudioRate, bars, hz);
    double b = StrongestNear(theirs, rate, bars, hz);
    EXPECT_NEAR(1200 * std::log2(a / b), 0, 5) << "key " << key << ": " << a << " Hz and " << b << " Hz";
  }
}

TEST(Recorders, AdplayPlaysTheDroFileAsWeRenderIt) {
  audio_test::DriverRig rig;
  host::DroWriter dro(rig.sound.Now());
  std::vector<int16_t> ours = Play("ADLIB.BIN", "ATUNE6.DAT", dro, rig);
  testing_support::TempDir dir;
  std::string error;
  ASSERT_TRUE(dro.Write((dir.path() / "music.dro").string(), rig.sound.Now(), error)) << error;
  std::string wav = (dir.path() / "adplay.wav").string();
  ASSERT_EQ(RunTool("adplay -e nuked -O disk -d '" + wav + "' -f 44100 --16bit --stereo -o -q '" +
                (dir.path() / "music.dro").string() + "'"),
            0);
  uint32_t rate = 0;
  std::vector<int16_t> theirs = ReadWav(wav, rate);
  ASSERT_EQ(rate, pc::kAudioRate);
  EXPECT_NEAR(static_cast<double>(theirs.size() / 2), static_cast<double>(ours.size() / 2), kFramesPerTick);
  ExpectSamePitches(ours, theirs, rate);
}

TEST(Recorders, FluidsynthRendersTheMidiFileAsWeRenderIt) {
  std::string soundfont = pc::FindSoundFont("");
  ASSERT_FALSE(soundfont.empty()) << "scripts/deps installs timgm6mb-soundfont";
  audio_test::DriverRig rig;
  host::MidiFileWriter midi(rig.sound.Now());
  std::vector<int16_t> ours = Play("ROLAND.BIN", "RTUNE6.DAT", midi, rig);
  testing_support::TempDir dir;
  std::string error;
  ASSERT_TRUE(midi.Write((dir.path() / "music.mid").string(), rig.sound.Now(), error)) << error;
  std::string wav = (dir.path() / "fluidsynth.wav").string();
  ASSERT_EQ(RunTool("fluidsynth -ni -g 0.6 -r 44100 -F '" + wav + "' '" + soundfont + "' '" +
                (dir.path() / "music.mid").string() + "'"),
            0);
  uint32_t rate = 0;
  std::vector<int16_t> theirs = ReadWav(wav, rate);
  ASSERT_EQ(rate, pc::kAudioRate);
  EXPECT_NEAR(static_cast<double>(theirs.size() / 2), static_cast<double>(ours.size() / 2), kFramesPerTick);
  ExpectSamePitches(ours, theirs, rate);
}

}  // namespace
