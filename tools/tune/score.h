// The tune compiler: reads our readable score and writes the two tunes,
// one for the AdLib driver (OPL2 patches, F-numbers, rhythm section) and
// one for the Roland driver (General MIDI channel messages).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tune {

struct Instrument {
  std::string name;
  int program = 0;                   // General MIDI program, 0..127
  std::array<uint8_t, 11> patch{};   // OPL2 patch in the AdLib tune's order
};

enum class VoiceKind { kMelodic, kDrums };

struct Voice {
  std::string name;
  VoiceKind kind = VoiceKind::kMelodic;
  int instrument = -1;
  std::vector<int> adlib_voices;     // OPL2 voices; a chord voice has several
  int channel = 0;                   // MIDI channel 0..15
  int volume = 100;
  int pan = 64;
  int gap = 0;                       // ticks of silence before each note ends
  // Drums: the rhythm section's three instruments and their pitches.
  std::array<int, 3> rhythm_instruments{-1, -1, -1};
  std::array<int, 3> rhythm_notes{36, 60, 55};
};

struct Note {
  uint32_t start = 0;  // ticks from the phrase's start
  uint32_t end = 0;
  int voice = 0;
  int slot = 0;        // which of a chord voice's notes
  int key = 60;        // MIDI key; for drums a drum letter's index
  int velocity = 100;
};

struct Phrase {
  std::string name;
  uint32_t length = 0;  // ticks
  std::vector<Note> notes;
};

struct Score {
  std::string title;
  int ticks_per_sixteenth = 2;
  std::vector<Instrument> instruments;
  std::vector<Voice> voices;
  std::vector<Phrase> phrases;
  std::vector<int> order;  // phrases as they are played; then it loops
};

// Reads a score; on a mistake returns false with "line N: what" in `error`.
bool ParseScore(const std::string& text, Score& score, std::string& error);

// Compiles the two tunes; false with a message when one does not fit.
bool CompileAdlib(const Score& score, std::vector<uint8_t>& out, std::string& error);
bool CompileRoland(const Score& score, std::vector<uint8_t>& out, std::string& error);

// The tune compilers by name: intro-data tune's option for each (--adlib,
// --roland), which the sound card table names for each card's tune.
struct TuneCompiler {
  std::string_view name;
  bool (*compile)(const Score& score, std::vector<uint8_t>& out, std::string& error);
};
std::span<const TuneCompiler> TuneCompilers();

// The length of the piece, once through, in timer ticks.
uint32_t PieceTicks(const Score& score);

}  // namespace tune
