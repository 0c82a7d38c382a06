// The characters of the PC's code page 437 in Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace console {

char32_t Cp437ToUnicode(uint8_t byte);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code_point);

// The UTF-8 form of a CP437 text.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace console
