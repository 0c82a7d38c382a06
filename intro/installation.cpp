/*
 * Works out, from the running executable's own path, where the demo game and the window module may
 * lie. The program's folder comes from a symbolic link, and taking a known program directory off
 * its end gives the install prefix, to which both lookups append their own directory. Nothing is
 * cached, so each call reads the link again, and an unreadable link just yields no result.
 */
#include "intro/installation.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "pc/dos.h"

namespace intro {
namespace {

constexpr const char* kWindowModule = "intro-window.so";

std::optional<std::filesystem::path> ProgramFolder() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return program.parent_path();
}

// The prefix of an installed program: its folder less the one of
// INTRO_INSTALLED_PROGRAM_DIRS (separated by ':') that it ends in; the
// install picks one of them for its prefix. Nothing elsewhere (a build tree).
std::optional<std::filesystem::path> Prefix() {
  std::optional<std::filesystem::path> folder = ProgramFolder();
  if (!folder) return std::nullopt;
  std::string_view dirs = INTRO_INSTALLED_PROGRAM_DIRS;
  while (!dirs.empty()) {
    size_t end = std::min(dirs.find(':'), dirs.size());
    std::filesystem::path prefix = *folder;
    bool matches = true;
    std::vector<std::filesystem::path> parts;
    for (const auto& part : std::filesystem::path(dirs.substr(0, end))) {
      if (part != "." && !part.empty()) parts.push_back(part);
    }
    // Compares from the last component backwards and drops one from the prefix at each step: with
    // bin/intro, the folder /usr/bin/intro loses intro, then bin, and leaves /usr.
    for (auto part = parts.rbegin(); part != parts.rend() && matches; ++part) {
      matches = prefix.filename() == *part;
      prefix = prefix.parent_path();
    }
    // An entry without components would match every folder, so it is passed over.
    if (matches && !parts.empty()) return prefix;
    // The last entry has no colon after it; the clamp then empties the view, which ends the loop.
    dirs.remove_prefix(std::min(end + 1, dirs.size()));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> InstalledDemoGame() {
  std::optional<std::filesystem::path> prefix = Prefix();
  if (!prefix) return std::nullopt;
  std::filesystem::path game = *prefix / INTRO_INSTALLED_GAME_DIR;
  if (!pc::DosFolderExists(game, "GRAPHICS")) return std::nullopt;
  return game;
}

std::vector<std::filesystem::path> WindowModuleCandidates() {
  std::vector<std::filesystem::path> candidates;
  if (std::optional<std::filesystem::path> folder = ProgramFolder()) candidates.push_back(*folder / kWindowModule);
  if (std::optional<std::filesystem::path> prefix = Prefix()) {
    candidates.push_back(*prefix / INTRO_INSTALLED_MODULE_DIR / kWindowModule);
  }
  return candidates;
}

}  // namespace intro
