// A console for tests: an 80x25 screen of characters and colours in memory,
// and keys taken from a script.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "console/console.h"

namespace console {

struct Cell {
  uint8_t character = ' ';
  uint8_t text = kLightGrey;
  uint8_t background = kBlack;
};

class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::string_view keys = {});

  void SetTextColour(uint8_t colour) override;
  void SetBackgroundColour(uint8_t colour) override;
  void ClearScreen() override;
  void GoToXY(int column, int row) override;
  void Print(std::string_view text) override;
  // The next key of the script; empty once the script has run out.
  std::optional<uint8_t> ReadKey() override;

  void QueueKeys(std::string_view keys);

  // Column and row count from 1.
  const Cell& At(int column, int row) const;
  // One row's characters in UTF-8, trailing blanks kept.
  std::string RowText(int row) const;
  // One row's text or background colours, one hex digit per cell.
  std::string RowTextColours(int row) const;
  std::string RowBackgrounds(int row) const;

  int column() const { return column_; }
  int row() const { return row_; }
  size_t keys_read() const { return next_key_; }
  // Every operation that changed the screen, counted.
  size_t screen_changes() const { return screen_changes_; }

 private:
  Cell& CellAt(int column, int row);
  void NewLine();

  std::array<Cell, kColumns * kRows> cells_{};
  int column_ = 1;
  int row_ = 1;
  uint8_t text_ = kLightGrey;
  uint8_t background_ = kBlack;
  std::vector<uint8_t> keys_;
  size_t next_key_ = 0;
  size_t screen_changes_ = 0;
};

}  // namespace console
