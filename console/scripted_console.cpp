/*
 * Keeps the screen as one row-by-row array of cells and serves key reads from a growing list, so
 * no device is involved. Printing and clearing stamp cells with the colours current at that
 * moment; a later colour change leaves them as they are. The row readers and the printing path
 * both find their cells through At.
 */
#include "console/scripted_console.h"

#include <algorithm>
#include <utility>

#include "shared/cp437/cp437.h"

namespace console {
namespace {

// Keeps a colour within 0 to 15, so it can index kHexDigits: 0x1F is stored as 15.
constexpr uint8_t kColourMask = 0x0F;
constexpr std::string_view kHexDigits = "0123456789abcdef";

}  // namespace

ScriptedConsole::ScriptedConsole(std::string_view keys) { QueueKeys(keys); }

void ScriptedConsole::SetTextColour(uint8_t colour) { text_ = colour & kColourMask; }

void ScriptedConsole::SetBackgroundColour(uint8_t colour) { background_ = colour & kColourMask; }

void ScriptedConsole::ClearScreen() {
  cells_.fill(Cell{' ', text_, background_});
  column_ = 1;
  row_ = 1;
  ++screen_changes_;
}

void ScriptedConsole::GoToXY(int column, int row) {
  column_ = std::clamp(column, 1, kColumns);
  row_ = std::clamp(row, 1, kRows);
}

void ScriptedConsole::Print(std::string_view text) {
  for (char c : text) {
    if (c == '\r') {
      column_ = 1;
    } else if (c == '\n') {
      NewLine();
    } else {
      CellAt(column_, row_) = Cell{static_cast<uint8_t>(c), text_, background_};
      ++screen_changes_;
      // The wrap comes right after column 80 is filled, so 80 characters and then "\n" move down
      // two rows, and filling the last cell scrolls at once.
      if (++column_ > kColumns) {
        column_ = 1;
        NewLine();
      }
    }
  }
}

std::optional<uint8_t> ScriptedConsole::ReadKey() {
  // The position stays at the end, so keys queued later are still read.
  if (next_key_ == keys_.size()) return std::nullopt;
  return keys_[next_key_++];
}

void ScriptedConsole::QueueKeys(std::string_view keys) {
  for (char c : keys) keys_.push_back(static_cast<uint8_t>(c));
}

const Cell& ScriptedConsole::At(int column, int row) const {
  // Column 3, row 2 gives 1 * 80 + 3 - 1 = 82; positions off the screen are clamped to its edge.
  return cells_[static_cast<size_t>((std::clamp(row, 1, kRows) - 1) * kColumns +
                                    std::clamp(column, 1, kColumns) - 1)];
}

std::string ScriptedConsole::RowText(int row) const {
  std::string out;
  for (int column = 1; column <= kColumns; ++column) {
    cp437::AppendUtf8(out, cp437::ToUnicode(At(column, row).character));
  }
  return out;
}

std::string ScriptedConsole::RowTextColours(int row) const {
  std::string out;
  for (int column = 1; column <= kColumns; ++column) out += kHexDigits[At(column, row).text];
  return out;
}

std::string ScriptedConsole::RowBackgrounds(int row) const {
  std::string out;
  for (int column = 1; column <= kColumns; ++column) out += kHexDigits[At(column, row).background];
  return out;
}

Cell& ScriptedConsole::CellAt(int column, int row) {
  return const_cast<Cell&>(std::as_const(*this).At(column, row));
}

// Past the last row the screen scrolls up by one, as a text screen does.
void ScriptedConsole::NewLine() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // The copy runs forwards because source and destination overlap, the destination lying first.
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), Cell{' ', text_, background_});
  ++screen_changes_;
}

}  // namespace console
