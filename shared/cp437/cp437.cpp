/*
 * Maps CP437 bytes to Unicode through two glyph tables, with ASCII passing through as itself, and
 * converts code points to and from UTF-8. ToUtf8 chains ToUnicode and AppendUtf8 for each byte.
 * FromUnicode searches the upper table only, so it does not reverse ToUnicode for the glyphs of
 * control bytes.
 */
#include "shared/cp437/cp437.h"

namespace cp437 {
namespace {

// The glyphs of the bytes 0 to 31 (0 shows as a blank) and of 128 to 255.
constexpr std::u32string_view kLowGlyphs = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::u32string_view kHighGlyphs =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// ToUnicode indexes both tables unchecked, and FromUnicode turns a position back into a byte, so
// the lengths must be exact.
static_assert(kLowGlyphs.size() == 32);
static_assert(kHighGlyphs.size() == 128);

constexpr uint8_t kDelete = 0x7F;
constexpr char32_t kHouse = U'⌂';

}  // namespace

char32_t ToUnicode(uint8_t byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  if (byte == kDelete) return kHouse;
  if (byte < 0x80) return byte;
  return kHighGlyphs[byte - 0x80];
}

std::optional<uint8_t> FromUnicode(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  // For example, é is at position 2, which gives 0x82.
  size_t at = kHighGlyphs.find(c);
  if (at == std::u32string_view::npos) return std::nullopt;
  return static_cast<uint8_t>(0x80 + at);
}

// Does not validate the code point. U+00E9 takes the two-byte branch and becomes C3 A9.
void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::string ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) AppendUtf8(out, ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& at) {
  if (at >= text.size()) return std::nullopt;
  auto lead = static_cast<uint8_t>(text[at]);
  // The lead's top bits give the number of continuation bytes; a stray continuation byte or an
  // invalid lead gives -1.
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
  if (extra < 0 || at + static_cast<size_t>(extra) >= text.size()) return std::nullopt;
  // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for one, two or three extra bytes.
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    auto next = static_cast<uint8_t>(text[at + static_cast<size_t>(i)]);
    if ((next >> 6) != 2) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  // The shortest form only, and no surrogate halves or values beyond Unicode.
  constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  // C0 80 decodes to 0, below the two-byte minimum 0x80, and is refused.
  if (c < kSmallest[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
  // Moved only on success, so after a failure the caller still stands at the offending byte.
  at += 1 + static_cast<size_t>(extra);
  return c;
}

}  // namespace cp437
