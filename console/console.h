// The operations of an 80x25 text console in the 16 standard colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// The 16 text colours, numbered as the PC's text attributes number them.
enum Colour : uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

class Console {
 public:
  virtual ~Console() = default;

  // Colours apply to the text printed and the screen cleared afterwards.
  virtual void SetTextColour(uint8_t colour) = 0;
  virtual void SetBackgroundColour(uint8_t colour) = 0;
  // Blanks every cell in the current colours; the cursor goes to column 1, row 1.
  virtual void ClearScreen() = 0;
  // Column and row count from 1.
  virtual void GoToXY(int column, int row) = 0;
  // CP437 text from the cursor on; "\r" returns to column 1, "\n" moves one row down.
  virtual void Print(std::string_view text) = 0;
  // Waits for a key and returns its character code, showing nothing. Empty
  // when no key can come any more: the input ended or the wait was broken off.
  virtual std::optional<uint8_t> ReadKey() = 0;
  // Gives the device back once the program has drawn its last, so that what
  // it writes elsewhere afterwards shows below the screen. A stop signal that
  // broke off a key read ends the program here. Nothing to do without a device.
  virtual void Restore() {}
};

}  // namespace console
