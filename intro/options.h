// The command line of intro. Without options it plays the show in a window,
// as the original did; every option belongs to the port and none changes
// the show.
#pragma once

#include <optional>
#include <string>

namespace intro {

struct Options {
  bool headless = false;
  std::string frame_log;
  std::string keys;
  std::string record;
  std::string wav;
  std::string headlines;
  std::string soundfont;
  bool fullscreen = false;
  int scale = 0;
  bool help = false;
  bool version = false;
};

// Parses argv; on a mistake returns nothing and sets `error` to one line.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);
extern const char* const kUsage;

}  // namespace intro
