/*
 * Turns a text score into byte streams for the AdLib and Roland drivers. ParseScore has a Parser
 * read the lines into a Score, with notes timed in ticks from the start of their phrase. Voices,
 * instruments and phrases must be declared above the line that names them, because names are
 * resolved at once to indices. CompileAdlib and CompileRoland each turn the Score into setup bytes
 * and one event stream per phrase, and Assemble joins these, so a repeated phrase is stored once
 * and called by offset. The compilers index without checks and rely on what the Parser has
 * verified.
 */
#include "tools/tune/score.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "drivers/tune_format.h"
#include "intro/sound/driver_layout.h"

namespace tune {
namespace {

using namespace drivers;
using intro::kTuneRoom;

// Drum letters: bass drum, snare, hi-hat, tom, cymbal.
constexpr char kDrumLetters[] = "BSHTC";
// Trigger bits of the OPL2 rhythm register. This table, kGmDrumKeys and kDrumLetters share one
// order, since a drum note's key is the position of its letter: 'H' is 2, which gives bit 0x01
// here and MIDI key 42 below.
constexpr std::array<uint8_t, 5> kRhythmBits{0x10, 0x08, 0x01, 0x04, 0x02};
constexpr std::array<int, 5> kGmDrumKeys{36, 38, 42, 45, 49};
constexpr int kDrumAccent = 112;
constexpr int kDrumSoft = 72;
// Counted from 0, so this is the tenth MIDI channel, which General MIDI keeps for percussion.
constexpr int kDrumChannel = 9;
// The chip's sample rate, to which F-numbers are relative; OplPitch divides by it.
constexpr double kOplClockHz = 49716.0;
// A level register: key scale level in the top two bits, total level below.
constexpr uint8_t kKeyScaleBits = 0xC0;
constexpr uint8_t kTotalLevelBits = 0x3F;
// Total level is an attenuation: 0 is loudest and 63 quietest, so a softer note gets a larger
// number.
constexpr int kQuietestLevel = kTotalLevelBits;
constexpr int kVolumeControl = 7;
constexpr int kPanControl = 10;
constexpr int kReverbControl = 91;
constexpr int kReverbLevel = 40;

// Splits at any run of whitespace, so a blank line gives no words and a carriage return at the
// line's end disappears.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Accepts the text only if all of it is a number from low to high; value is untouched on failure.
// Base 0 lets "0x1F" through as hex and reads a leading zero as octal, so "010" is 8 and "08" is
// refused. The catch covers text that is no number or overflows an int.
bool ToInt(const std::string& text, int& value, int low, int high) {
  try {
    size_t used = 0;
    int v = std::stoi(text, &used, 0);
    if (used != text.size() || v < low || v > high) return false;
    value = v;
    return true;
  } catch (...) {
    return false;
  }
}

// The letter must be 'a' to 'g' in lower case, as it indexes the table directly; both callers test
// the range first.
int PitchClass(char letter) {
  static constexpr int kClasses[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  return kClasses[letter - 'a'];
}

// "c4" is middle C (MIDI 60); "f#3", "bb2".
bool ParseKey(const std::string& text, int& key) {
  if (text.size() < 2 || text[0] < 'a' || text[0] > 'g') return false;
  int pc = PitchClass(text[0]);
  size_t at = 1;
  // The letter b is both a note and the flat sign. Only a 'b' in second place with more text
  // behind it is a flat: "bb2" is 11 - 1 = 10 in octave 2, so 12 * 3 + 10 = 46.
  if (text[at] == '#') {
    ++pc;
    ++at;
  } else if (text[at] == 'b' && at + 1 < text.size()) {
    --pc;
    ++at;
  }
  int octave = 0;
  if (!ToInt(text.substr(at), octave, 0, 8)) return false;
  // The pitch class may be -1 or 12 here and simply carries into the next octave: "cb4" is 60 - 1
  // = 59, the same key as "b3".
  key = 12 * (octave + 1) + pc;
  return key >= 0 && key <= 127;
}

// Chord symbols: C, Cm, C7, Cm7, Cmaj7, Cdim, with # or b; voiced closely
// between g3 and f#4. Four-note chords leave out the fifth.
bool ParseChordSymbol(const std::string& text, std::vector<int>& keys) {
  if (text.empty() || text[0] < 'A' || text[0] > 'G') return false;
  int root = PitchClass(static_cast<char>(text[0] - 'A' + 'a'));
  size_t at = 1;
  if (at < text.size() && text[at] == '#') {
    ++root;
    ++at;
  } else if (at < text.size() && text[at] == 'b') {
    --root;
    ++at;
  }
  std::string quality = text.substr(at);
  std::vector<int> steps;
  if (quality.empty()) steps = {0, 4, 7};
  else if (quality == "m") steps = {0, 3, 7};
  else if (quality == "7") steps = {0, 4, 10};
  else if (quality == "m7") steps = {0, 3, 10};
  else if (quality == "maj7") steps = {0, 4, 11};
  else if (quality == "dim") steps = {0, 3, 6};
  else return false;
  keys.clear();
  for (int step : steps) {
    // The root can be -1 (Cb) or 12 (B#), and % keeps the sign of a negative number, so 12 is
    // added before the second modulo.
    int pc = ((root + step) % 12 + 12) % 12;
    // Places each pitch class in the one octave from 55 (g3) to 66 (f#4). C gives classes 0, 4, 7
    // and so keys 60, 64, 55.
    keys.push_back(55 + (pc - 7 + 12) % 12);
  }
  // The position in keys becomes the note's slot, so after sorting the lowest note goes to the
  // first AdLib voice in the voice's list.
  std::sort(keys.begin(), keys.end());
  return true;
}

// "/4" a quarter, "/8." a dotted eighth; the result in sixteenths.
bool ParseDuration(const std::string& text, int& sixteenths) {
  std::string digits = text;
  bool dotted = !digits.empty() && digits.back() == '.';
  if (dotted) digits.pop_back();
  int value = 0;
  if (!ToInt(digits, value, 1, 16)) return false;
  // Only 1, 2, 4, 8 and 16 divide a whole note into full sixteenths.
  if (16 % value != 0) return false;
  sixteenths = 16 / value;
  if (dotted) {
    // A dot adds half the length, which must be whole sixteenths: "/8." is 2 + 1 = 3, while "/16."
    // is refused.
    if (sixteenths % 2) return false;
    sixteenths += sixteenths / 2;
  }
  return true;
}

// Gives the MIDI velocity of a dynamic mark, or -1 for an unknown one, which Token reports as an
// error.
int Velocity(const std::string& mark) {
  static const std::map<std::string, int> kMarks{{"pp", 40}, {"p", 56}, {"mp", 72},
                                                 {"mf", 88}, {"f", 104}, {"ff", 120}};
  auto found = kMarks.find(mark);
  return found == kMarks.end() ? -1 : found->second;
}

// Reads one score, line by line, into the caller's Score. The phrase_ flag decides whether a line
// is a command or belongs to the open phrase. Parsing stops at the first error and leaves the
// Score partly filled.
class Parser {
 public:
  Parser(Score& score, std::string& error) : score_(score), error_(error) {}

  bool Run(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      ++line_number_;
      // A comment starts with '#' at the start of a word (f#4 is a note).
      for (size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '#' && (at == 0 || std::isspace(static_cast<unsigned char>(line[at - 1])))) {
          line.erase(at);
          break;
        }
      }
      if (!Line(line)) return false;
    }
    // Both closing checks report the number of the last line read, since the loop is over.
    if (phrase_) return Fail("the last phrase has no 'end'");
    if (score_.order.empty()) return Fail("the score has no 'play' line");
    return true;
  }

