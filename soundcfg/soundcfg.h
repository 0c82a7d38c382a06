// soundcfg records the user's sound hardware in SOUND.CON, from a keyword on
// the command line or, when there is no SOUND.CON yet, from a menu.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string_view>

#include "console/console.h"

namespace soundcfg {

constexpr int kExitDone = 0;
// SOUND.CON could not be created, written or closed.
constexpr int kExitFileFailed = 255;
// Nothing was done: the input ended while the menu waited for a key (no
// choice was made), or the help or version could not be printed.
constexpr int kExitNotDone = 1;
constexpr int kExitBrokenOff = kExitNotDone;

struct SelectionState {
  uint16_t SoundDevice = 0;
};

// Sets SoundDevice from the first keyword that matches (whole, the letters
// a to z standing for A to Z as well) and says whether one did; otherwise
// SoundDevice stays.
bool ChooseFromArgument(SelectionState& state, std::string_view argument);

// Draws the selection box and waits for 1 to 4. Returns false, with
// SoundDevice unchanged, when no key can come any more.
bool ShowSoundMenu(console::Console& console, SelectionState& state);

// Where a run's words go besides the console. `out` takes the help and the
// version. `notices` takes the line saying what a word that names no card
// wrote; none when nobody would read it (standard error is no terminal), so
// that a keyword run prints nothing, as it always did. `errors` takes the
// line saying that SOUND.CON could not be written, and why, or that the
// input ended at the menu.
struct Output {
  std::ostream* out = nullptr;
  std::ostream* notices = nullptr;
  std::ostream* errors = nullptr;
};

// One run of the program on SOUND.CON in `directory`; gives the exit code.
// "--help", "-h" and "--version" print their text to `output.out` and
// change nothing; every other first argument is a keyword. Where the menu
// is shown although SOUND.CON cannot be made, it is still answered; then,
// with the console restored, one line says that the choice was not saved
// and why.
int RunSoundcfg(std::span<const std::string_view> arguments, console::Console& console,
                const std::filesystem::path& directory, const Output& output = {});

}  // namespace soundcfg
