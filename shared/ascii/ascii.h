// Letters compared without regard to case, the way DOS and the programs'
// keywords compare them: a to z match A to Z, and no other byte is folded,
// whatever the locale.
#pragma once

#include <algorithm>
#include <string_view>

namespace ascii {

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool EqualFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Whether `text` ends in `ending` and has something before it.
constexpr bool EndsFolded(std::string_view text, std::string_view ending) {
  return text.size() > ending.size() && EqualFolded(text.substr(text.size() - ending.size()), ending);
}

}  // namespace ascii
