#include "shared/printable/printable.h"

#include <cstdint>

namespace printable {
namespace {

// The length of the UTF-8 character at the start of `text` that is a
// printable character (not C1), or 0.
size_t PrintableCharacter(std::string_view text) {
  auto lead = static_cast<uint8_t>(text[0]);
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || text.size() < length) return 0;
  uint32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates, beyond U+10FFFF, and the C1 controls.
  constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  if (code <= 0x9F) return 0;
  return length;
}

}  // namespace

std::string Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto byte = static_cast<uint8_t>(text[0]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    if (size_t length = byte >= 0x80 ? PrintableCharacter(text) : 0; length > 0) {
      out += text.substr(0, length);
      text.remove_prefix(length);
      continue;
    }
    switch (byte) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0x1B: out += "\\e"; break;
      default:
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    text.remove_prefix(1);
  }
  return out;
}

}  // namespace printable
