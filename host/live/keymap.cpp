#include "host/live/keymap.h"

#include <array>

namespace host {
namespace {

struct KeyEntry {
  uint8_t scan_code;
  char plain;  // the US layout's character, 0 for none
  char shifted;
};

// Set 1 scan codes for HID usages 04h (A) to 38h (slash).
// clang-format off
constexpr std::array<KeyEntry, 0x35> kMainKeys = {{
    {0x1E, 'a', 'A'}, {0x30, 'b', 'B'}, {0x2E, 'c', 'C'}, {0x20, 'd', 'D'}, {0x12, 'e', 'E'},
    {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'}, {0x17, 'i', 'I'}, {0x24, 'j', 'J'},
    {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x32, 'm', 'M'}, {0x31, 'n', 'N'}, {0x18, 'o', 'O'},
    {0x19, 'p', 'P'}, {0x10, 'q', 'Q'}, {0x13, 'r', 'R'}, {0x1F, 's', 'S'}, {0x14, 't', 'T'},
    {0x16, 'u', 'U'}, {0x2F, 'v', 'V'}, {0x11, 'w', 'W'}, {0x2D, 'x', 'X'}, {0x15, 'y', 'Y'},
    {0x2C, 'z', 'Z'},
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x1C, '\r', '\r'}, {0x01, 0x1B, 0x1B}, {0x0E, 0x08, 0x08}, {0x0F, '\t', 0},
    {0x39, ' ', ' '}, {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x1A, '[', '{'}, {0x1B, ']', '}'},
    {0x2B, '\\', '|'}, {0x2B, '\\', '|'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'},
}};
// clang-format on

// The keypad, HID 59h (1) to 63h (.): scan code and the digit Num Lock gives.
// clang-format off
constexpr std::array<KeyEntry, 11> kKeypad = {{
    {0x4F, '1', 0}, {0x50, '2', 0}, {0x51, '3', 0}, {0x4B, '4', 0}, {0x4C, '5', 0}, {0x4D, '6', 0},
    {0x47, '7', 0}, {0x48, '8', 0}, {0x49, '9', 0}, {0x52, '0', 0}, {0x53, '.', 0},
}};
// clang-format on

// The function keys' scan codes by modifier: none, Shift, Ctrl, Alt.
uint8_t FunctionKeyScanCode(int number, KeyModifiers modifiers) {
  int row = modifiers.alt ? 3 : modifiers.ctrl ? 2 : modifiers.shift ? 1 : 0;
  if (number <= 10) {
    constexpr std::array<int, 4> kBase = {0x3B, 0x54, 0x5E, 0x68};
    return static_cast<uint8_t>(kBase[row] + number - 1);
  }
  constexpr std::array<int, 4> kBase = {0x85, 0x87, 0x89, 0x8B};
  return static_cast<uint8_t>(kBase[row] + number - 11);
}

bool IsLetter(int c) { return (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<PcKey> TranslateKey(int hid_usage, KeyModifiers modifiers, int layout_character) {
  if (hid_usage >= 0x04 && hid_usage <= 0x38) {
    const KeyEntry& entry = kMainKeys[hid_usage - 0x04];
    int plain = (layout_character >= 0x20 && layout_character < 0x7F) ? layout_character : entry.plain;
    int character = modifiers.shift ? entry.shifted : plain;
    if (IsLetter(plain)) {
      bool upper = modifiers.shift != modifiers.caps_lock;
      character = upper ? plain - 'a' + 'A' : plain;
    }
    if (modifiers.alt) {
      // Alt with a digit row key has scan codes of its own (78h for 1).
      if (hid_usage >= 0x1E && hid_usage <= 0x27) return PcKey{static_cast<uint8_t>(0x78 + hid_usage - 0x1E), 0};
      return PcKey{entry.scan_code, 0};
    }
    if (modifiers.ctrl) {
      if (IsLetter(plain)) return PcKey{entry.scan_code, static_cast<uint8_t>(plain - 'a' + 1)};
      if (hid_usage == 0x28) return PcKey{entry.scan_code, '\n'};
      if (hid_usage == 0x29 || hid_usage == 0x2A || hid_usage == 0x2C)
        return PcKey{entry.scan_code, static_cast<uint8_t>(character)};
      return PcKey{entry.scan_code, 0};
    }
    return PcKey{entry.scan_code, static_cast<uint8_t>(character)};
  }
  if (hid_usage >= 0x3A && hid_usage <= 0x45) return PcKey{FunctionKeyScanCode(hid_usage - 0x3A + 1, modifiers), 0};
  switch (hid_usage) {
    case 0x49: return PcKey{0x52, 0};  // Insert
    case 0x4A: return PcKey{0x47, 0};  // Home
    case 0x4B: return PcKey{0x49, 0};  // Page Up
    case 0x4C: return PcKey{0x53, 0};  // Delete
    case 0x4D: return PcKey{0x4F, 0};  // End
    case 0x4E: return PcKey{0x51, 0};  // Page Down
    case 0x4F: return PcKey{0x4D, 0};  // Right
    case 0x50: return PcKey{0x4B, 0};  // Left
    case 0x51: return PcKey{0x50, 0};  // Down
    case 0x52: return PcKey{0x48, 0};  // Up
    case 0x54: return PcKey{0x35, '/'};
    case 0x55: return PcKey{0x37, '*'};
    case 0x56: return PcKey{0x4A, '-'};
    case 0x57: return PcKey{0x4E, '+'};
    case 0x58: return PcKey{0x1C, '\r'};
    case 0x64: return PcKey{0x56, modifiers.shift ? uint8_t{'>'} : uint8_t{'<'}};
    default: break;
  }
  if (hid_usage >= 0x59 && hid_usage <= 0x63) {
    const KeyEntry& entry = kKeypad[hid_usage - 0x59];
    // Num Lock (or Shift against it) gives the digit; otherwise the cursor key.
    bool digits = modifiers.num_lock != modifiers.shift;
    if (digits) return PcKey{entry.scan_code, static_cast<uint8_t>(entry.plain)};
    return PcKey{entry.scan_code, 0};
  }
  return std::nullopt;
}

}  // namespace host
