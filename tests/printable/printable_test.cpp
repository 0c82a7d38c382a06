#include "shared/printable/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Control characters are written out; every printable character, in ASCII
// or UTF-8, and the backslash stay as they are.
TEST(Printable, WritesOutControlCharactersOnly) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"GRAPHICS\\PIC1.LBM", "GRAPHICS\\PIC1.LBM"},
      {"new\nline.gif", "new\\nline.gif"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"\x1b[31mred", "\\e[31mred"},
      {std::string("nul\0del\x7F", 8), "nul\\x00del\\x7f"},
      {"Größe € 🎵", "Größe € 🎵"},
      // C1 controls, as UTF-8 and as lone bytes (a terminal may take 9Bh as CSI).
      {"\xC2\x9B[2J", "\\xc2\\x9b[2J"},
      {"\x9B[2J", "\\x9b[2J"},
      // No UTF-8: a Latin-1 name, an overlong form, a surrogate, a cut sequence.
      {"caf\xE9", "caf\\xe9"},
      {"\xC0\x80", "\\xc0\\x80"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"end\xE2\x82", "end\\xe2\\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable::Escape(c.text), c.shown) << c.shown;
  }
}

}  // namespace
