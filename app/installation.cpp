#include "app/installation.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "pc/dos.h"

namespace intro {
namespace {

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
    for (auto part = parts.rbegin(); part != parts.rend() && matches; ++part) {
      matches = prefix.filename() == *part;
      prefix = prefix.parent_path();
    }
    if (matches && !parts.empty()) return prefix;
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

std::optional<std::filesystem::path> WindowModulePath() {
  std::string_view built = INTRO_BUILT_MODULE;
  if (built.empty()) return std::nullopt;
  std::error_code error;
  // The same file as the program the build made, whatever the path to it.
  if (std::filesystem::equivalent("/proc/self/exe", INTRO_BUILT_PROGRAM, error)) return std::filesystem::path(built);
  std::optional<std::filesystem::path> prefix = Prefix();
  if (!prefix) return std::nullopt;
  return *prefix / INTRO_INSTALLED_MODULE_DIR / std::filesystem::path(built).filename();
}

}  // namespace intro
