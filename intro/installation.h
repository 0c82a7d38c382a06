// Where intro finds what an installed copy keeps beside it: the demo game
// and the window's module, laid out under one prefix as the package lays
// them out (games/intro or bin/intro, share/intro/game,
// lib/.../intro/intro-window.so).
// A build tree keeps the module next to the program instead.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace intro {

// The installed demo game directory, when the program is an installed one
// and the game is there.
std::optional<std::filesystem::path> InstalledDemoGame();
// The places where the window's module may lie, most likely first: next to
// the program (a build tree), then the installed copy's library folder.
std::vector<std::filesystem::path> WindowModuleCandidates();

}  // namespace intro