 private:
  // Returns false so that callers can store the message and stop with a single return.
  bool Fail(const std::string& what) {
    error_ = "line " + std::to_string(line_number_) + ": " + what;
    return false;
  }

  // The three Find functions return an index rather than a pointer: indices stay valid as the
  // vectors grow, and the compilers use them as they are. -1 means not found.
  int FindInstrument(const std::string& name) const {
    for (size_t i = 0; i < score_.instruments.size(); ++i)
      if (score_.instruments[i].name == name) return static_cast<int>(i);
    return -1;
  }
  int FindVoice(const std::string& name) const {
    for (size_t i = 0; i < score_.voices.size(); ++i)
      if (score_.voices[i].name == name) return static_cast<int>(i);
    return -1;
  }
  int FindPhrase(const std::string& name) const {
    for (size_t i = 0; i < score_.phrases.size(); ++i)
      if (score_.phrases[i].name == name) return static_cast<int>(i);
    return -1;
  }

  bool Line(const std::string& line) {
    // An open phrase takes every line until its 'end', so no voice can be declared inside it and
    // the per-voice vectors keep their size.
    if (phrase_) return PhraseLine(line);
    std::vector<std::string> w = Split(line);
    if (w.empty()) return true;
    const std::string& command = w[0];
    if (command == "title") {
      score_.title = line.substr(line.find("title") + 6);
      return true;
    }
    if (command == "tempo") {
      // Ticks are worked out as notes are read, so a 'tempo' line changes only the phrases below
      // it.
      if (w.size() != 2 || !ToInt(w[1], score_.ticks_per_sixteenth, 1, 32))
        return Fail("'tempo' takes the timer ticks of a sixteenth note, 1 to 32");
      return true;
    }
    if (command == "instrument") return InstrumentLine(w);
    if (command == "voice" || command == "drums") return VoiceLine(w);
    if (command == "phrase") {
      if (w.size() != 2) return Fail("'phrase' takes one name");
      if (FindPhrase(w[1]) >= 0) return Fail("phrase '" + w[1] + "' is defined twice");
      score_.phrases.push_back(Phrase{w[1], 0, {}});
      phrase_ = true;
      // Each phrase starts again for every voice: time 0, not yet used, and dynamic f. A mark set
      // in one phrase does not carry into the next, so a phrase sounds the same wherever it is
      // played.
      voice_time_.assign(score_.voices.size(), 0);
      used_.assign(score_.voices.size(), false);
      velocity_.assign(score_.voices.size(), Velocity("f"));
      return true;
    }
    if (command == "play") {
      // Several 'play' lines add up to one order, and a phrase may be named more than once.
      for (size_t i = 1; i < w.size(); ++i) {
        int phrase = FindPhrase(w[i]);
        if (phrase < 0) return Fail("no phrase named '" + w[i] + "'");
        score_.order.push_back(phrase);
      }
      return true;
    }
    return Fail("unknown command '" + command + "'");
  }

