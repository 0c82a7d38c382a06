/*
 * Checks where glyphs land by drawing into the back buffer or the text strip and probing or
 * counting the coloured pixels. Each test sets the pen and the modes in p.text first, since the
 * drawing functions take their state from there. DrawGlyph is tested for clipping and centring,
 * DrawChar for what it adds: the outline, the pen's advance and the choice of glyph by case mode.
 * Ink stays until the buffer is cleared, so a test that counts again either clears it or allows
 * for what is there.
 */
#include "tests/text/text_fixture.h"

namespace {

using texttest::MakeFontFile;
using texttest::Solid;
using texttest::TinyGlyph;

class GlyphTest : public texttest::TextFixture {
 protected:
  void SetUp() override {
    // 0: 8 wide with distinct columns; 1: 9 wide; 2: a solid 3x4 block;
    // 3: two pixels side by side; 4: a single pixel.
    LoadFont(MakeFontFile({
        {{"########", "#......#"}},
        {{"#.#.#.#.#", "#########"}},
        Solid(3, 4),
        {{"##"}},
        {{"#"}},
    }));
    p.text.DrawColour = 7;
  }
  // Takes a glyph number, not a character, and goes round DrawChar, so no character map, case mode
  // or outline plays a part.
  void Draw(uint16_t glyph, int16_t x, int16_t y) {
    p.text.GlyphNumber = glyph;
    p.text.PenX = x;
    p.text.PenY = y;
    intro::DrawGlyph(p);
  }
  size_t InkCount(uint8_t colour) const {
    // 64000 is the 320 x 200 screen; anything behind it in the buffer is not counted.
    return static_cast<size_t>(std::count(p.BackBuffer.begin(), p.BackBuffer.begin() + 64000, colour));
  }
};

TEST_F(GlyphTest, LeftEdge) {
  Draw(0, -8, 10);
  EXPECT_EQ(InkCount(7), 0u);
  // The width is set even when nothing is visible.
  EXPECT_EQ(p.text.GlyphWidth, 8);
  // Only column 7 is left, at x = 0, and it has ink in both rows.
  Draw(0, -7, 10);
  EXPECT_EQ(Pixel(0, 10), 7);
  EXPECT_EQ(Pixel(0, 11), 7);
  EXPECT_EQ(InkCount(7), 2u);
}

TEST_F(GlyphTest, LeftCutAcrossBytes) {
  // Columns 3..8 of "#.#.#.#.#": 3 and 8 from different bytes.
  Draw(1, -3, 20);
  std::string top;
  for (int x = 0; x < 8; ++x) top += Pixel(x, 20) == 7 ? '#' : '.';
  EXPECT_EQ(top, ".#.#.#..");
  EXPECT_EQ(InkCount(7), 3u + 6u);
}

TEST_F(GlyphTest, RightTopAndBottomEdges) {
  Draw(2, 318, 197);  // 2 columns, 3 rows visible
  EXPECT_EQ(InkCount(7), 6u);
  EXPECT_EQ(Pixel(319, 199), 7);
  p.BackBuffer.fill(0);
  Draw(2, 50, -3);  // only the last row
  EXPECT_EQ(InkCount(7), 3u);
  EXPECT_EQ(Pixel(50, 0), 7);
  p.BackBuffer.fill(0);
  // Each position is just past an edge; at y = -4 the last of the four rows falls on -1.
  Draw(2, 320, 10);
  Draw(2, 10, 200);
  Draw(2, 10, -4);
  EXPECT_EQ(InkCount(7), 0u);
}

TEST_F(GlyphTest, StripTargetKeepsToItsRows) {
  p.text.DrawTarget = intro::DrawTargetBuffer::TextStrip;
  auto bank = p.HeadlineBank;
  // The strip ends at row 63, so two of the four rows are drawn, 2 * 3 = 6 pixels. The other two
  // must not spill into the headline bank.
  Draw(2, 100, 62);
  EXPECT_EQ(std::count(p.TextStrip.begin(), p.TextStrip.end(), 7), 6);
  EXPECT_EQ(p.TextStrip[63 * 320 + 102], 7);
  EXPECT_EQ(p.HeadlineBank, bank);
}

TEST_F(GlyphTest, CentredGlyph) {
  p.text.CentreGlyphs = 1;
  Draw(2, 50, 50);  // 3x4: corner at (49, 48)
  EXPECT_EQ(Pixel(49, 48), 7);
  EXPECT_EQ(Pixel(48, 48), 0);
  EXPECT_EQ(Pixel(51, 51), 7);
  EXPECT_EQ(Pixel(49, 52), 0);
}

TEST_F(GlyphTest, OutlineRingAroundInk) {
  p.text.OutlineOn = 1;
  p.text.OutlineColour = 9;
  p.text.PenX = 10;
  p.text.PenY = 10;
  intro::DrawChar(p, '!' + 2);  // glyph 2, 3x4
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      bool ink = x >= 10 && x <= 12 && y >= 10 && y <= 13;
      bool ring = !ink && x >= 9 && x <= 13 && y >= 9 && y <= 14;
      ASSERT_EQ(Pixel(x, y), ink ? 7 : ring ? 9 : 0) << x << "," << y;
    }
  }
  // The pen moves by the glyph's width and one pixel of gap, 10 + 3 + 1. The outline's colour must
  // not stay behind in DrawColour.
  EXPECT_EQ(p.text.PenX, 14);
  EXPECT_EQ(p.text.PenY, 10);
  EXPECT_EQ(p.text.DrawColour, 7);
}

