#include "tests/text/text_fixture.h"

namespace {

// Every glyph is 4 wide (advance 5), "W" 10 wide (advance 11), "~" 2 wide.
class LayoutTest : public texttest::TextFixture {
 protected:
  void SetUp() override {
    LoadFont(texttest::MakeLayoutFont({{'W', 10}, {'~', 2}}));
    UseFontOne();
  }
  std::string LayOut(std::string_view text, int16_t pen_x = 0) {
    SetText(text);
    p.text.PenX = pen_x;
    p.text.PenY = 1;
    intro::LayOutText(p);
    return LaidOut();
  }
  // Renders `text` with every line centred on x = 160.
  void RenderCentred(std::string_view text) {
    SetText(text);
    p.text.PenX = 160;
    p.text.PenY = 10;
    p.text.CentreMode = -1;
    intro::RenderText(p);
  }
  // The first ink column of row y.
  int FirstInk(int y) const {
    for (int x = 0; x < 320; ++x) {
      if (Pixel(x, y) != 0) return x;
    }
    return -1;
  }
};

const std::string k29W(29, 'W');  // 29 * 11 = 319 pixels

TEST_F(LayoutTest, WordEndingAtTheRightEdgeStaysOnTheLine) {
  EXPECT_EQ(LayOut(k29W + " b"), k29W + " \rb");
  // One pixel more and the word moves down, leaving an empty first line.
  EXPECT_EQ(LayOut(k29W + " b", 1), "\r" + k29W + " \rb");
  EXPECT_EQ(p.text.PenX, 1);
  EXPECT_EQ(p.text.PenY, 1);
}

TEST_F(LayoutTest, FullStops) {
  EXPECT_EQ(LayOut("a. b"), "a.\r b");
  EXPECT_EQ(LayOut("ab."), "ab.\r");
  EXPECT_EQ(LayOut("1.5 b"), "1.\r5 b");
  // Code 10 keeps the whole text free of full-stop breaks, and only that text.
  EXPECT_EQ(LayOut("\n1.5 b.\r"), "\n1.5 b.\r");
  EXPECT_EQ(LayOut("1.5"), "1.\r5");
}

TEST_F(LayoutTest, SoftHyphens) {
  // Fits: every soft hyphen is left out, the byte after it read once.
  EXPECT_EQ(LayOut("ab~cd e"), "abcd e");
  EXPECT_EQ(LayOut("a~~b"), "ab");
  // "ab~" ends at 306 + 5 + 5 + 3 = 319 from x = 306: the break is at the hyphen.
  EXPECT_EQ(LayOut("ab~cd", 306), "ab-\rcd");
  // Overflowing at its second soft hyphen, the word breaks at the first;
  // the rest is measured from there and moves down.
  const std::string w27(27, 'W');  // 297 pixels, then the space to 301
  EXPECT_EQ(LayOut(w27 + " ab~c~def"), w27 + " ab-\rcdef");
}

TEST_F(LayoutTest, LongWordsAreBoundedByTheWordBuffer) {
  // A word longer than WordBuffer is laid out in pieces, every byte kept.
  std::string word(100, 'a');
  std::string pieces = LayOut(word);
  EXPECT_EQ(std::count(pieces.begin(), pieces.end(), 'a'), 100);
  EXPECT_LE(p.text.WordLength, intro::kWordBufferBytes);
  std::string long_text;
  for (int i = 0; i < 1000; ++i) long_text += "a. ";
  std::string out = LayOut(long_text);
  EXPECT_EQ(out.size(), 2047u);
  EXPECT_EQ(p.text.LaidOutText[2047], 0);
}

TEST_F(LayoutTest, TextWithoutTerminatorEndsAtItsSpan) {
  const uint8_t bytes[] = {'a', 'b', ' ', 'c'};
  p.text.TextSource = bytes;
  p.text.PenX = 0;
  intro::LayOutText(p);
  EXPECT_EQ(LaidOut(), "ab c");
}

TEST_F(LayoutTest, Tabs) {
  for (auto [from, to] : {std::pair{20, 32}, std::pair{32, 48}}) {
    SetText("\t");
    p.text.PenX = static_cast<int16_t>(from);
    intro::RenderText(p);
    EXPECT_EQ(p.text.PenX, to);
  }
}

TEST_F(LayoutTest, ColourCodeInACentredLine) {
  RenderCentred("a\x01\x07" "b");
  // Width 10, not counting the code or its operand.
  EXPECT_EQ(FirstInk(10), 155);
  EXPECT_EQ(Pixel(155, 10), 254);
  EXPECT_EQ(Pixel(160, 10), 7);
  EXPECT_EQ(p.text.DrawColour, 7);
  EXPECT_EQ(p.text.CentreMode, 0);
}

TEST_F(LayoutTest, TrailingAndLeadingSpacesCountWhenCentring) {
  RenderCentred("ab \rcd");
  EXPECT_EQ(FirstInk(10), 153);  // 14 wide with its space, not 10
  EXPECT_EQ(FirstInk(21), 155);
  p.BackBuffer.fill(0);
  RenderCentred("a.\r b");
  EXPECT_EQ(FirstInk(21), 160);  // 2 pixels right of 158
  EXPECT_EQ(p.text.PenY, 21);
}

TEST_F(LayoutTest, CentredLineThatNoLongerFits) {
  RenderCentred(k29W);
  // Centred it would start at x = 1 and end at 320: the word goes down a line, at x = 160.
  EXPECT_EQ(FirstInk(10), -1);
  EXPECT_EQ(FirstInk(21), 160);
  EXPECT_EQ(p.text.PenY, 21);
}

TEST_F(LayoutTest, CentreLineBeforeALineBreakLeavesThePen) {
  SetText("\r");
  p.text.PenX = 77;
  intro::CentreLine(p, 0);
  EXPECT_EQ(p.text.PenX, 77);
}

TEST_F(LayoutTest, CentreBlockAlignsLinesOnTheWidest) {
  SetText("\x06" "aaaa\ra");
  p.text.PenX = 160;
  p.text.PenY = 10;
  intro::RenderText(p);
  EXPECT_EQ(FirstInk(10), 150);
  EXPECT_EQ(FirstInk(21), 150);
}

TEST_F(LayoutTest, RenderEndsWithModesCleared) {
  SetText("\x03\x07\x09" "a\x08" "b");
  p.text.PenX = 0;
  intro::RenderText(p);
  EXPECT_EQ(p.text.CaseMode, 0);
  EXPECT_EQ(p.text.OutlineOn, 0);
  EXPECT_EQ(p.text.OutlineColour, 9);
}

}  // namespace