  bool InstrumentLine(const std::vector<std::string>& w) {
    // Five words come before the patch, so its 11 bytes are w[5] to w[15].
    if (w.size() != 16 || w[2] != "gm" || w[4] != "adlib")
      return Fail("'instrument NAME gm PROGRAM adlib' then 11 patch bytes");
    Instrument instrument;
    instrument.name = w[1];
    if (!ToInt(w[3], instrument.program, 0, 127)) return Fail("a General MIDI program is 0 to 127");
    for (int i = 0; i < 11; ++i) {
      int byte = 0;
      // The prefix makes ToInt read hex whatever the digits: "20" is 32, and "08" is not taken for
      // octal.
      if (!ToInt("0x" + w[5 + i], byte, 0, 255)) return Fail("patch bytes are two hex digits");
      instrument.patch[i] = static_cast<uint8_t>(byte);
    }
    if (FindInstrument(instrument.name) >= 0) return Fail("instrument '" + instrument.name + "' is defined twice");
    score_.instruments.push_back(instrument);
    return true;
  }

  bool VoiceLine(const std::vector<std::string>& w) {
    Voice voice;
    bool drums = w[0] == "drums";
    voice.kind = drums ? VoiceKind::kDrums : VoiceKind::kMelodic;
    if (w.size() < 2) return Fail("a voice needs a name");
    voice.name = w[1];
    voice.channel = drums ? kDrumChannel : 0;
    size_t at = 2;
    if (!drums) {
      if (w.size() < 3 || (voice.instrument = FindInstrument(w[2])) < 0)
        return Fail("a voice needs a known instrument");
      at = 3;
    }
    for (; at < w.size(); ++at) {
      const std::string& key = w[at];
      // Moves at on to the word after the setting and parses it. With no word left it fails
      // without moving, so w is never read past its end.
      auto next = [&](int& value, int low, int high) {
        return at + 1 < w.size() && ToInt(w[++at], value, low, high);
      };
      if (key == "adlib" && !drums) {
        if (at + 1 >= w.size()) return Fail("'adlib' takes voice numbers such as 3,4,5");
        std::stringstream list(w[++at]);
        std::string item;
        while (std::getline(list, item, ',')) {
          int v = 0;
          if (!ToInt(item, v, 0, 5)) return Fail("AdLib voices are 0 to 5 (6 to 8 play the rhythm section)");
          voice.adlib_voices.push_back(v);
        }
      } else if (key == "midi") {
        if (!next(voice.channel, 0, 15)) return Fail("'midi' takes a channel 0 to 15");
      } else if (key == "volume") {
        if (!next(voice.volume, 0, 127)) return Fail("'volume' takes 0 to 127");
      } else if (key == "pan") {
        if (!next(voice.pan, 0, 127)) return Fail("'pan' takes 0 to 127");
      } else if (key == "gap") {
        if (!next(voice.gap, 0, 8)) return Fail("'gap' takes 0 to 8 ticks");
      } else if (key == "rhythm" && drums) {
        // The three entries, here and under 'pitches', stand for AdLib voices 6, 7 and 8 in that
        // order; CompileAdlib adds 6 to the index.
        for (int i = 0; i < 3; ++i) {
          if (at + 1 >= w.size() || (voice.rhythm_instruments[i] = FindInstrument(w[++at])) < 0)
            return Fail("'rhythm' takes three known instruments: bass drum, snare and hi-hat, tom and cymbal");
        }
      } else if (key == "pitches" && drums) {
        for (int i = 0; i < 3; ++i) {
          if (at + 1 >= w.size() || !ParseKey(w[++at], voice.rhythm_notes[i]))
            return Fail("'pitches' takes three notes such as c2 g4 d4");
        }
      } else {
        return Fail("unknown voice setting '" + key + "'");
      }
    }
    if (!drums && voice.adlib_voices.empty()) return Fail("voice '" + voice.name + "' has no AdLib voice");
    if (drums && voice.rhythm_instruments[0] < 0) return Fail("drums need 'rhythm' instruments");
    // An AdLib voice holds one note at a time, so two score voices sharing one would cut each
    // other off. Drum voices have an empty list and may be declared more than once.
    for (const Voice& other : score_.voices) {
      if (other.name == voice.name) return Fail("voice '" + voice.name + "' is defined twice");
      for (int v : voice.adlib_voices)
        if (std::find(other.adlib_voices.begin(), other.adlib_voices.end(), v) != other.adlib_voices.end())
          return Fail("AdLib voice " + std::to_string(v) + " belongs to two voices");
    }
    score_.voices.push_back(voice);
    return true;
  }

