/*
 * Turns headline source lines into the fixed-size bank and back, with a vector of Headline between
 * the two forms. ParseSource feeds BuildBank when compiling, and ReadBank feeds WriteSource when
 * showing. The bank opens with 27 little-endian offsets counted from its own start, and
 * zero-terminated texts follow in the order of the source. ParseSource checks each line by itself;
 * clashing or missing places come to light in BuildBank, whose errors therefore carry no line
 * number.
 */
#include "tools/headlines/headline_source.h"

#include <algorithm>
#include <array>

#include "shared/cp437/cp437.h"
#include "shared/text_lines/text_lines.h"

namespace headlines {
namespace {

std::string LineError(size_t line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

// The text between the quotes: CP437 bytes, {N} for byte N, {{ for "{".
std::optional<std::string> ParseText(std::string_view quoted, size_t line, std::string& error) {
  std::string bytes;
  for (size_t at = 0; at < quoted.size();) {
    if (quoted[at] == '{') {
      if (at + 1 < quoted.size() && quoted[at + 1] == '{') {
        bytes += '{';
        at += 2;
        continue;
      }
      size_t close = quoted.find('}', at);
      std::string_view digits = quoted.substr(at + 1, close == std::string_view::npos ? 0 : close - at - 1);
      // At most three digits keep std::stoi in range; the check after it refuses 256 to 999, and
      // also 0, which ends a text in the bank.
      if (close == std::string_view::npos || digits.empty() || digits.size() > 3 ||
          !std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; })) {
        error = LineError(line, "a byte code is written {N} with N from 1 to 255");
        return std::nullopt;
      }
      int code = std::stoi(std::string(digits));
      if (code < 1 || code > 255) {
        error = LineError(line, "a byte code is written {N} with N from 1 to 255");
        return std::nullopt;
      }
      bytes += static_cast<char>(code);
      at = close + 1;
      continue;
    }
    std::optional<char32_t> c = cp437::DecodeUtf8(quoted, at);
    std::optional<uint8_t> code = c ? cp437::FromUnicode(*c) : std::nullopt;
    // A character that maps to a code below 32 is refused here; such bytes have to be written as
    // {N}.
    if (!code || *code < 32) {
      error = LineError(line, c ? "a character that code page 437 does not have" : "text that is not UTF-8");
      return std::nullopt;
    }
    bytes += static_cast<char>(*code);
  }
  return bytes;
}

}  // namespace

std::optional<std::vector<Headline>> ParseSource(std::string_view source, std::string& error) {
  source = text_lines::WithoutByteOrderMark(source);
  std::vector<Headline> texts;
  size_t line_number = 0;
  std::string_view line;
  while (text_lines::NextLine(source, line)) {
    ++line_number;
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;

    // The outermost quotes bound the text, so quotes inside need no escape: 5 "say "hi"" gives say
    // "hi". A lone quote makes both positions equal.
    size_t open = line.find('"');
    size_t close = line.rfind('"');
    if (open == std::string_view::npos || close == open) {
      error = LineError(line_number, "expected a place (1 to 27, or -) and a text in double quotes");
      return std::nullopt;
    }
    std::string_view place = line.substr(first, open - first);
    while (!place.empty() && (place.back() == ' ' || place.back() == '\t')) place.remove_suffix(1);
    Headline headline;
    if (place != "-") {
      bool digits = !place.empty() && place.size() <= 2 &&
                    std::all_of(place.begin(), place.end(), [](char d) { return d >= '0' && d <= '9'; });
      // Anything but one or two digits becomes 0 and fails the range test below, and so does a
      // line that starts with its quote and gives no place.
      headline.place = digits ? std::stoi(std::string(place)) : 0;
      if (headline.place < 1 || headline.place > static_cast<int>(kOrderEntries)) {
        error = LineError(line_number, "the place in the display order is 1 to 27, or - for a text never shown");
        return std::nullopt;
      }
    }
    if (line.find_first_not_of(" \t", close + 1) != std::string_view::npos) {
      error = LineError(line_number, "nothing may follow the closing quote");
      return std::nullopt;
    }
    std::optional<std::string> bytes = ParseText(line.substr(open + 1, close - open - 1), line_number, error);
    if (!bytes) return std::nullopt;
    headline.bytes = std::move(*bytes);
    texts.push_back(std::move(headline));
  }
  return texts;
}

