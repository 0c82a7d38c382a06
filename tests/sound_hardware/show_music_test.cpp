// The show's music as the program plays it: SOUND.CON picks the device, the
// program loads the demo game's driver and tune from its GRAPHICS folder,
// and the timer's ticks drive them into the sound hardware's stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "host/fluidsynth/fluid_synth.h"
#include "host/headless/headless_host.h"
#include "intro/display/display.h"
#include "intro/frame/frame.h"
#include "intro/frame/program.h"
#include "intro/sound/sound.h"
#include "pc/host.h"
#include "pc/mpu401.h"
#include "pc/sound_hardware.h"
#include "shared/soundconfig/sound_cards.h"
#include "tests/sound_hardware/signal.h"
#include "tests/support/machine.h"
#include "tests/support/sound_cards.h"
#include "tools/driver_rig/driver_rig.h"
#include "tools/tune/score.h"

namespace {

const std::string kGraphics = GAME_GRAPHICS;

// About eleven seconds of music: the march's fanfare and the start of its
// first strain.
constexpr int kTicks = 200;

struct Music {
  std::vector<int16_t> samples;  // interleaved stereo
  uint64_t frames = 0;
  uint32_t rate = 0;
  bool driver_failed = false;
};

// Runs the program's own sound path for `kTicks` timer ticks in a fresh game
// directory holding the demo game's drivers and tunes.
Music PlayShowMusic(uint16_t device) {
  testing_support::TempDir dir;
  dir.Write("SOUND.CON", std::vector<uint8_t>{static_cast<uint8_t>(device), static_cast<uint8_t>(device >> 8)});
  for (const soundconfig::SoundCard& card : testing_support::MusicCards()) {
    for (std::string_view file : {card.driver_image, card.tune}) {
      dir.Write(testing_support::HostPath(file),
                driver_rig::ReadFile(kGraphics + "/" + testing_support::BaseName(file)));
    }
  }

  host::HeadlessHost host;
  pc::Pc pc(host);
  pc::SoundHardware sound(pc, driver_rig::WithSynth({}));
  driver_rig::Capture capture;
  sound.AddSink(capture);
  auto program = std::make_unique<intro::Program>(pc);
  intro::Program& p = *program;
  pc.dos().SetCurrentDirectory(dir.path());

  // As the entry routine has it when the music starts: the program's own
  // stack, the divide guard, the timer hooked.
  p.frame.SavedStack = pc.cpu().stack();
  pc.cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes});
  intro::InstallDivideGuard(p);
  intro::HookTimer(p);
  intro::LoadSoundDriver(p);
  intro::StartMusic(p);
  for (int tick = 0; tick < kTicks; ++tick) intro::WaitForTick(p);
  intro::DriverStop(p);
  intro::UnhookTimer(p);

  Music music;
  music.samples = std::move(capture.samples);
  music.frames = sound.frames_out();
  music.rate = sound.rate();
  music.driver_failed = p.sound.DriverFailed;
  return music;
}

double Rms(const Music& music, size_t from_frame, size_t to_frame) {
  return sound_hardware_test::Rms(music.samples, from_frame, to_frame);
}

double Power(const Music& music, size_t from_frame, size_t to_frame, double hz) {
  return sound_hardware_test::Power(music.samples, music.rate, from_frame, to_frame, hz);
}

using sound_hardware_test::KeyHz;

class ShowMusic : public ::testing::TestWithParam<soundconfig::SoundCard> {};