  bool PhraseLine(const std::string& line) {
    std::vector<std::string> w = Split(line);
    if (w.empty()) return true;
    Phrase& phrase = score_.phrases.back();
    if (w[0] == "end") {
      uint32_t length = 0;
      // The longest used voice sets the length, and the other used voices must match it exactly. A
      // voice without a line in the phrase is simply silent and is not checked.
      for (size_t v = 0; v < voice_time_.size(); ++v)
        if (used_[v]) length = std::max(length, voice_time_[v]);
      for (size_t v = 0; v < voice_time_.size(); ++v) {
        if (used_[v] && voice_time_[v] != length)
          return Fail("in phrase '" + phrase.name + "' voice '" + score_.voices[v].name + "' lasts " +
                      std::to_string(voice_time_[v] / score_.ticks_per_sixteenth) + " sixteenths, not " +
                      std::to_string(length / score_.ticks_per_sixteenth));
      }
      if (length == 0) return Fail("phrase '" + phrase.name + "' is empty");
      phrase.length = length;
      phrase_ = false;
      return true;
    }
    if (w[0].back() != ':') return Fail("a phrase line starts with a voice name and ':'");
    int voice = FindVoice(w[0].substr(0, w[0].size() - 1));
    if (voice < 0) return Fail("no voice named '" + w[0].substr(0, w[0].size() - 1) + "'");
    // A line with only "name:" counts as use too, so that voice must then fill the whole phrase,
    // with rests if need be. Further lines for the same voice go on from where its last one
    // stopped.
    used_[voice] = true;
    for (size_t i = 1; i < w.size(); ++i) {
      if (!Token(phrase, voice, w[i])) return false;
    }
    return true;
  }

