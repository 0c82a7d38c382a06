// The command line of intro and the environment it reads. Without options it
// plays the show in a window, as the original did; every option belongs to
// the port and none changes the show. Both are tables here, which drive the
// parsing and --help alike; the environment is read here once, so nothing
// below reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/sdl/renderer_choice.h"
#include "pc/sound_hardware.h"

namespace intro {

struct Options {
  bool headless = false;
  std::string frame_log;
  std::string keys;
  // --record FILE, in order; --wav FILE adds one too.
  std::vector<std::string> records;
  std::string headlines;
  // --translation: the headlines' texts for the subtitles in other words.
  std::string translation;
  std::string soundfont;
  // --sound: the card for this run in place of SOUND.CON's.
  std::optional<uint16_t> sound;
  // The game directory; empty: the current directory.
  std::string game;
  bool fullscreen = false;
  int scale = 0;
  // --renderer, or else INTRO_RENDERER.
  host::RendererChoice renderer = host::RendererChoice::kAuto;
  bool help = false;
  bool version = false;
  // The arguments as given, for a hint that repeats the command line.
  std::vector<std::string> arguments;

  // From the environment.
  pc::OplEmulator opl = pc::OplEmulator::kNuked;  // INTRO_OPL
  bool whole_multiples_only = false;              // INTRO_SCALING=whole
  std::string timing_log;                         // INTRO_TIMING_LOG
  std::string soundfont_list;                     // SDL_SOUNDFONTS
};

// One option or environment variable: its name, the name of its value in
// --help (empty for a switch), the line --help gives it, and what it does
// to the options; `take` sets `error` (one line) on a value it refuses.
struct Setting {
  std::string_view name;
  std::string_view value;
  std::string_view help;
  bool (*take)(Options& options, std::string_view value, std::string& error);
};

// The command-line options, in the order --help lists them.
std::span<const Setting> CommandLineOptions();
// The environment variables, in the order --help lists them.
std::span<const Setting> EnvironmentVariables();

// Reads the command line and the environment's values; on a value that
// cannot be honoured returns nothing and sets `error` to one line. `get`
// looks one name up (std::getenv in the program).
using Lookup = const char* (*)(const char* name);
std::optional<Options> ParseOptions(int argc, char** argv, Lookup get, std::string& error);
// The text of --help.
std::string Usage();

}  // namespace intro
