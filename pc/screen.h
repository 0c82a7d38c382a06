// Mode 13h as the VGA shows it: 320 × 200 pixels of one byte each, looked
// up in the DAC's 256 colours of three 6-bit components. Everything that
// holds a screen or a palette takes its size from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr size_t kScreenBytes = size_t{kScreenWidth} * kScreenHeight;

constexpr int kPaletteColours = 256;
constexpr size_t kPaletteBytes = 3 * size_t{kPaletteColours};
// Red, green and blue of each colour in turn, 0..63 as the DAC holds them.
using Palette = std::array<uint8_t, kPaletteBytes>;

// The DAC holds 6 bits per component; the screen shows them over 8, with
// the top bits repeated in the bottom two, so that 63 is full white.
constexpr uint8_t WidenDacComponent(uint8_t six) {
  six &= 0x3F;
  return static_cast<uint8_t>(six << 2 | six >> 4);
}

}  // namespace pc
