// The command line of intro and the environment it reads. Without options it
// plays the show in a window, as the original did; every option belongs to
// the port and none changes the show. The environment is read here once, so
// nothing below reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pc/sound_hardware.h"

namespace intro {

// How the window draws: through the graphics processor, straight into the
// window where the only renderer is a software rasteriser, or picked by
// what the machine has.
enum class Renderer { kAuto, kSoftware, kGpu };

struct Options {
  bool headless = false;
  std::string frame_log;
  std::string keys;
  // --record FILE, in order; --wav FILE adds one too.
  std::vector<std::string> records;
  std::string headlines;
  std::string soundfont;
  // The game directory; empty: the current directory.
  std::string game;
  bool fullscreen = false;
  int scale = 0;
  // --renderer, or else INTRO_RENDERER.
  Renderer renderer = Renderer::kAuto;
  bool help = false;
  bool version = false;

  // From the environment.
  pc::OplEmulator opl = pc::OplEmulator::kNuked;  // INTRO_OPL
  bool whole_multiples_only = false;              // INTRO_SCALING=whole
  std::string timing_log;                         // INTRO_TIMING_LOG
  std::string soundfont_list;                     // SDL_SOUNDFONTS
};

// Reads the environment's values; on a value that cannot be honoured
// returns nothing and sets `error` to one line. `get` looks one name up
// (std::getenv in the program).
using Lookup = const char* (*)(const char* name);
std::optional<Options> ParseOptions(int argc, char** argv, Lookup get, std::string& error);
// The text of --help.
std::string Usage();

}  // namespace intro
