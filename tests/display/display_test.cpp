/*
 * Checks how a finished picture gets from BackBuffer to video memory, how the palette reaches the
 * DAC, and how the timer tick paces frames. The fixture hooks the timer and adds a sink to the
 * host; Present draws a frame and closes it, and the sink then notes how many words and DAC bytes
 * that frame cost. ScreenShadow carries state from one Present to the next, so the counts within a
 * test depend on the order of its frames.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "intro/display/display.h"
#include "intro/frame/program.h"
#include "tests/support/machine.h"

namespace {

struct Frames : host::FrameSink {
  std::vector<uint32_t> words;
  std::vector<size_t> dac_bytes;
  void Frame(pc::Pc&, const pc::FrameRecord& frame) override {
    words.push_back(frame.words_written);
    dac_bytes.push_back(frame.dac_bytes.size());
  }
  void End(pc::Pc&, int) override {}
};

class Display : public testing::Test {
 protected:
  Display() {
    m.host.AddSink(frames);
    intro::HookTimer(p());
  }
  intro::Program& p() { return *m.program; }
  // Presents one frame and closes it so its record is seen.
  void Present() {
    intro::PresentFrame(p());
    m.pc->vga().CloseFrame();
  }
  bool VideoMatchesBackBuffer() {
    return std::memcmp(m.pc->vga().video(), p().BackBuffer.data(), intro::kPixelBytes) == 0;
  }

  testing_support::Machine<> m;
  Frames frames;
};

TEST_F(Display, FirstFrameWritesExactlyTheNonZeroWords) {
  auto& back = p().BackBuffer;
  uint32_t non_zero = 0;
  // Even bytes are set in every third word and odd bytes in every fifth. Word 15 gets both but
  // counts once, because the blit works in words.
  for (size_t word = 0; word < intro::kPixelBytes / 2; ++word) {
    if (word % 3 == 0) back[word * 2] = 1;
    if (word % 5 == 0) back[word * 2 + 1] = 2;
    if (word % 3 == 0 || word % 5 == 0) ++non_zero;
  }
  Present();
  EXPECT_EQ(frames.words, std::vector<uint32_t>{non_zero});
  EXPECT_TRUE(VideoMatchesBackBuffer());
  EXPECT_EQ(std::memcmp(p().ScreenShadow.data(), p().BackBuffer.data(), intro::kPixelBytes), 0);

  // Unchanged: nothing written, but the palette still goes out whole.
  Present();
  EXPECT_EQ(frames.words.back(), 0u);
  EXPECT_EQ(frames.dac_bytes.back(), 768u);

  // One pixel of a word changed: the whole word is written.
  back[1001] = 9;
  // Word 500 held 0 and 2 and now holds 0 and 9. Its even byte still agrees with ScreenShadow, so
  // the 55h disappears only if the blit writes both bytes.
  m.pc->vga().video()[1000] = 0x55;  // a stray value the blit must overwrite
  p().ScreenShadow[1000] = back[1000];
  Present();
  EXPECT_EQ(frames.words.back(), 1u);
  EXPECT_EQ(m.pc->vga().video()[1000], back[1000]);
  EXPECT_EQ(m.pc->vga().video()[1001], 9);
}

TEST_F(Display, PaletteUploadSendsCurrentPaletteFromIndexZero) {
  for (size_t i = 0; i < p().CurrentPalette.size(); ++i) p().CurrentPalette[i] = static_cast<uint8_t>(i % 64);
  // Leaves the DAC index in mid-palette: an upload that did not set the index itself would start
  // at entry 77.
  m.pc->Out(pc::kDacWriteIndexPort, 77);
  intro::UploadPalette(p());
  EXPECT_EQ(m.pc->vga().dac(), p().CurrentPalette);
  EXPECT_TRUE(m.pc->InterruptsEnabled());
}

TEST_F(Display, MissedTicksAreDroppedNotCarried) {
  uint64_t before = m.host.Now();
  p().display.TickCount = 5;
  intro::WaitForTick(p());
  EXPECT_EQ(p().display.TickCount, 0);
  EXPECT_EQ(m.host.Now(), before);  // returned at once
  intro::WaitForTick(p());
  EXPECT_EQ(p().display.TickCount, 0);
  EXPECT_EQ(m.host.Now(), before + pc::kPitClocksPerTick);  // the next frame waits a whole tick
}

TEST_F(Display, TimerTickCountsWrapsAndChainsToTheBios) {
  // The counter is 16 bits wide, so one more tick takes FFFFh to 0.
  p().display.TickCount = 0xFFFF;
  uint32_t bios_ticks = m.pc->bios().tick_count();
  m.pc->RaiseTimerInterrupt();
  EXPECT_EQ(p().display.TickCount, 0);
  EXPECT_EQ(m.pc->bios().tick_count(), bios_ticks + 1);
  m.pc->RaiseTimerInterrupt();  // acknowledged by the BIOS, so the next tick comes
  EXPECT_EQ(p().display.TickCount, 1);
}

TEST_F(Display, RestoreAndKeepCopyPixelsOnly) {
  p().PictureStore.fill(3);
  auto palette = p().PicturePalette();
  std::fill(palette.begin(), palette.end(), 42);
  intro::RestorePicture(p());
  EXPECT_EQ(p().BackBuffer[0], 3);
  EXPECT_EQ(p().BackBuffer[intro::kPixelBytes - 1], 3);
  // The picture's palette lies right behind the pixels in BackBuffer; 42 surviving here shows that
  // the copy stops at kPixelBytes.
  EXPECT_EQ(p().BackBuffer[intro::kPixelBytes], 42);
  p().BackBuffer[10] = 8;
  intro::KeepPicture(p());
  EXPECT_EQ(p().PictureStore[10], 8);
}

}  // namespace
