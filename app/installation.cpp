#include "app/installation.h"

#include <string_view>

#include "pc/dos.h"

namespace intro {
namespace {

std::optional<std::filesystem::path> ProgramFolder() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return program.parent_path();
}

// The prefix of an installed program: its folder less INTRO_INSTALLED_PROGRAM_DIR.
std::optional<std::filesystem::path> Prefix() {
  std::optional<std::filesystem::path> prefix = ProgramFolder();
  if (!prefix) return std::nullopt;
  for (const auto& part : std::filesystem::path(INTRO_INSTALLED_PROGRAM_DIR)) {
    if (part != "." && !part.empty()) prefix = prefix->parent_path();
  }
  return prefix;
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
