/*
 * Turns the environment and then the command line into one Options value, and writes the help from
 * the same two tables. Each row carries a function that checks one value and stores it;
 * ParseOptions finds the row and calls that function, and the first refusal ends the parse with
 * one line in `error`. Later values replace earlier ones, except that captures add up. Paths are
 * stored as given; whether a game directory or a headline bank can be read comes out in
 * Session::Prepare.
 */
#include "app/options.h"

#include <array>
#include <cstdlib>

#include "host/capture/capture.h"
#include "shared/soundconfig/sound_cards.h"

namespace intro {
namespace {

// Switches, and options whose value is kept as it is.
template <bool Options::*Flag>
bool Set(Options& options, std::string_view, std::string&) {
  options.*Flag = true;
  return true;
}
// An assignment, so an option given twice keeps its last value. An empty value on the command line
// is stored too, and leaves the field as though nothing had been given.
template <std::string Options::*Text>
bool Keep(Options& options, std::string_view value, std::string&) {
  options.*Text = value;
  return true;
}

// Appends where Keep replaces: `--record a.gif --record b.wav` asks for two captures, in that
// order. The ending is judged later, in Session::Prepare.
bool TakeRecord(Options& options, std::string_view value, std::string&) {
  options.records.emplace_back(value);
  return true;
}

// Uses the same lookup by ending as --record, so that both agree on what a .wav is. An unknown
// ending gives a null format, hence the test before its ending is read.
bool TakeWav(Options& options, std::string_view value, std::string& error) {
  const host::CaptureFormat* format = host::FindCaptureFormat(value);
  if (format == nullptr || format->ending != ".wav") {
    error = "--wav takes a file name ending in .wav, not '" + std::string(value) + "'";
    return false;
  }
  return TakeRecord(options, value, error);
}

bool TakeSound(Options& options, std::string_view value, std::string& error) {
  // The keywords of soundcfg, matched as it matches them.
  if (const soundconfig::SoundCard* card = soundconfig::FindSoundCardByKeyword(value)) {
    // Keeps the card's number, not its keyword: CardOfTheShow returns it, and Session::Build
    // encodes it as the contents of SOUND.CON.
    options.sound = card->value;
    return true;
  }
  error = "--sound takes " + soundconfig::KeywordChoices();
  return false;
}

bool TakeRenderer(Options& options, std::string_view value, std::string& error) {
  std::optional<host::RendererChoice> named = host::RendererNamed(value);
  if (!named) {
    error = "--renderer takes auto, software or gpu";
    return false;
  }
  options.renderer = *named;
  return true;
}

bool TakeScale(Options& options, std::string_view value, std::string& error) {
  std::string text(value);
  char* end = nullptr;
  long scale = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so "2x" leaves `end` on the x and is
  // refused. A number too large for a long comes back as the largest long and fails the upper
  // bound, which also keeps the cast to int below exact.
  if (text.empty() || *end != '\0' || scale < 1 || scale > 16) {
    error = "--scale takes a whole number from 1 to 16";
    return false;
  }
  options.scale = static_cast<int>(scale);
  return true;
}

// An empty second field makes a switch, for which ParseOptions takes no further argument. Usage
// recognises --sound and --record by their functions and lists their choices below them; --wav has
// a function of its own, so the endings are listed once.
constexpr std::array kOptions = {
    Setting{"--headless", "", "run without a window, in virtual time, as fast as possible", &Set<&Options::headless>},
    Setting{"--game", "DIR", "play the game in DIR in place of the current directory", &Keep<&Options::game>},
    Setting{"--sound", "CARD",
            "the sound card for this run, in place of the one that SOUND.CON\n"
            "names (which is neither read nor written):",
            &TakeSound},
    Setting{"--frame-log", "FILE", "write one line per presented frame to FILE", &Keep<&Options::frame_log>},
    Setting{"--keys", "LIST", "press a key after each listed frame (e.g. 5,200,200)", &Keep<&Options::keys>},
    Setting{"--record", "FILE",
            "capture the show (headless); give it again for more captures\n"
            "of one show. FILE's ending picks what is written:",
            &TakeRecord},
    Setting{"--wav", "FILE", "the same as --record FILE for a FILE ending in .wav", &TakeWav},
    Setting{"--headlines", "BANK",
            "play with a 3632-byte headline bank in place of the game's own\n"
            "(GRAPHICS\\HEADLINE.BIN) or the built-in one",
            &Keep<&Options::headlines>},
    Setting{"--translation", "FILE",
            "write the headlines in the subtitles in the words of FILE: one\n"
            "line per headline, its place (1 to 27), a tab and the text",
            &Keep<&Options::translation>},
    Setting{"--soundfont", "FILE", "the General MIDI SoundFont for Roland music", &Keep<&Options::soundfont>},
    Setting{"--fullscreen", "", "start in full screen (Alt+Enter toggles)", &Set<&Options::fullscreen>},
    Setting{"--scale", "N", "start with the window N times 320x240 (1 to 16)", &TakeScale},
    Setting{"--renderer", "WHICH", "auto (the default), software or gpu: how the window draws", &TakeRenderer},
    Setting{"--help", "", "show this text", &Set<&Options::help>},
    Setting{"--version", "", "show the version", &Set<&Options::version>},
};

bool TakeOpl(Options& options, std::string_view value, std::string& error) {
  if (value == "mame") {
    options.opl = pc::OplEmulator::kMame;
  } else if (value == "nuked") {
    options.opl = pc::OplEmulator::kNuked;
  } else {
    error = "INTRO_OPL is '" + std::string(value) + "'; it takes nuked or mame";
    return false;
  }
  return true;
}

// One word is enough: an unset or empty variable is skipped by ParseOptions and leaves the flag
// false.
bool TakeScaling(Options& options, std::string_view value, std::string& error) {
  if (value != "whole") {
    error = "INTRO_SCALING is '" + std::string(value) + "'; it takes whole";
    return false;
  }
  options.whole_multiples_only = true;
  return true;
}

// Shares the names and the assignment with --renderer, but replaces its message, which would name
// an option that the user did not give.
bool TakeEnvironmentRenderer(Options& options, std::string_view value, std::string& error) {
  if (TakeRenderer(options, value, error)) return true;
  error = "INTRO_RENDERER is '" + std::string(value) + "'; it takes auto, software or gpu";
  return false;
}

constexpr std::array kEnvironment = {
    Setting{"INTRO_OPL", "mame", "the lighter OPL2 emulator (the default, nuked, is exact)", &TakeOpl},
    Setting{"INTRO_SCALING", "whole", "scale the window by whole multiples only", &TakeScaling},
    Setting{"INTRO_RENDERER", "W", "the window's renderer when --renderer is not given", &TakeEnvironmentRenderer},
    Setting{"INTRO_TIMING_LOG", "F", "write the times of every tick and frame of a window run to F",
            &Keep<&Options::timing_log>},
    Setting{"SDL_SOUNDFONTS", "F;G", "SoundFonts to try when --soundfont is not given",
            &Keep<&Options::soundfont_list>},
};

// Compares whole names, so `--scale=2` is unknown: a value must be an argument of its own.
const Setting* FindOption(std::string_view name) {
  if (name == "-h") name = "--help";
  for (const Setting& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// "  --game DIR          play ..." with the help's further lines under the first.
void AddLines(std::string& text, std::string_view left, std::string_view help, size_t column) {
  std::string line = "  " + std::string(left);
  // Pads to the column, with at least one space after a long left side. "INTRO_SCALING=whole" has
  // 19 characters, 21 with the indent, so in a column of 22 one space remains.
  line.resize(std::max(column, line.size() + 1), ' ');
  // With `<=` an empty help still prints its left side. On the last line `end` is the text's size,
  // so `start` becomes one more and the loop ends.
  for (size_t start = 0; start <= help.size();) {
    size_t end = std::min(help.find('\n', start), help.size());
    text += (start == 0 ? line : std::string(column, ' ')) + std::string(help.substr(start, end - start)) + "\n";
    start = end + 1;
  }
}

}  // namespace

std::span<const Setting> CommandLineOptions() { return kOptions; }
std::span<const Setting> EnvironmentVariables() { return kEnvironment; }

std::string Usage() {
  constexpr size_t kColumn = 22;
  std::string text =
      "Usage: intro [options]\n"
      "Plays the opening show from the game directory (the current directory).\n"
      "\n";
  for (const Setting& option : kOptions) {
    std::string left(option.name);
    if (!option.value.empty()) left += " " + std::string(option.value);
    AddLines(text, left, option.help, kColumn);
    if (option.take == &TakeSound) text += std::string(kColumn + 2, ' ') + soundconfig::KeywordChoices() + "\n";
    if (option.take == &TakeRecord) {
      for (const host::CaptureFormat& format : host::CaptureFormats()) {
        text += std::string(kColumn + 2, ' ') + std::string(format.ending) + "  " + std::string(format.what) + "\n";
      }
    }
  }
  text +=
      "\n"
      "In the window, any key cuts the current picture's hold short; Alt+Enter\n"
      "switches full screen, F12 saves the picture, Pause pauses, Ctrl+Q ends the show.\n"
      "\n"
      "Environment:\n";
  for (const Setting& variable : kEnvironment) {
    AddLines(text, std::string(variable.name) + "=" + std::string(variable.value), variable.help, kColumn);
  }
  return text;
}

std::optional<Options> ParseOptions(int argc, char** argv, Lookup get, std::string& error) {
  Options options;
  // The environment first: the command line overrides it. Unset and empty
  // both mean the default.
  for (const Setting& variable : kEnvironment) {
    // A string_view need not end in a NUL, so the lookup gets a string made for the call.
    const char* value = get(std::string(variable.name).c_str());
    if (value == nullptr || *value == '\0') continue;
    // A refused variable ends the parse here, even when an option on the command line would have
    // overridden it.
    if (!variable.take(options, value, error)) {
      error.insert(0, "intro: ");
      return std::nullopt;
    }
  }
  // Copied in full before the parse, so the vector no longer grows while `arg` refers into it.
  // Session's hint also repeats the command line from this copy.
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  for (size_t i = 0; i < options.arguments.size(); ++i) {
    const std::string& arg = options.arguments[i];
    const Setting* option = FindOption(arg);
    if (option == nullptr) {
      error = "intro: unknown option '" + arg + "' (see --help)";
      return std::nullopt;
    }
    std::string value;
    // The next argument is the value whatever it looks like: `--game --help` names a directory
    // called "--help". Stepping `i` past it keeps it from being read as an option.
    if (!option->value.empty()) {
      if (i + 1 >= options.arguments.size()) {
        error = "intro: " + arg + " needs a value";
        return std::nullopt;
      }
      value = options.arguments[++i];
    }
    if (!option->take(options, value, error)) {
      error.insert(0, "intro: ");
      return std::nullopt;
    }
  }
  // --help and --version have only set flags, so a bad argument after them still fails the parse;
  // main acts on them once it succeeds.
  return options;
}

}  // namespace intro
