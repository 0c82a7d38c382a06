#include "intro/options.h"

#include <cstdlib>
#include <cstring>

namespace intro {

const char* const kUsage =
    "Usage: intro [options]\n"
    "Plays the opening show from the game directory (the current directory).\n"
    "\n"
    "  --headless          run without a window, in virtual time, as fast as possible\n"
    "  --frame-log FILE    write one line per presented frame to FILE\n"
    "  --keys LIST         press a key after each listed frame (e.g. 5,200,200)\n"
    "  --record FILE       capture the show as FILE.gif or FILE.mp4 (headless)\n"
    "  --wav FILE          write the show's music to FILE.wav (headless)\n"
    "  --headlines BANK    play with a 3632-byte headline bank in place of the built-in one\n"
    "  --soundfont FILE    the General MIDI SoundFont for Roland music\n"
    "  --fullscreen        start in full screen (Alt+Enter toggles)\n"
    "  --scale N           start with the window N times 320x240\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "Environment: INTRO_OPL=mame picks the lighter OPL2 emulator (the default is the\n"
    "exact Nuked one); INTRO_SCALING=whole scales the window by whole multiples only;\n"
    "SDL_SOUNDFONTS names a SoundFont when --soundfont is not given.\n";

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = "intro: " + arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--fullscreen") {
      options.fullscreen = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--frame-log") {
      if (!value(options.frame_log)) return std::nullopt;
    } else if (arg == "--keys") {
      if (!value(options.keys)) return std::nullopt;
    } else if (arg == "--record") {
      if (!value(options.record)) return std::nullopt;
    } else if (arg == "--wav") {
      if (!value(options.wav)) return std::nullopt;
    } else if (arg == "--headlines") {
      if (!value(options.headlines)) return std::nullopt;
    } else if (arg == "--soundfont") {
      if (!value(options.soundfont)) return std::nullopt;
    } else if (arg == "--scale") {
      std::string text;
      if (!value(text)) return std::nullopt;
      char* end = nullptr;
      long scale = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || scale < 1 || scale > 16) {
        error = "intro: --scale takes a whole number from 1 to 16";
        return std::nullopt;
      }
      options.scale = static_cast<int>(scale);
    } else {
      error = "intro: unknown option '" + arg + "' (see --help)";
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace intro
