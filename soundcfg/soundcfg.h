// soundcfg records the user's sound hardware in SOUND.CON, from a keyword on
// the command line or, when there is no SOUND.CON yet, from a menu.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "console/console.h"

namespace soundcfg {

constexpr int kExitDone = 0;
// SOUND.CON could not be created, written or closed.
constexpr int kExitFileFailed = 255;
// The input ended while the menu waited for a key; no choice was made.
constexpr int kExitBrokenOff = 1;

struct SelectionState {
  uint16_t SoundDevice = 0;
};

// Whole-word match in which the letters a to z stand for A to Z as well.
bool MatchesKeyword(std::string_view argument, std::string_view keyword);

// Sets SoundDevice from the first keyword that matches; otherwise it stays.
void ChooseFromArgument(SelectionState& state, std::string_view argument);

// Draws the selection box and waits for 1 to 4. Returns false, with
// SoundDevice unchanged, when no key can come any more.
bool ShowSoundMenu(console::Console& console, SelectionState& state);

// One run of the program on SOUND.CON in `directory`; gives the exit code.
int RunSoundcfg(std::span<const std::string_view> arguments, console::Console& console,
                const std::filesystem::path& directory);

}  // namespace soundcfg
