/*
 * Drives an 80x25 screen held in memory and reads back its cells, colours and cursor, and takes
 * scripted keys from it. Positions count from 1, column before row.
 */
#include "console/scripted_console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using console::ScriptedConsole;

TEST(ScriptedConsole, ClearsInTheCurrentColoursAndHomesTheCursor) {
  ScriptedConsole screen;
  screen.GoToXY(40, 12);
  screen.SetBackgroundColour(console::kGreen);
  screen.SetTextColour(console::kLightCyan);
  screen.ClearScreen();
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 1);
  for (int row : {1, 25}) {
    EXPECT_EQ(screen.RowText(row), std::string(80, ' '));
    // A row's colours read as one hex digit per cell: light cyan is 11, so 'b'.
    EXPECT_EQ(screen.RowTextColours(row), std::string(80, 'b'));
    EXPECT_EQ(screen.RowBackgrounds(row), std::string(80, '2'));
  }
}

TEST(ScriptedConsole, ReturnAndLineFeedMoveTheCursorOnly) {
  ScriptedConsole screen;
  screen.GoToXY(23, 5);
  screen.SetTextColour(console::kGreen);
  screen.Print("ab\r\n");
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 6);
  // A line feed alone keeps the column: x leaves the cursor at column 2, and only the row goes on
  // to 7.
  screen.Print("x\n");
  EXPECT_EQ(screen.column(), 2);
  EXPECT_EQ(screen.row(), 7);
  EXPECT_EQ(screen.At(23, 5).character, 'a');
  EXPECT_EQ(screen.At(24, 5).text, console::kGreen);
  EXPECT_EQ(screen.At(25, 5).character, ' ');
  EXPECT_EQ(screen.At(1, 6).character, 'x');
}

// Text past the last column wraps, and past the last row scrolls: nothing
// lands outside the 80x25 screen.
TEST(ScriptedConsole, WrapsAndScrollsAtTheEdges) {
  ScriptedConsole screen;
  screen.GoToXY(79, 25);
  // The c wraps past row 25, so the screen scrolls and a and b end up on row 24.
  screen.Print("abc");
  EXPECT_EQ(screen.At(79, 24).character, 'a');
  EXPECT_EQ(screen.At(80, 24).character, 'b');
  EXPECT_EQ(screen.At(1, 25).character, 'c');
  EXPECT_EQ(screen.column(), 2);
  EXPECT_EQ(screen.row(), 25);

  // Positions off the screen are clamped to its nearest edge.
  screen.GoToXY(200, -3);
  EXPECT_EQ(screen.column(), 80);
  EXPECT_EQ(screen.row(), 1);
}

TEST(ScriptedConsole, GivesItsKeysInOrderThenNoMore) {
  ScriptedConsole screen("1\xE0");
  EXPECT_EQ(screen.ReadKey(), uint8_t{'1'});
  EXPECT_EQ(screen.ReadKey(), uint8_t{0xE0});
  EXPECT_EQ(screen.ReadKey(), std::nullopt);
  // The third read, which found no key, isn't counted.
  EXPECT_EQ(screen.keys_read(), 2u);
}

}  // namespace
