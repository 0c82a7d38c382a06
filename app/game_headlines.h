// A game directory's own headline bank, "GRAPHICS\HEADLINE.BIN": changed
// headlines that stay with their game, played without --headlines.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "intro/frame/program.h"

namespace intro {

constexpr std::string_view kGameHeadlineBank = "GRAPHICS\\HEADLINE.BIN";

// Reads the bank of the game in `game` into `bank`, found as every file of
// the game is found (any case, nothing outside the directory, a regular
// file only). A game without one leaves `bank` as it is. A file that is not
// a bank of exactly 3632 bytes, or that cannot be read, gives the line that
// says why.
std::optional<std::string> ReadGameHeadlineBank(const std::filesystem::path& game,
                                                std::optional<std::array<uint8_t, kHeadlineBankBytes>>& bank);

}  // namespace intro