std::optional<std::vector<uint8_t>> BuildBank(const std::vector<Headline>& texts, std::string& error) {
  std::vector<uint8_t> bank(kBankBytes, 0);
  std::array<bool, kOrderEntries> placed{};
  size_t at = kOrderBytes;
  for (const Headline& text : texts) {
    // The extra byte is the terminator. It is never written: the bank starts out all zero and `at`
    // steps over it. A first text of 20 bytes lies at 54, and the next one starts at 75.
    if (at + text.bytes.size() + 1 > kBankBytes) {
      error = "the texts take more than the bank's " + std::to_string(kBankBytes - kOrderBytes) + " bytes";
      return std::nullopt;
    }
    if (text.place != 0) {
      size_t entry = static_cast<size_t>(text.place - 1);
      if (placed[entry]) {
        error = "place " + std::to_string(text.place) + " is given to two texts";
        return std::nullopt;
      }
      placed[entry] = true;
      // Low byte first: offset 300 is stored as 44, 1.
      bank[2 * entry] = static_cast<uint8_t>(at);
      bank[2 * entry + 1] = static_cast<uint8_t>(at >> 8);
    }
    std::copy(text.bytes.begin(), text.bytes.end(), bank.begin() + static_cast<std::ptrdiff_t>(at));
    at += text.bytes.size() + 1;
  }
  for (size_t entry = 0; entry < kOrderEntries; ++entry) {
    if (!placed[entry]) {
      error = "no text has place " + std::to_string(entry + 1);
      return std::nullopt;
    }
  }
  return bank;
}

std::vector<Headline> ReadBank(std::span<const uint8_t> bank, std::vector<std::string>& warnings) {
  std::array<uint16_t, kOrderEntries> order{};
  size_t last_target = 0;
  for (size_t entry = 0; entry < kOrderEntries && 2 * entry + 1 < bank.size(); ++entry) {
    order[entry] = static_cast<uint16_t>(bank[2 * entry] | bank[2 * entry + 1] << 8);
    last_target = std::max<size_t>(last_target, order[entry]);
  }
  std::vector<Headline> texts;
  std::array<bool, kOrderEntries> found{};
  size_t at = kOrderBytes;
  while (at < bank.size()) {
    // The zero filler at the end holds no texts, unless an entry points into it.
    bool rest_is_zero = std::all_of(bank.begin() + static_cast<std::ptrdiff_t>(at), bank.end(),
                                    [](uint8_t b) { return b == 0; });
    // After a last text of 10 bytes at 3000, `at` is 3011, beyond the highest target, and the loop
    // ends. An empty text that an entry points at is kept; one at the very end without a place
    // cannot be told from filler and is dropped.
    if (rest_is_zero && at > last_target) break;
    Headline text;
    for (size_t entry = 0; entry < kOrderEntries; ++entry) {
      // The lowest entry that points here gives the place, since a text holds just one. If places
      // 3 and 7 share an offset, the text gets 3, and 7 stays unfound and is warned about below.
      if (order[entry] == at && !found[entry]) {
        if (text.place == 0) {
          text.place = static_cast<int>(entry + 1);
          found[entry] = true;
        }
      }
    }
    size_t end = at;
    while (end < bank.size() && bank[end] != 0) ++end;
    text.bytes.assign(bank.begin() + static_cast<std::ptrdiff_t>(at), bank.begin() + static_cast<std::ptrdiff_t>(end));
    texts.push_back(std::move(text));
    at = end + 1;
  }
  for (size_t entry = 0; entry < kOrderEntries; ++entry) {
    if (!found[entry]) {
      warnings.push_back("place " + std::to_string(entry + 1) + " points at offset " + std::to_string(order[entry]) +
                         ", which is not the start of a text of its own");
    }
  }
  return texts;
}

std::string WriteSource(const std::vector<Headline>& texts) {
  std::string out;
  for (const Headline& text : texts) {
    std::string place = text.place == 0 ? "-" : std::to_string(text.place);
    out += place;
    out.append(place.size() < 3 ? 3 - place.size() : 1, ' ');
    out += '"';
    for (char byte : text.bytes) {
      // Where char is signed, bytes from 128 up would be negative without this cast and pass for
      // codes below 32.
      auto code = static_cast<uint8_t>(byte);
      if (code == '{') {
        out += "{{";
      } else if (code < 32 || code == 127 || code == 0xFF) {
        // ParseText accepts codes below 32 in this form alone. Byte 255 is the no-break space of
        // code page 437 and would look like an ordinary blank.
        out += "{" + std::to_string(code) + "}";
      } else {
        cp437::AppendUtf8(out, cp437::ToUnicode(code));
      }
    }
    out += "\"\n";
  }
  return out;
}

}  // namespace headlines