// The stream is as long as the ticks that passed, loud in every second, and
// the fanfare's C major tones stand far above the semitones beside them.
TEST_P(ShowMusic, PlaysTheTuneForAsLongAsTheTicksRan) {
  ASSERT_FALSE(host::FindSoundFont("").empty())
      << "no General MIDI SoundFont: scripts/deps installs timgm6mb-soundfont";
  Music music = PlayShowMusic(GetParam().value);
  ASSERT_FALSE(music.driver_failed);

  const double frames_per_tick = static_cast<double>(music.rate) * pc::kPitClocksPerTick / pc::kPitHz;
  EXPECT_NEAR(static_cast<double>(music.frames), kTicks * frames_per_tick, frames_per_tick);
  ASSERT_EQ(music.samples.size(), 2 * music.frames);

  for (size_t second = 0; (second + 1) * music.rate <= music.frames; ++second) {
    double rms = Rms(music, second * music.rate, (second + 1) * music.rate);
    EXPECT_GT(rms, 1000) << "second " << second;
  }

  // The fanfare's first two bars (64 ticks) are all C major: the trumpet on
  // g4 c5 e5 g5, the horn on e4 g4 c5, the chord g3 c4 e4, the bass on c3 g2
  // e3. Its strong tones c4, g4, e5 and g5 stand far above the semitones
  // beside them, which nothing plays there.
  const size_t bars = static_cast<size_t>(64 * frames_per_tick);
  struct Tone {
    int key;
    std::vector<int> off_key;
  };
  const Tone kTones[] = {{60, {61}}, {67, {66, 68}}, {76, {75}}, {79, {78, 80}}};
  for (const Tone& tone : kTones) {
    double on = Power(music, 0, bars, KeyHz(tone.key));
    for (int off : tone.off_key) {
      double beside = Power(music, 0, bars, KeyHz(off));
      // 13 dB at the least; the tones stand 20 to 40 dB above.
      EXPECT_GT(on, 20 * beside) << "key " << tone.key << " only " << 10 * std::log10(on / beside) << " dB above key "
                                 << off;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, ShowMusic, ::testing::ValuesIn(testing_support::MusicCards()),
                         [](const ::testing::TestParamInfo<soundconfig::SoundCard>& info) {
                           return std::string(info.param.keyword);
                         });

// With no sound the stream still flows, tick by tick, and is all zero.
TEST(ShowMusicSilence, NoSoundGivesASilentStreamOfTheSameLength) {
  Music music = PlayShowMusic(soundconfig::kNoSound);
  const double frames_per_tick = static_cast<double>(music.rate) * pc::kPitClocksPerTick / pc::kPitHz;
  EXPECT_NEAR(static_cast<double>(music.frames), kTicks * frames_per_tick, frames_per_tick);
  ASSERT_EQ(music.samples.size(), 2 * music.frames);
  EXPECT_EQ(sound_hardware_test::Peak(music.samples, 0, music.frames), 0);
}

// The march, played from the first DriverStart, closes on a held chord
// that has died away before the show without keys ends, and does not
// start again before it: a real ending, heard whole.
TEST(ShowMusicLength, TheMarchEndsWithTheShow) {
  // The show without keys lasts 2,982 timer ticks; the music starts on the
  // first of them.
  constexpr uint32_t kShowTicks = 2982 - 1;
  // The last note's release (about 1.5 s down to -60 dB) and a quiet last second.
  constexpr uint32_t kDecayTicks = 46;
  tune::Score score;
  std::string error;
  std::vector<uint8_t> text = driver_rig::ReadFile(MARCH_SCORE);
  ASSERT_TRUE(tune::ParseScore(std::string(text.begin(), text.end()), score, error)) << error;
  uint32_t phrase_start = 0, last_start = 0, last_end = 0;
  std::vector<tune::Note> final_notes;
  for (int index : score.order) {
    const tune::Phrase& phrase = score.phrases[index];
    for (const tune::Note& note : phrase.notes) {
      uint32_t start = phrase_start + note.start;
      last_end = std::max(last_end, phrase_start + note.end);
      if (start > last_start) last_start = start, final_notes.clear();
      bool melodic = score.voices[note.voice].kind == tune::VoiceKind::kMelodic;
      if (start == last_start && melodic) final_notes.push_back(note);
    }
    phrase_start += phrase.length;
  }
  EXPECT_EQ(phrase_start, tune::PieceTicks(score));
  EXPECT_GE(tune::PieceTicks(score), kShowTicks) << "the march starts again before the show ends";
  EXPECT_LE(last_end + kDecayTicks, kShowTicks) << "the last note still sounds at the end";
  // The final chord: at least four notes at once (drums aside), held for a
  // whole bar less its gap.
  EXPECT_GE(final_notes.size(), 4u);
  for (const tune::Note& note : final_notes) EXPECT_GE(note.end - note.start, 28u) << "key " << note.key;
}

}  // namespace
