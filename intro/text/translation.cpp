/*
 * Turns the contents of a translation file into a Translation, or into nothing plus a one-line
 * reason at the first line that breaks the rules. ParseTranslation walks the lines, checks each as
 * UTF-8 and takes it as a comment, the language or a headline. For a headline, ParsePlace finds
 * the slot and ParseText the text to store there. Every reason is built by LineError, so it
 * carries the line number.
 */
#include "intro/text/translation.h"

#include <algorithm>

#include "shared/cp437/cp437.h"
#include "shared/text_lines/text_lines.h"

namespace intro {
namespace {

constexpr std::string_view kLanguageKey = "language";

std::string LineError(size_t line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

// A place of the display order, 1 to 27, written in decimal.
std::optional<size_t> ParsePlace(std::string_view key) {
  // At most two digits get through, which the sum below relies on. A leading zero is accepted:
  // "07" gives 7, the same place as "7".
  if (key.empty() || key.size() > 2 ||
      !std::all_of(key.begin(), key.end(), [](char d) { return d >= '0' && d <= '9'; }))
    return std::nullopt;
  size_t place = key.size() == 1 ? size_t(key[0] - '0') : size_t(key[0] - '0') * 10 + size_t(key[1] - '0');
  if (place < 1 || place > kHeadlineOrderEntries) return std::nullopt;
  return place;
}

// The text's lines, split at "|", trimmed, empty ones left out; tabs count
// as spaces. Nothing for a control character, which no subtitle can show.
std::optional<std::string> ParseText(std::string_view text, size_t line, std::string& error) {
  std::string out;
  std::string current;
  auto end_line = [&] {
    text_lines::AppendTrimmedLine(out, current);
    current.clear();
  };
  // The loop has no step of its own: DecodeUtf8 moves `at` past the character it read, so start to
  // `at` spans that character's bytes.
  for (size_t at = 0; at < text.size();) {
    size_t start = at;
    std::optional<char32_t> decoded = cp437::DecodeUtf8(text, at);
    if (!decoded) {
      error = LineError(line, "not UTF-8");
      return std::nullopt;
    }
    char32_t c = *decoded;
    if (c == U'|') {
      end_line();
    } else if (c == U'\t') {
      current += ' ';
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      error = LineError(line, "a control character in the text");
      return std::nullopt;
    } else {
      current.append(text.substr(start, at - start));
    }
  }
  // The last line has no "|" behind it, so it is ended here. A text of nothing but spaces and "|"
  // leaves `out` empty and is refused.
  end_line();
  if (out.empty()) {
    error = LineError(line, "no text after the place");
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<Translation> ParseTranslation(std::string_view file, std::string& error) {
  file = text_lines::WithoutByteOrderMark(file);
  Translation translation;
  // The line each place was first given on; 0 means not yet, which works because line numbers
  // start at 1.
  std::array<size_t, kHeadlineOrderEntries> given_on{};
  bool language_given = false;
  size_t headlines = 0;
  size_t line_number = 0;
  std::string_view line;
  while (text_lines::NextLine(file, line)) {
    ++line_number;
    // Runs before the line is sorted into its kind, so bad UTF-8 refuses the file even inside a
    // comment.
    for (size_t at = 0; at < line.size();) {
      if (!cp437::DecodeUtf8(line, at)) {
        error = LineError(line_number, "not UTF-8");
        return std::nullopt;
      }
    }
    if (line.empty() || line.front() == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      error = LineError(line_number, "expected a place from 1 to 27, a tab and the text");
      return std::nullopt;
    }
    std::string_view key = line.substr(0, tab);
    std::string_view value = line.substr(tab + 1);
    if (key == kLanguageKey) {
      // Checks only the form: three letters a to z pass without being looked up in a list of
      // languages.
      bool code =
          value.size() == 3 && std::all_of(value.begin(), value.end(), [](char c) { return c >= 'a' && c <= 'z'; });
      if (!code) {
        error = LineError(line_number, "the language is a code of three small letters, such as eng");
        return std::nullopt;
      }
      if (language_given) {
        error = LineError(line_number, "the language is given twice");
        return std::nullopt;
      }
      language_given = true;
      translation.language = value;
      continue;
    }
    // Counted before the place is read, so a 28th headline line gets this message and not the one
    // about a repeated place.
    if (++headlines > kHeadlineOrderEntries) {
      error = LineError(line_number, "more than 27 headlines; a translation has one line for each place at most");
      return std::nullopt;
    }
    std::optional<size_t> place = ParsePlace(key);
    if (!place) {
      error = LineError(line_number, "the place is not one of 1 to 27");
      return std::nullopt;
    }
    size_t& first = given_on[*place - 1];
    if (first != 0) {
      error = LineError(line_number,
                        "place " + std::to_string(*place) + " is given twice, first on line " + std::to_string(first));
      return std::nullopt;
    }
    first = line_number;
    std::optional<std::string> text = ParseText(value, line_number, error);
    if (!text) return std::nullopt;
    translation.texts[*place - 1] = std::move(*text);
  }
  return translation;
}

}  // namespace intro
