// The PC keyboard as the BIOS sees it: a key press, named by its USB HID
// usage (the physical key, as SDL's scancodes number them), becomes the
// BIOS buffer's scan code and character.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

struct PcKey {
  uint8_t scan_code = 0;
  uint8_t character = 0;
};

// `layout_character` is the character the user's keyboard layout gives the
// key without modifiers, when it is printable ASCII (0 otherwise): letters
// follow the layout, scan codes the key's place. Keys that put nothing into
// the BIOS buffer on a PC (Shift, Ctrl, Alt, the locks, Print Screen) give
// nothing.
std::optional<PcKey> TranslateKey(int hid_usage, KeyModifiers modifiers, int layout_character);

}  // namespace host