  // Handles one word of a phrase line: a bar line, a dynamic, a drum pattern, or pitches with a
  // duration. Only the last two move the voice's time forward.
  bool Token(Phrase& phrase, int voice_index, const std::string& token) {
    const Voice& voice = score_.voices[voice_index];
    uint32_t& time = voice_time_[voice_index];
    if (token == "|") return true;
    if (token[0] == '!') {
      int velocity = Velocity(token.substr(1));
      if (velocity < 0) return Fail("dynamics are !pp !p !mp !mf !f !ff");
      velocity_[voice_index] = velocity;
      return true;
    }
    uint32_t tick = static_cast<uint32_t>(score_.ticks_per_sixteenth);
    if (voice.kind == VoiceKind::kDrums) {
      // One letter per sixteenth: upper case accented, lower case soft.
      for (char c : token) {
        // Bar lines inside a pattern take no time: "B.h.|S.h." lasts eight sixteenths.
        if (c == '|') continue;
        if (c != '.') {
          // strchr also matches the terminating zero, so the test below needs both the null check
          // and *letter.
          const char* letter = std::strchr(kDrumLetters, std::toupper(static_cast<unsigned char>(c)));
          if (!letter || !*letter) return Fail(std::string("unknown drum '") + c + "' (B S H T C, or . for a rest)");
          int velocity = std::isupper(static_cast<unsigned char>(c)) ? kDrumAccent : kDrumSoft;
          phrase.notes.push_back(
              Note{time, time + tick, voice_index, 0, static_cast<int>(letter - kDrumLetters), velocity});
        }
        time += tick;
      }
      return true;
    }
    size_t slash = token.find('/');
    if (slash == std::string::npos) return Fail("'" + token + "' has no duration such as /4");
    int sixteenths = 0;
    if (!ParseDuration(token.substr(slash + 1), sixteenths)) return Fail("'" + token + "' has no valid duration");
    std::string pitch = token.substr(0, slash);
    std::vector<int> keys;
    // A rest leaves keys empty, so no note is added and only the time advances.
    if (pitch != "r") {
      // Chord symbols start with a capital and single notes with a small letter, so "C" is a chord
      // and "c4+e4" falls through to the split at '+'.
      if (!ParseChordSymbol(pitch, keys)) {
        std::stringstream parts(pitch);
        std::string part;
        while (std::getline(parts, part, '+')) {
          int key = 0;
          if (!ParseKey(part, key)) return Fail("'" + part + "' is not a note such as c4, f#3 or bb2");
          keys.push_back(key);
        }
      }
    }
    if (keys.size() > voice.adlib_voices.size())
      return Fail("voice '" + voice.name + "' plays " + std::to_string(voice.adlib_voices.size()) +
                  " notes at once, not " + std::to_string(keys.size()));
    uint32_t length = static_cast<uint32_t>(sixteenths) * tick;
    uint32_t end = time + length;
    // The gap shortens the sound, not the time taken. At tempo 6 a "/4" lasts 24 ticks, and gap 2
    // releases it after 22. A note no longer than the gap still sounds for one tick, and the
    // comparison keeps the unsigned subtraction from going below the start.
    uint32_t cut = length > static_cast<uint32_t>(voice.gap) ? end - voice.gap : time + 1;
    for (size_t slot = 0; slot < keys.size(); ++slot)
      phrase.notes.push_back(Note{time, cut, voice_index, static_cast<int>(slot), keys[slot], velocity_[voice_index]});
    time = end;
    return true;
  }

