// The register-stream captures checked by players we did not write: a DRO
// file of our AdLib tune played by AdPlug's own DRO player through the same
// Nuked core (and read by Debian's adplay), and a MIDI file of our Roland
// tune rendered by fluidsynth with the same SoundFont, each against our own
// render of the same ticks.
#include <adplug/adplug.h>
#include <adplug/nemuopl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/capture/dro_writer.h"
#include "host/capture/midi_file_writer.h"
#include "host/fluidsynth/fluid_synth.h"
#include "pc/mpu401.h"
#include "tests/sound_hardware/signal.h"
#include "tests/support/temp_dir.h"
#include "tools/driver_rig/driver_rig.h"

namespace {

const std::string kGraphics = GAME_GRAPHICS;
constexpr int kTicks = 200;
const double kFramesPerTick = static_cast<double>(pc::kAudioRate) * pc::kPitClocksPerTick / pc::kPitHz;

// Plays a driver and its tune for kTicks with `capture` recording the
// cards' input into `path`; returns our own render.
std::vector<int16_t> Play(const char* image, const char* tune, host::Capture& capture, const std::string& path,
                          driver_rig::DriverRig& rig) {
  std::string error;
  EXPECT_TRUE(capture.Open(path, host::CaptureSettings{rig.sound.rate()}, error)) << error;
  capture.Watch(rig.sound);
  rig.Load(driver_rig::ReadFile(kGraphics + "/" + image), driver_rig::ReadFile(kGraphics + "/" + tune));
  EXPECT_EQ(rig.Call(driver_rig::kStopEntry), pc::CpuResult::kReturned);
  EXPECT_EQ(rig.Call(driver_rig::kStartEntry), pc::CpuResult::kReturned);
  for (int i = 0; i < kTicks; ++i) EXPECT_EQ(rig.Tick(), pc::CpuResult::kReturned);
  // As at the show's end: the driver lets its notes go, the tick ends, and
  // the stream ends with it.
  EXPECT_EQ(rig.Call(driver_rig::kStopEntry), pc::CpuResult::kReturned);
  rig.host.WaitForInterrupt(rig.pc);
  EXPECT_TRUE(capture.Close(error)) << error;
  return rig.capture.samples;
}

// A DRO file as AdPlug's own player plays it: each update waits as long as
// the player asks, in samples of `rate` with the fractions carried.
std::vector<int16_t> PlayWithAdplug(const std::string& path, uint32_t rate) {
  CNemuopl opl(static_cast<int>(rate));
  std::unique_ptr<CPlayer> player(CAdPlug::factory(path, &opl));
  std::vector<int16_t> out;
  if (!player) return out;
  double owed = 0;
  std::vector<short> buffer;
  while (player->update()) {
    owed += rate / player->getrefresh();
    auto frames = static_cast<size_t>(owed);
    owed -= static_cast<double>(frames);
    buffer.resize(2 * frames);
    opl.update(buffer.data(), static_cast<int>(frames));
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  return out;
}

// Note-ons as (PIT time rounded to a millisecond, channel, key).
using NoteOns = std::vector<std::tuple<uint64_t, int, int>>;

// The note-ons the driver sent, read from the MPU-401's bytes.
class NoteOnLog : public pc::DeviceWriteObserver {
 public:
  explicit NoteOnLog(uint64_t start) : start_(start) {}
  void Write(uint64_t time, std::string_view device, uint8_t, uint8_t byte) override {
    if (device != pc::Mpu401::kName || byte >= 0xF8) return;
    if (byte & 0x80) {
      status_ = byte < 0xF0 ? byte : 0;
      data_.clear();
      return;
    }
    if (status_ == 0) return;
    data_.push_back(byte);
    size_t needed = (status_ & 0xE0) == 0xC0 ? 1 : 2;
    if (data_.size() < needed) return;
    if ((status_ & 0xF0) == 0x90 && data_[1] != 0) {
      notes.emplace_back((time - start_) * 1000 / pc::kPitHz, status_ & 0x0F, data_[0]);
    }
    data_.clear();
  }
  NoteOns notes;

 private:
  uint64_t start_;
  uint8_t status_ = 0;
  std::vector<uint8_t> data_;
};

// The note-ons of a format 0 Standard MIDI File, by its division and tempo.
NoteOns ReadNoteOns(const std::vector<uint8_t>& file) {
  NoteOns notes;
  if (file.size() < 22) return notes;
  const double division = file[12] << 8 | file[13];
  double us_per_quarter = 500000;
  size_t at = 22;
  uint64_t tick = 0;
  uint8_t status = 0;
  auto variable = [&] {
    uint64_t value = 0;
    while (at < file.size()) {
      uint8_t b = file[at++];
      value = value << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    return value;
  };
  while (at < file.size()) {
    tick += variable();
    if (at >= file.size()) break;
    uint8_t byte = file[at];
    if (byte == 0xFF) {
      uint8_t type = file[at + 1];
      at += 2;
      uint64_t length = variable();
      if (type == 0x51) us_per_quarter = file[at] << 16 | file[at + 1] << 8 | file[at + 2];
      at += length;
      continue;
    }
    if (byte == 0xF0 || byte == 0xF7) {
      ++at;
      at += variable();
      continue;
    }
    if (byte & 0x80) status = file[at++];
    size_t needed = (status & 0xE0) == 0xC0 ? 1 : 2;
    if ((status & 0xF0) == 0x90 && file[at + 1] != 0) {
      auto ms = static_cast<uint64_t>(std::llround(static_cast<double>(tick) * us_per_quarter / division / 1000));
      notes.emplace_back(ms, status & 0x0F, file[at]);
    }
    at += needed;
  }
  return notes;
}

// The samples of a 16-bit PCM WAV file as interleaved stereo.
std::vector<int16_t> ReadWav(const std::string& path, uint32_t& rate) {
  std::vector<uint8_t> file = driver_rig::ReadFile(path);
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
    double power = sound_hardware_test::Power(samples, rate, 0, frames, f);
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
    double hz = sound_hardware_test::KeyHz(key);
    double a = StrongestNear(ours, pc::kAudioRate, bars, hz);
    double b = StrongestNear(theirs, rate, bars, hz);
    EXPECT_NEAR(1200 * std::log2(a / b), 0, 5) << "key " << key << ": " << a << " Hz and " << b << " Hz";
  }
}

TEST(Recorders, AdplugPlaysTheDroFileAsWeRenderIt) {
  driver_rig::DriverRig rig;
  testing_support::TempDir dir;
  std::string dro = (dir.path() / "music.dro").string();
  host::DroWriter capture;
  std::vector<int16_t> ours = Play("ADLIB.BIN", "ATUNE6.DAT", capture, dro, rig);

  std::vector<int16_t> theirs = PlayWithAdplug(dro, pc::kAudioRate);
  EXPECT_NEAR(static_cast<double>(theirs.size()) / 2, static_cast<double>(ours.size()) / 2, kFramesPerTick);
  ExpectSamePitches(ours, theirs, pc::kAudioRate);

  // Debian's adplay reads the file too and plays the same notes. (Its own
  // loop loses time where long and short delays alternate, so its length
  // is not compared.)
  std::string wav = (dir.path() / "adplay.wav").string();
  ASSERT_EQ(RunTool("adplay -e nuked -O disk -d '" + wav + "' -f 44100 --16bit --stereo -o -q '" + dro + "'"), 0);
  uint32_t rate = 0;
  std::vector<int16_t> adplay = ReadWav(wav, rate);
  ASSERT_EQ(rate, pc::kAudioRate);
  ExpectSamePitches(ours, adplay, rate);
}

TEST(Recorders, FluidsynthRendersTheMidiFileAsWeRenderIt) {
  std::string soundfont = host::FindSoundFont("", "");
  ASSERT_FALSE(soundfont.empty()) << "scripts/deps installs timgm6mb-soundfont";
  pc::SoundSettings settings;
  settings.midi_synth = host::FluidSynthFactory(soundfont);
  driver_rig::DriverRig rig(settings);
  testing_support::TempDir dir;
  std::string mid = (dir.path() / "music.mid").string();
  host::MidiFileWriter capture;
  NoteOnLog sent(rig.sound.Now());
  rig.sound.AddWriteObserver(sent);
  std::vector<int16_t> ours = Play("ROLAND.BIN", "RTUNE6.DAT", capture, mid, rig);

  // Every note the driver sent, on its channel, at its time to within the
  // rounding of a millisecond.
  NoteOns written = ReadNoteOns(driver_rig::ReadFile(mid));
  ASSERT_FALSE(sent.notes.empty());
  ASSERT_EQ(written.size(), sent.notes.size());
  for (size_t i = 0; i < written.size(); ++i) {
    auto [at, channel, key] = written[i];
    auto [sent_at, sent_channel, sent_key] = sent.notes[i];
    EXPECT_EQ(std::tie(channel, key), std::tie(sent_channel, sent_key)) << "note " << i;
    EXPECT_NEAR(static_cast<double>(at), static_cast<double>(sent_at), 1.0) << "note " << i;
  }

  std::string wav = (dir.path() / "fluidsynth.wav").string();
  ASSERT_EQ(RunTool("timeout 60 fluidsynth -n -i -q -R 0 -C 0 -r 44100 -T wav -F '" + wav + "' '" + soundfont + "' '" +
                    mid + "'"),
            0);
  uint32_t rate = 0;
  std::vector<int16_t> theirs = ReadWav(wav, rate);
  ASSERT_EQ(rate, pc::kAudioRate);
  // fluidsynth goes on after the file's end until its last notes have rung
  // out; the music itself ends where ours does: past that, no stretch of a
  // tenth of a second is louder than the one before it.
  const size_t end = ours.size() / 2 + static_cast<size_t>(kFramesPerTick);
  ASSERT_GE(theirs.size() / 2 + static_cast<size_t>(kFramesPerTick), ours.size() / 2);
  const size_t stretch = rate / 10;
  for (size_t from = end; from + 2 * stretch <= theirs.size() / 2; from += stretch) {
    double before = sound_hardware_test::Rms(theirs, from, from + stretch);
    double after = sound_hardware_test::Rms(theirs, from + stretch, from + 2 * stretch);
    EXPECT_LE(after, before * 1.1 + 1) << "a sound starts " << static_cast<double>(from + stretch) / rate << " s in";
  }
  ExpectSamePitches(ours, theirs, rate);
}

}  // namespace
