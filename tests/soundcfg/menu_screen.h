// The selection box as it must stand on the screen: the rows 5 to 14 from
// column 23 on, and the colours of every row.
#pragma once

#include <array>
#include <string>

namespace menuscreen {

constexpr int kBoxColumn = 23;
constexpr int kBoxRows = 8;
constexpr int kFirstBoxRow = 5;
constexpr int kPromptRow = 14;

constexpr std::array<const char*, kBoxRows> kBox = {
    "╔════════════════════════════════╗",  // row 5
    "║  **  S O U N D  - W A H L  **  ║",  // row 6: title black on green
    "╟─────┬──────────────────────────╢",  // row 7
    "║  1  │  Keine Soundeffekte      ║",  // row 8
    "║  2  │  Adlib-Soundkarte        ║",  // row 9
    "║  3  │  Roland-Soundkarte       ║",  // row 10
    "║  4  │  PC-Soundkarte           ║",  // row 11
    "╚═════╧══════════════════════════╝",  // row 12
};
constexpr int kBoxWidth = 34;
constexpr int kTitleFirstColumn = 24;
constexpr int kTitleWidth = 32;

}  // namespace menuscreen
