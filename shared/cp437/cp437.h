// The characters of the PC's code page 437 in Unicode, and UTF-8 both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cp437 {

// The character a byte shows on the PC's screen: the bytes 0 to 31 and 127
// as their glyphs (0 as a blank), 128 to 255 as the code page has them.
char32_t ToUnicode(uint8_t byte);
// The byte that stands for `c` in a text: ASCII as itself, and the
// characters of 128 to 255; nothing for any other character.
std::optional<uint8_t> FromUnicode(char32_t c);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code_point);
// The UTF-8 form of a CP437 text, every byte as ToUnicode shows it.
std::string ToUtf8(std::string_view text);
// Decodes the UTF-8 character at `at` and moves `at` past it; nothing for
// a malformed sequence (cut short, overlong, a surrogate, past U+10FFFF).
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& at);

}  // namespace cp437
