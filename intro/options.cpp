/*
 * Turns the command line and a few environment variables into one Options value, or into no value
 * and an error text. ParseOptions walks the arguments first and stops at the first mistake. It
 * then passes the partly filled Options to ReadEnvironment, which adds the settings that have no
 * argument and the renderer if no argument chose one. Variables are read through the caller's
 * Lookup rather than from the process directly. The help text is built separately, from a template
 * and the list of capture formats.
 */
#include "intro/options.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/common/capture.h"

namespace intro {

namespace {

// The %s is a slot that Usage fills by searching for it, not a printf format, so it must stay the
// first %s in the text.
constexpr const char* kOptions =
    "Usage: intro [options]\n"
    "Plays the opening show from the game directory (the current directory).\n"
    "\n"
    "  --headless          run without a window, in virtual time, as fast as possible\n"
    "  --game DIR          play the game in DIR in place of the current directory\n"
    "  --frame-log FILE    write one line per presented frame to FILE\n"
    "  --keys LIST         press a key after each listed frame (e.g. 5,200,200)\n"
    "  --record FILE       capture the show (headless); give it again for more captures\n"
    "                      of one show. FILE's ending picks what is written:\n"
    "%s"
    "  --wav FILE          the same as --record FILE for a FILE ending in .wav\n"
    "  --headlines BANK    play with a 3632-byte headline bank in place of the built-in one\n"
    "  --soundfont FILE    the General MIDI SoundFont for Roland music\n"
    "  --fullscreen        start in full screen (Alt+Enter toggles)\n"
    "  --scale N           start with the window N times 320x240 (1 to 16)\n"
    "  --renderer WHICH    auto (the default), software or gpu: how the window draws\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "Environment:\n"
    "  INTRO_OPL=mame      the lighter OPL2 emulator (the default, nuked, is exact)\n"
    "  INTRO_SCALING=whole scale the window by whole multiples only\n"
    "  INTRO_RENDERER=W    the window's renderer when --renderer is not given\n"
    "  INTRO_TIMING_LOG=F  write the times of every tick and frame of a window run to F\n"
    "  SDL_SOUNDFONTS=F;G  SoundFonts to try when --soundfont is not given\n";

// One environment variable: unset and empty both mean the default.
std::string_view Value(Lookup get, const char* name) {
  const char* value = get(name);
  // A string_view must not be built from a null pointer, hence the test.
  return value ? std::string_view(value) : std::string_view();
}

// Matches exactly, case included. The option and the variable share it, and an empty result lets
// each caller word its own error.
std::optional<Renderer> RendererNamed(std::string_view name) {
  if (name == "auto") return Renderer::kAuto;
  if (name == "software") return Renderer::kSoftware;
  if (name == "gpu") return Renderer::kGpu;
  return std::nullopt;
}

bool ReadEnvironment(Lookup get, Options& options, bool renderer_given, std::string& error) {
  std::string_view opl = Value(get, "INTRO_OPL");
  // Only mame changes the field; nuked and an empty value both keep the default, and anything else
  // is refused.
  if (opl == "mame") {
    options.opl = pc::OplEmulator::kMame;
  } else if (!opl.empty() && opl != "nuked") {
    error = "intro: INTRO_OPL is '" + std::string(opl) + "'; it takes nuked or mame";
    return false;
  }
  std::string_view scaling = Value(get, "INTRO_SCALING");
  if (scaling == "whole") {
    options.whole_multiples_only = true;
  } else if (!scaling.empty()) {
    error = "intro: INTRO_SCALING is '" + std::string(scaling) + "'; it takes whole";
    return false;
  }
  std::string_view renderer = Value(get, "INTRO_RENDERER");
  // When --renderer was given, the variable is not looked at further, so even an unknown name in
  // it raises no error.
  if (!renderer_given && !renderer.empty()) {
    std::optional<Renderer> named = RendererNamed(renderer);
    if (!named) {
      error = "intro: INTRO_RENDERER is '" + std::string(renderer) + "'; it takes auto, software or gpu";
      return false;
    }
    options.renderer = *named;
  }
  // This value and the next are taken as they are, without a check; unset gives an empty one.
  options.timing_log = Value(get, "INTRO_TIMING_LOG");
  options.soundfont_list = Value(get, "SDL_SOUNDFONTS");
  return true;
}

}  // namespace

std::string Usage() {
  std::string formats;
  for (const host::CaptureFormat& format : host::CaptureFormats()) {
    formats += "                        " + std::string(format.ending) + "  " + std::string(format.what) + "\n";
  }
  std::string text = kOptions;
  // The 2 is the length of the marker. Without a marker in the template, find would return npos
  // and replace would throw.
  text.replace(text.find("%s"), 2, formats);
  return text;
}

std::optional<Options> ParseOptions(int argc, char** argv, Lookup get, std::string& error) {
  Options options;
  bool renderer_given = false;
  // Starts at 1 because argv[0] is the program's name. A repeated option overwrites its earlier
  // value, except --record and --wav, whose paths accumulate in one list.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      // The next argument is taken whatever it looks like: in "--keys --headless" the key list
      // becomes "--headless". Advancing i keeps the loop from reading the value again as an
      // option.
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
    } else if (arg == "--record" || arg == "--wav") {
      std::string path;
      if (!value(path)) return std::nullopt;
      // Only --wav has its ending checked here; a --record path goes into the list unexamined.
      if (arg == "--wav" && !host::IsCaptureOf(path, host::CaptureKind::kWav)) {
        error = "intro: --wav takes a file name ending in .wav, not '" + path + "'";
        return std::nullopt;
      }
      options.records.push_back(path);
    } else if (arg == "--headlines") {
      if (!value(options.headlines)) return std::nullopt;
    } else if (arg == "--soundfont") {
      if (!value(options.soundfont)) return std::nullopt;
    } else if (arg == "--game") {
      if (!value(options.game)) return std::nullopt;
    } else if (arg == "--renderer") {
      std::string name;
      if (!value(name)) return std::nullopt;
      std::optional<Renderer> named = RendererNamed(name);
      if (!named) {
        error = "intro: --renderer takes auto, software or gpu";
        return std::nullopt;
      }
      options.renderer = *named;
      // Set for auto as well, so "--renderer auto" overrides INTRO_RENDERER=gpu.
      renderer_given = true;
    } else if (arg == "--scale") {
      std::string text;
      if (!value(text)) return std::nullopt;
      char* end = nullptr;
      long scale = std::strtol(text.c_str(), &end, 10);
      // strtol stops at the first character it cannot use, so 2.5 gives 2 with end at ".5" and is
      // refused. A number too large for long comes back as the largest or smallest long, which the
      // range test rejects.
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
  // Runs after the loop because only then is it settled whether an argument chose the renderer.
  if (!ReadEnvironment(get, options, renderer_given, error)) return std::nullopt;
  return options;
}

}  // namespace intro