  Score& score_;
  std::string& error_;
  int line_number_ = 0;
  bool phrase_ = false;
  // These three vectors are indexed like score_.voices and hold the state of the open phrase: the
  // next free tick, whether the voice has appeared, and its current velocity.
  std::vector<uint32_t> voice_time_;
  std::vector<bool> used_;
  std::vector<int> velocity_;
};

// One event of a phrase: offs sort before ons at the same tick.
struct Event {
  uint32_t time;
  // 0 for a key off, 1 for a key on, 2 for a rhythm event.
  int order;
  std::vector<uint8_t> bytes;
};

// Writes the low byte first and drops bits above 16. Both bytes must already exist in out.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Splits a long wait into single bytes of at most kStreamLongestWait. Zero ticks write nothing, so
// events on the same tick follow each other directly.
void EmitWait(std::vector<uint8_t>& out, uint32_t ticks) {
  while (ticks > 0) {
    uint32_t step = std::min<uint32_t>(ticks, kStreamLongestWait);
    out.push_back(static_cast<uint8_t>(step));
    ticks -= step;
  }
}

// Events in time order with waits between them; the phrase lasts `length`.
void EmitPhrase(std::vector<Event> events, uint32_t length, std::vector<uint8_t>& out) {
  // With gap 0 a note ends on the tick where the next begins. The off must come first, or it would
  // silence the new note on the same voice.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.time != b.time ? a.time < b.time : a.order < b.order;
  });
  uint32_t now = 0;
  for (const Event& event : events) {
    EmitWait(out, event.time - now);
    now = event.time;
    out.insert(out.end(), event.bytes.begin(), event.bytes.end());
  }
  // Waits out the rest of the phrase so that the next one starts on time; min keeps the unsigned
  // subtraction from wrapping.
  EmitWait(out, length - std::min(length, now));
  out.push_back(kStreamReturn);
}

// Lays out header, setup, the play order as section calls, and the sections.
bool Assemble(const Score& score, size_t header_bytes, const std::vector<uint8_t>& setup,
              const std::vector<std::vector<uint8_t>>& bodies, const char* what, std::vector<uint8_t>& out,
              std::string& error) {
  out.resize(header_bytes, 0);
  Put16(out, kTuneStartWord, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), setup.begin(), setup.end());
  // The loop point lies behind the setup, so a stream resumed here runs the section calls without
  // repeating the setup.
  Put16(out, kTuneLoopWord, static_cast<uint32_t>(out.size()));
  size_t calls = out.size();
  // Each call takes three bytes, an opcode and a 16-bit offset. They are reserved now and filled
  // in below, once the position of every section is known.
  out.resize(out.size() + 3 * score.order.size(), 0);
  out.push_back(kStreamEnd);
  std::vector<size_t> placed(bodies.size());
  for (size_t i = 0; i < bodies.size(); ++i) {
    placed[i] = out.size();
    out.insert(out.end(), bodies[i].begin(), bodies[i].end());
  }
  for (size_t i = 0; i < score.order.size(); ++i) {
    out[calls + 3 * i] = kStreamCall;
    // Offsets count from the start of the tune, header included. Each repeat of a phrase costs
    // only another three-byte call.
    Put16(out, calls + 3 * i + 1, static_cast<uint32_t>(placed[score.order[i]]));
  }
  if (out.size() > kTuneRoom) {
    error = std::string("the ") + what + " tune takes " + std::to_string(out.size()) + " bytes, more than the " +
            std::to_string(kTuneRoom) + " bytes a tune has room for; shorten the score or repeat phrases";
    return false;
  }
  return true;
}

