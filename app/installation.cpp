#include "app/installation.h"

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

std::vector<std::filesystem::path> WindowModuleCandidates() {
  std::vector<std::filesystem::path> candidates;
  if (std::optional<std::filesystem::path> folder = ProgramFolder()) candidates.push_back(*folder / kWindowModule);
  if (std::optional<std::filesystem::path> prefix = Prefix()) {
    candidates.push_back(*prefix / INTRO_INSTALLED_MODULE_DIR / kWindowModule);
  }
  return candidates;
}

}  // namespace intro
