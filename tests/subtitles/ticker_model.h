// A model of the show's headlines, written from the rules of the text
// layout, the glyph drawing, the ticker and the scene script, and sharing no
// code with the program: which frames hold ink of each headline, and what a
// reader writes for it. The subtitle tests hold the program to it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace showmodel {

// A font file, read as its format describes it.
struct Font {
  struct Glyph {
    int width = 0;
    int height = 0;
    std::vector<std::vector<bool>> ink;  // [row][column]
  };
  std::vector<Glyph> glyphs;

  // Nothing (no glyphs) for a file that is not a whole font.
  static Font Parse(std::span<const uint8_t> file);
};

constexpr int kStripRows = 64;

// One headline as the ticker lays it out and draws it.
struct DrawnHeadline {
  std::vector<uint8_t> laid_out;            // the laid-out bytes, without the terminator
  std::vector<std::string> lines;           // what a reader writes, line by line (UTF-8)
  int rows_down = 0;                        // how far the pen moved down while drawing
  std::array<bool, kStripRows> ink_rows{};  // rows of the strip that hold ink
};

DrawnHeadline DrawHeadline(const Font& font, std::span<const uint8_t> text);

struct ModelCue {
  int place = 0;             // 0..26
  uint32_t first_frame = 0;  // the first presented frame with its ink
  uint32_t end_frame = 0;    // the frame after the last one
  std::string text;          // lines joined by "\n"
};

struct ModelShow {
  std::vector<ModelCue> cues;  // in the order they appear
  uint32_t frames = 0;         // presented in all
};

// The show on a game with `font` and `bank`, keys pressed after the given
// frames (as --keys puts them), and the picture of scene `missing_scene`
// (0..7; -1 for none) missing, which ends the show when that scene loads.
ModelShow PlayShow(const Font& font, std::span<const uint8_t> bank, const std::vector<uint32_t>& keys,
                   int missing_scene = -1);

// The cue text of a headline as the program writes it, in UTF-8, decoded
// by the C library's own code page 437 (0x7F, which it keeps as a control
// character, shows "⌂" as on the PC's screen).
std::string DecodeCp437(const std::vector<uint8_t>& bytes);

}  // namespace showmodel