// F-number and block of a MIDI key on the OPL2.
std::pair<uint8_t, uint8_t> OplPitch(int key) {
  // Key 69 is a4 at 440 Hz, and every 12 keys double the frequency.
  double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
  for (int block = 0; block < 8; ++block) {
    // The first block whose F-number fits in 10 bits is the lowest usable one and gives the finest
    // pitch steps. Key 69 gives 1160 in block 3, too large, and 580 (0x244) in block 4: low byte
    // 0x44, high byte 4 << 2 | 2 = 0x12.
    long fnum = std::lround(hz * std::pow(2.0, 20 - block) / kOplClockHz);
    if (fnum <= 1023) return {static_cast<uint8_t>(fnum & 0xFF), static_cast<uint8_t>((block << 2) | (fnum >> 8))};
  }
  // Keys above 114 do not fit even in block 7 and get the chip's highest pitch, F-number 1023.
  return {0xFF, 0x1F};
}

}  // namespace

// Clears whatever score held before. After a false return it may be half filled and should not be
// compiled.
bool ParseScore(const std::string& text, Score& score, std::string& error) {
  score = Score{};
  return Parser(score, error).Run(text);
}

// Length of one pass through the play order; a phrase counts each time it is played.
uint32_t PieceTicks(const Score& score) {
  uint32_t ticks = 0;
  for (int phrase : score.order) ticks += score.phrases[phrase].length;
  return ticks;
}

