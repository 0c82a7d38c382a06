// Where intro finds what an installed copy keeps beside it: the demo game
// and the window's module, laid out under one prefix as the package lays
// them out (games/intro or bin/intro, share/intro/game,
// lib/.../intro/intro-window.so).
// A build tree keeps the module next to the program instead.
#pragma once

#include <filesystem>
#include <optional>

namespace intro {

// The installed demo game directory, when the program is an installed one
// and the game is there.
std::optional<std::filesystem::path> InstalledDemoGame();
// Where this copy of intro has its window's module: for the build's own
// program the module the build made beside it, for an installed one the
// module in the installed copy's library folder. Only there is it looked
// for, so that a module left anywhere else (such as the program's folder)
// is never loaded. Empty for a build without the window.
std::optional<std::filesystem::path> WindowModulePath();

}  // namespace intro
