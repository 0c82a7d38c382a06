// The headline bank and its readable source: 27 display-order offsets and
// the texts in CP437, written as UTF-8 lines with their place in the order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace headlines {

constexpr size_t kBankBytes = 3632;
constexpr size_t kOrderEntries = 27;
constexpr size_t kOrderBytes = 2 * kOrderEntries;

// One text of the bank: its CP437 bytes (no terminator) and its place in the
// display order, 1..27, or 0 when it is never shown.
struct Headline {
  std::string bytes;
  int place = 0;
};

// Parses the readable source. On an error returns nothing and says why,
// with the line number.
std::optional<std::vector<Headline>> ParseSource(std::string_view source, std::string& error);
// Builds the 3632-byte bank: the order table, the texts back to back, zero filler.
std::optional<std::vector<uint8_t>> BuildBank(const std::vector<Headline>& texts, std::string& error);
// Reads a bank back into its texts; entries that point elsewhere than at the
// start of a text are reported in `warnings`.
std::vector<Headline> ReadBank(std::span<const uint8_t> bank, std::vector<std::string>& warnings);
// The readable source of a list of texts, as ParseSource takes it.
std::string WriteSource(const std::vector<Headline>& texts);

}  // namespace headlines
