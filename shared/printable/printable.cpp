#include "shared/printable/printable.h"

#include <cstdint>
#include <optional>

#include "shared/cp437/cp437.h"

namespace printable {
namespace {

// The length of the UTF-8 character at the start of `text` when it is a
// printable one (not a C1 control), or 0.
size_t PrintableCharacter(std::string_view text) {
  size_t length = 0;
  std::optional<char32_t> c = cp437::DecodeUtf8(text, length);
  return c && *c > 0x9F ? length : 0;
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
