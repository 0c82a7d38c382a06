#include "tests/text/text_fixture.h"

namespace {

class TickerTest : public texttest::TextFixture {
 protected:
  void SetUp() override { LoadFont(texttest::MakeLayoutFont()); }

  // A bank whose order table points at `texts` in the order given.
  void SetBank(const std::vector<std::string>& texts) {
    p.HeadlineBank.fill(0);
    size_t at = 54;
    for (size_t i = 0; i < texts.size(); ++i) {
      p.HeadlineBank[2 * i] = static_cast<uint8_t>(at);
      p.HeadlineBank[2 * i + 1] = static_cast<uint8_t>(at >> 8);
      std::copy(texts[i].begin(), texts[i].end(), p.HeadlineBank.begin() + static_cast<std::ptrdiff_t>(at));
      at += texts[i].size() + 1;
    }
    p.ticker.HeadlineCursor = 0;
    p.ticker.HeadlineEnd = static_cast<uint16_t>(texts.size());
  }
  uint16_t PeriodOf(const std::string& text) {
    SetBank({text});
    intro::StartHeadline(p);
    return p.ticker.HeadlinePeriod;
  }
};

TEST_F(TickerTest, TopWrapsOnThe204thStep) {
  for (int step = 1; step <= 203; ++step) intro::AdvanceTicker(p);
  EXPECT_EQ(p.ticker.TickerTop, 64960);
  EXPECT_EQ(p.ticker.TickerRoom, 320);
  intro::AdvanceTicker(p);
  EXPECT_EQ(p.ticker.TickerTop, 0);
  EXPECT_EQ(p.ticker.TickerRoom, 65280);
}

TEST_F(TickerTest, OverlayOfOneSpanAndOfTwo) {
  for (size_t i = 0; i < p.TickerRing.size(); ++i) p.TickerRing[i] = static_cast<uint8_t>(i % 7);
  std::fill_n(p.BackBuffer.begin(), 64000, 200);
  intro::OverlayTicker(p);
  for (size_t i = 0; i < 64000; ++i) ASSERT_EQ(p.BackBuffer[i], i % 7 ? i % 7 : 200) << i;

  // With the top on the last row: one row from the end, 199 from the start.
  p.TickerRing.fill(0);
  p.TickerRing[64960] = 11;
  p.TickerRing[65279] = 12;
  p.TickerRing[0] = 13;
  p.TickerRing[63679] = 14;
  p.TickerRing[63680] = 15;  // outside the window
  std::fill_n(p.BackBuffer.begin(), 64000, 200);
  p.ticker.TickerTop = 64960;
  p.ticker.TickerRoom = 320;
  intro::OverlayTicker(p);
  EXPECT_EQ(p.BackBuffer[0], 11);
  EXPECT_EQ(p.BackBuffer[319], 12);
  EXPECT_EQ(p.BackBuffer[320], 13);
  EXPECT_EQ(p.BackBuffer[63999], 14);
  EXPECT_EQ(std::count(p.BackBuffer.begin(), p.BackBuffer.begin() + 64000, 200), 64000 - 4);
  EXPECT_EQ(p.BackBuffer[64000], 0);  // the palette behind the pixels is untouched

  // A top between rows, which only a test can set: the window byte for byte.
  p.TickerRing.fill(0);
  p.TickerRing[100] = 21;
  p.TickerRing[419] = 22;
  p.TickerRing[420] = 23;
  std::fill_n(p.BackBuffer.begin(), 64000, 200);
  p.ticker.TickerTop = 100;
  p.ticker.TickerRoom = 65180;
  intro::OverlayTicker(p);
  EXPECT_EQ(p.BackBuffer[0], 21);
  EXPECT_EQ(p.BackBuffer[319], 22);
  EXPECT_EQ(p.BackBuffer[320], 23);
  EXPECT_EQ(std::count(p.BackBuffer.begin(), p.BackBuffer.begin() + 64000, 200), 64000 - 3);
}

TEST_F(TickerTest, HeadlinePeriods) {
  EXPECT_EQ(PeriodOf("Ab cd."), (11 + 12) * 320);
  EXPECT_EQ(PeriodOf("\n12.3.45\r"), (11 + 12) * 320);
  EXPECT_EQ(PeriodOf("Ab. Cd."), (22 + 12) * 320);
  // Without a closing line break the last line does not count.
  EXPECT_EQ(PeriodOf("Ab cd"), 12 * 320);
  EXPECT_EQ(p.ticker.HeadlineFrames, 0);
  EXPECT_EQ(p.text.CentreMode, 0);
  EXPECT_EQ(p.text.DrawTarget, intro::DrawTargetBuffer::TextStrip);
}

TEST_F(TickerTest, HeadlineScrollsInTopRowFirst) {
  SetBank({"Ab."});
  intro::AdvanceTicker(p);  // starts the headline: strip row 0 into the ring
  EXPECT_EQ(p.ticker.HeadlineCursor, 1);
  EXPECT_EQ(p.ticker.StripOffset, 0);
  // Row 1 of the strip holds the ink of the centred line "Ab." (15 wide, from 153).
  intro::AdvanceTicker(p);
  size_t ring_row = (p.ticker.TickerTop + 64000u) % 65280u;
  EXPECT_EQ(p.TickerRing[ring_row + 153], 254);
  EXPECT_EQ(p.TickerRing[ring_row + 152], 255);
  EXPECT_EQ(p.TextStrip[320 + 153], 254);
  // Two frames later the row is on the bottom screen row.
  intro::AdvanceTicker(p);
  p.BackBuffer.fill(0);
  intro::OverlayTicker(p);
  EXPECT_EQ(p.BackBuffer[199 * 320 + 153], 254);
}

TEST_F(TickerTest, ExhaustedRangeGivesBlankRowsAndFramesCountOn) {
  SetBank({"Ab."});
  intro::AdvanceTicker(p);
  uint16_t period = p.ticker.HeadlinePeriod;
  ASSERT_EQ(period, 7360);
  for (int frame = 1; frame <= 3 * 23; ++frame) intro::AdvanceTicker(p);
  EXPECT_EQ(p.ticker.HeadlineFrames, 3 * 23);
  EXPECT_EQ(p.ticker.HeadlinePeriod, period);
  EXPECT_EQ(p.ticker.StripOffset, 0);
  EXPECT_EQ(std::count(p.TextStrip.begin(), p.TextStrip.end(), 0), 20480);
  // The next range starts at the end of the blank period under way.
  SetBank({"Ab.", "Cd."});
  p.ticker.HeadlineCursor = 1;
  for (int frame = 0; frame < 22; ++frame) intro::AdvanceTicker(p);
  EXPECT_EQ(p.ticker.HeadlineCursor, 1);
  intro::AdvanceTicker(p);
  EXPECT_EQ(p.ticker.HeadlineCursor, 2);
  EXPECT_EQ(p.ticker.HeadlineFrames, 0);
}

// A headline taller than the strip: the drawing stays in the strip and the
// rows past its end feed in blank.
TEST_F(TickerTest, HeadlineTallerThanTheStrip) {
  SetBank({"A. B. C. D. E. F. G. H."});
  auto order = std::vector<uint8_t>(p.HeadlineBank.begin(), p.HeadlineBank.end());
  intro::AdvanceTicker(p);
  EXPECT_EQ(p.ticker.HeadlinePeriod, (8 * 11 + 12) * 320);
  EXPECT_TRUE(std::equal(order.begin(), order.end(), p.HeadlineBank.begin()));
  for (int frame = 1; frame < 100; ++frame) {
    intro::AdvanceTicker(p);
    size_t ring_row = (p.ticker.TickerTop + 64000u) % 65280u;
    if (frame >= 64) {
      ASSERT_TRUE(std::all_of(p.TickerRing.begin() + static_cast<std::ptrdiff_t>(ring_row),
                              p.TickerRing.begin() + static_cast<std::ptrdiff_t>(ring_row + 320),
                              [](uint8_t b) { return b == 0; }));
    }
  }
  EXPECT_EQ(p.ticker.StripOffset, 99 * 320);
}

// Entries and offsets outside the bank give empty headlines.
TEST_F(TickerTest, EntriesOutsideTheBank) {
  SetBank({"Ab."});
  p.HeadlineBank[0] = 0xFF;
  p.HeadlineBank[1] = 0xFF;
  intro::StartHeadline(p);
  EXPECT_EQ(p.ticker.HeadlinePeriod, 12 * 320);
  p.ticker.HeadlineCursor = 500;
  p.ticker.HeadlineEnd = 501;
  intro::StartHeadline(p);
  EXPECT_EQ(p.ticker.HeadlineCursor, 501);
  EXPECT_EQ(p.ticker.HeadlinePeriod, 12 * 320);
}

TEST_F(TickerTest, ClearTickerEmptiesOnlyTheRing) {
  p.TickerRing.fill(5);
  p.ticker.TickerTop = 640;
  intro::ClearTicker(p);
  EXPECT_EQ(std::count(p.TickerRing.begin(), p.TickerRing.end(), 0), 65280);
  EXPECT_EQ(p.ticker.TickerTop, 640);
}

}  // namespace