// Builds the setup (patches, and the rhythm section if there are drums), then a stream per phrase,
// and copies the patch table into the header last.
bool CompileAdlib(const Score& score, std::vector<uint8_t>& out, std::string& error) {
  // Header: start, loop point, then the patches of every instrument.
  size_t header = kTuneHeaderBytes + kPatchBytes * score.instruments.size();
  std::vector<uint8_t> setup;
  const Voice* drums = nullptr;
  for (const Voice& voice : score.voices) {
    if (voice.kind == VoiceKind::kDrums) {
      // Every drum voice plays the one rhythm section; the first sets it up.
      if (!drums) drums = &voice;
      continue;
    }
    // Every AdLib voice of a score voice gets the same patch, so a chord sounds alike in all its
    // slots. The second byte is the instrument's index in the header's patch table.
    for (int v : voice.adlib_voices) {
      setup.push_back(static_cast<uint8_t>(kAdlibPatch | v));
      setup.push_back(static_cast<uint8_t>(voice.instrument));
    }
  }
  if (drums) {
    for (int i = 0; i < 3; ++i) {
      int v = 6 + i;
      setup.push_back(static_cast<uint8_t>(kAdlibPatch | v));
      setup.push_back(static_cast<uint8_t>(drums->rhythm_instruments[i]));
      auto [low, high] = OplPitch(drums->rhythm_notes[i]);
      // The drums keep these pitches throughout. The high byte is at most 0x1F, which leaves the
      // key-on bit clear: drums are struck through the rhythm register instead.
      setup.insert(setup.end(), {kAdlibRegister, static_cast<uint8_t>(kOplFNumber + v), low, kAdlibRegister,
                                 static_cast<uint8_t>(kOplKeyBlock + v), high});
    }
    setup.insert(setup.end(), {kAdlibRegister, kOplRhythm, kOplRhythmOn});
  }
  std::vector<std::vector<uint8_t>> bodies;
  for (const Phrase& phrase : score.phrases) {
    std::vector<Event> events;
    // Collects the drum bits by tick, so hits of several drum voices on one tick become one event:
    // B with H gives 0x10 | 0x01 = 0x11. Drum velocities and note ends are not used for AdLib.
    std::map<uint32_t, uint8_t> rhythm;
    // The level last written to each voice within this phrase. It starts unknown because any
    // phrase may have played before, so the first note of a voice always writes its level.
    std::array<int, 9> level{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<Note> notes = phrase.notes;
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    for (const Note& note : notes) {
      const Voice& voice = score.voices[note.voice];
      if (voice.kind == VoiceKind::kDrums) {
        rhythm[note.start] |= kRhythmBits[note.key];
        continue;
      }
      auto v = static_cast<uint8_t>(voice.adlib_voices[note.slot]);
      const Instrument& instrument = score.instruments[voice.instrument];
      uint8_t carrier = instrument.patch[3];
      // Velocity 127 keeps the patch's own level, and each 4 steps below add 1 of attenuation.
      // With a carrier byte of 0x4A, velocity 88 gives 10 + 39 / 4 = 19, written with the key
      // scale bits as 0x53.
      int tl = std::min(kQuietestLevel, (carrier & kTotalLevelBits) + (127 - note.velocity) / 4);
      std::vector<uint8_t> on;
      if (tl != level[v]) {
        level[v] = tl;
        on = {static_cast<uint8_t>(kAdlibLevel | v), static_cast<uint8_t>((carrier & kKeyScaleBits) | tl)};
      }
      auto [low, high] = OplPitch(note.key);
      // The level change and the key on share one event, so sorting cannot separate them and the
      // level is set before the note starts.
      on.insert(on.end(), {static_cast<uint8_t>(kAdlibKeyOn | v), low, high});
      events.push_back(Event{note.start, 1, on});
      events.push_back(Event{note.end, 0, {static_cast<uint8_t>(kAdlibKeyOff | v)}});
    }
    for (auto [time, bits] : rhythm) events.push_back(Event{time, 2, {kAdlibRhythm, bits}});
    bodies.emplace_back();
    EmitPhrase(events, phrase.length, bodies.back());
  }
  if (!Assemble(score, header, setup, bodies, "AdLib", out, error)) return false;
  // Assemble has left this part of the header zeroed. The order must be that of score.instruments,
  // since the setup names patches by index.
  for (size_t i = 0; i < score.instruments.size(); ++i)
    std::copy(score.instruments[i].patch.begin(), score.instruments[i].patch.end(),
              out.begin() + kTuneHeaderBytes + kPatchBytes * i);
  return true;
}

// Connects option names to compilers for the command line. The array is static, so the span and
// pointers into it stay valid.
std::span<const TuneCompiler> TuneCompilers() {
  static constexpr std::array kCompilers = {
      TuneCompiler{"adlib", &CompileAdlib},
      TuneCompiler{"roland", &CompileRoland},
  };
  return kCompilers;
}

// Same scheme as CompileAdlib, but the header holds no patches: instruments are chosen by MIDI
// program changes in the setup.
bool CompileRoland(const Score& score, std::vector<uint8_t>& out, std::string& error) {
  std::vector<uint8_t> setup;
  for (const Voice& voice : score.voices) {
    auto ch = static_cast<uint8_t>(voice.channel);
    if (voice.kind == VoiceKind::kMelodic) {
      setup.insert(setup.end(), {static_cast<uint8_t>(kMidiProgram | ch),
                                 static_cast<uint8_t>(score.instruments[voice.instrument].program)});
    }
    // Volume, pan and reverb belong to the channel, so where voices share one, the voice declared
    // last decides them. Drum voices get these too, but no program change.
    setup.insert(setup.end(), {static_cast<uint8_t>(kMidiController | ch), kVolumeControl,
                               static_cast<uint8_t>(voice.volume), static_cast<uint8_t>(kMidiController | ch),
                               kPanControl, static_cast<uint8_t>(voice.pan), static_cast<uint8_t>(kMidiController | ch),
                               kReverbControl, kReverbLevel});
  }
  std::vector<std::vector<uint8_t>> bodies;
  for (const Phrase& phrase : score.phrases) {
    std::vector<Event> events;
    for (const Note& note : phrase.notes) {
      const Voice& voice = score.voices[note.voice];
      auto ch = static_cast<uint8_t>(voice.channel);
      // A drum note's key is only an index from 0 to 4 and must be mapped to a percussion key; a
      // melodic key is already a MIDI key.
      int key = voice.kind == VoiceKind::kDrums ? kGmDrumKeys[note.key] : note.key;
      events.push_back(Event{note.start, 1,
                             {static_cast<uint8_t>(kMidiNoteOn | ch), static_cast<uint8_t>(key),
                              static_cast<uint8_t>(note.velocity)}});
      // Drums get a note off as well, one sixteenth after the hit.
      events.push_back(Event{note.end, 0, {static_cast<uint8_t>(kMidiNoteOff | ch), static_cast<uint8_t>(key), 0}});
    }
    bodies.emplace_back();
    EmitPhrase(events, phrase.length, bodies.back());
  }
  return Assemble(score, 4, setup, bodies, "Roland", out, error);
}

}  // namespace tune
