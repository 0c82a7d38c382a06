// The frame steps do only what the ticker moved, from their own records.
// Every step is checked against what it means on the whole screen, computed
// here from copies: RestorePicture gives PictureStore's pixels, OverlayTicker
// lays the ring's window, BlitChanged writes exactly the words that differ
// from ScreenShadow. Writes from outside the steps, through each kind of
// access to the buffers, must be seen by the next step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "host/common/frame_sink.h"
#include "intro/display/display.h"
#include "intro/display/fade.h"
#include "intro/frame/program.h"
#include "intro/text/ticker.h"
#include "pc/bios.h"
#include "tests/support/machine.h"

namespace {

constexpr size_t kPixels = intro::kPixelBytes;

struct Words : host::FrameSink {
  std::vector<uint32_t> written;
  void Frame(pc::Pc&, const pc::FrameRecord& frame) override { written.push_back(frame.words_written); }
  void End(pc::Pc&, int) override {}
};

// Where in a frame a write from outside comes.
enum class Before { Restore, Overlay, Present, Advance };

struct OutsideWrite {
  int frame;
  Before at;
  const char* what;
  std::function<void(intro::Program&)> write;
};

class FrameWork : public testing::Test {
 protected:
  FrameWork() {
    m.host.AddSink(words);
    m.pc->dos().SetCurrentDirectory(INTRO_GAME_DIR);
    m.pc->bios().SetVideoMode(pc::kMode320x200x256);
    intro::PrepareFont(p());
    intro::HookTimer(p());
    intro::ClearTicker(p());
    p().ticker.HeadlineEnd = intro::kHeadlineOrderEntries;
    Picture(0);
  }
  intro::Program& p() { return *m.program; }
  // Reads that do not count as openings, so that the steps keep their records.
  const intro::Program& seen() { return *m.program; }

  // A picture decoded into BackBuffer and kept, as a scene starts.
  void Picture(int seed) {
    for (size_t i = 0; i < kPixels; ++i)
      p().BackBuffer[i] = static_cast<uint8_t>((i * 7 + i / 320 * 3 + seed) % 253 + 1);
    intro::KeepPicture(p());
  }

  void FadeTo(std::span<const uint8_t> target, uint16_t steps) {
    intro::MakeGreyPalette(p());
    p().fade.FadeStepCount = steps;
    p().fade.FadeSource = p().fade.BlackPalette;
    p().fade.FadeTarget = target;
    intro::StartFade(p());
  }

  void Outside(int frame, Before at, const std::vector<OutsideWrite>& writes) {
    for (const OutsideWrite& w : writes) {
      if (w.frame != frame || w.at != at) continue;
      SCOPED_TRACE(w.what);
      w.write(p());
    }
  }

  // One frame of the show, each step checked on the whole screen.
  void Frame(int frame, const std::vector<OutsideWrite>& writes) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const intro::Program& c = seen();
    Outside(frame, Before::Restore, writes);
    intro::RestorePicture(p());
    ASSERT_EQ(std::memcmp(c.BackBuffer.data(), c.PictureStore.data(), kPixels), 0) << "RestorePicture";

    Outside(frame, Before::Overlay, writes);
    std::vector<uint8_t> laid(c.BackBuffer.begin(), c.BackBuffer.begin() + kPixels);
    for (size_t i = 0; i < kPixels; ++i) {
      uint8_t ink = c.TickerRing[(c.ticker.TickerTop + i) % c.TickerRing.size()];
      if (ink != 0) laid[i] = ink;
    }
    intro::OverlayTicker(p());
    ASSERT_EQ(std::memcmp(c.BackBuffer.data(), laid.data(), kPixels), 0) << "OverlayTicker";

    Outside(frame, Before::Present, writes);
    std::vector<uint8_t> video(m.pc->vga().video(), m.pc->vga().video() + kPixels);
    uint32_t differ = 0;
    for (size_t i = 0; i < kPixels; i += 2) {
      if (std::memcmp(c.BackBuffer.data() + i, c.ScreenShadow.data() + i, 2) == 0) continue;
      std::copy_n(c.BackBuffer.data() + i, 2, video.begin() + static_cast<std::ptrdiff_t>(i));
      ++differ;
    }
    intro::PresentFrame(p());
    m.pc->vga().CloseFrame();
    ASSERT_EQ(words.written.back(), differ) << "BlitChanged's words";
    ASSERT_EQ(std::memcmp(m.pc->vga().video(), video.data(), kPixels), 0) << "video memory";
    ASSERT_EQ(std::memcmp(c.ScreenShadow.data(), c.BackBuffer.data(), kPixels), 0) << "ScreenShadow";

    Outside(frame, Before::Advance, writes);
    intro::AdvanceTicker(p());
    intro::StepFade(p());
  }

  testing_support::Machine<> m;
  Words words;
};

// The show's own frames: a fade, a hold while headlines scroll across the
// end of the ring, a new picture, and the records in use all along.
TEST_F(FrameWork, TheShowsFramesMatchTheWholeScreen) {
  FadeTo(p().PicturePalette(), 30);
  for (int frame = 0; frame < 260; ++frame) {
    Frame(frame, {});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(seen().display.PictureDamageKnown && seen().display.ScreenDamageKnown && seen().ticker.RowInkKnown)
        << "frame " << frame;
  }
  // A new scene: the picture decoded over BackBuffer and kept.
  Picture(90);
  FadeTo(p().PicturePalette(), 10);
  for (int frame = 260; frame < 300; ++frame) {
    Frame(frame, {});
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(*std::max_element(words.written.begin(), words.written.end()), 0u);
}

TEST_F(FrameWork, WritesFromOutsideAreSeenByTheNextStep) {
  auto pixel = [](size_t row, size_t column) { return row * 320 + column; };
  // Rows 0 and 199 are under the ticker's blank gaps or its ink, at times; the
  // writes land both where the records say nothing changed and where they do.
  std::vector<OutsideWrite> writes = {
      {5, Before::Present, "a marker in BackBuffer before the blit",
       [&](intro::Program& p) { p.BackBuffer[pixel(3, 317)] = 6; }},
      {5, Before::Overlay, "BackBuffer filled before the overlay",
       [&](intro::Program& p) { std::fill_n(p.BackBuffer.begin(), 640, uint8_t{9}); }},
      {8, Before::Restore, "PictureStore changed without KeepPicture",
       [&](intro::Program& p) { p.PictureStore[pixel(150, 10)] = 77; }},
      {9, Before::Present, "ScreenShadow told a word is on the screen",
       [&](intro::Program& p) { std::memset(p.ScreenShadow.data() + pixel(100, 0), 0x55, 320); }},
      {12, Before::Overlay, "ink put straight into the ring's window",
       [&](intro::Program& p) { p.TickerRing[(p.ticker.TickerTop + pixel(20, 5)) % p.TickerRing.size()] = 200; }},
      {14, Before::Advance, "the whole ring filled", [&](intro::Program& p) { p.TickerRing.fill(3); }},
      {15, Before::Overlay, "the ring cleared by ClearTicker", [&](intro::Program& p) { intro::ClearTicker(p); }},
      {40, Before::Present, "BackBuffer drawn through a span",
       [&](intro::Program& p) {
         std::span<uint8_t> rows(p.BackBuffer.data(), kPixels);
         std::fill(rows.begin() + 640, rows.begin() + 960, uint8_t{4});
       }},
      {41, Before::Restore, "PictureStore filled", [&](intro::Program& p) { p.PictureStore.fill(2); }},
  };
  for (int frame = 0; frame < 60; ++frame) {
    Frame(frame, writes);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