TEST_F(GlyphTest, GlyphLiesOnTopOfItsOutline) {
  p.text.OutlineOn = 1;
  p.text.OutlineColour = 9;
  p.text.PenX = 30;
  p.text.PenY = 30;
  intro::DrawChar(p, '!' + 3);  // "##": each pixel is in the other's outline
  // The whole outline has to be drawn before any ink, or one pixel's ring would cover its
  // neighbour.
  EXPECT_EQ(Pixel(30, 30), 7);
  EXPECT_EQ(Pixel(31, 30), 7);
  EXPECT_EQ(Pixel(32, 30), 9);
}

TEST_F(GlyphTest, GlyphOffScreenStillAdvancesThePen) {
  p.text.FontNumber = 1;
  p.text.PenX = 400;
  intro::DrawChar(p, '!' + 1);
  EXPECT_EQ(p.text.PenX, 410);
  EXPECT_EQ(InkCount(7), 0u);
}

// Which glyph DrawChar picks for each character under a case mode.
std::vector<uint16_t> GlyphsDrawn(intro::Program& p, uint16_t case_mode, std::string_view text) {
  p.text.FontNumber = 1;
  // Set once, before the loop, so that a mode changed by one character carries over to the next.
  p.text.CaseMode = case_mode;
  std::vector<uint16_t> glyphs;
  for (char c : text) {
    intro::DrawChar(p, static_cast<uint8_t>(c));
    glyphs.push_back(p.text.GlyphNumber);
  }
  return glyphs;
}

TEST_F(GlyphTest, CaseModes) {
  const uint16_t x = 'x' - 33, y = 'y' - 33, X = 'X' - 33, Y = 'Y' - 33, stop = '.' - 33;
  // Mode 0 makes a capital of the letter after a full stop, mode 2 leaves letters as they are and
  // mode 1 makes capitals of them all.
  EXPECT_EQ(GlyphsDrawn(p, 0, "x.y"), (std::vector<uint16_t>{x, stop, Y}));
  EXPECT_EQ(GlyphsDrawn(p, 2, "x.y"), (std::vector<uint16_t>{x, stop, y}));
  EXPECT_EQ(GlyphsDrawn(p, 1, "x.y"), (std::vector<uint16_t>{X, stop, Y}));
  // å has no capital: code 0, glyph 0.
  EXPECT_EQ(GlyphsDrawn(p, 1, "\x86"), (std::vector<uint16_t>{0}));
  // A capital after a full stop is consumed by the next printable character only.
  GlyphsDrawn(p, 0, ".");
  EXPECT_EQ(p.text.CaseMode, intro::kCaseCapitaliseNext);
  EXPECT_EQ(GlyphsDrawn(p, p.text.CaseMode, "xx"), (std::vector<uint16_t>{X, x}));
}

}  // namespace
