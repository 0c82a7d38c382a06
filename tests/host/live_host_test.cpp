// The live host's parts that need no display: the tick schedule and the
// virtual retrace, the picture's place in the window, the key translation.
#include <gtest/gtest.h>

#include "host/live/keymap.h"
#include "host/live/layout.h"
#include "host/live/live_clock.h"

namespace host {
namespace {

TEST(TickSchedule, TicksFallOnTheExactRateWithoutDrift) {
  TickSchedule schedule(1000);
  EXPECT_EQ(schedule.DueTime(0), 1000);
  // 65536 / 1193182 s = 54.925401 ms.
  EXPECT_EQ(schedule.DueTime(1) - 1000, 54'925'401);
  // 1193182 ticks are exactly 65536 s: no rounding gathers over a long run.
  EXPECT_EQ(schedule.DueTime(1'193'182) - 1000, int64_t{65536} * 1'000'000'000);
  // A day of ticks, each interval rounded down at most 1 ns from the true one.
  uint64_t day = 1'573'040;
  int64_t interval = schedule.DueTime(day + 1) - schedule.DueTime(day);
  EXPECT_GE(interval, 54'925'401);
  EXPECT_LE(interval, 54'925'402);
}

TEST(TickSchedule, AStallGivesUpAllButTheLastFewTicks) {
  TickSchedule schedule(0);
  EXPECT_EQ(schedule.next_tick(), 1u);
  // Slightly late: nothing given up.
  EXPECT_EQ(schedule.Skip(schedule.DueTime(3) + 1, 4), 0u);
  EXPECT_EQ(schedule.next_tick(), 1u);
  // Ten seconds stopped: 182 ticks due, the last 4 kept.
  int64_t now = 10'000'000'000;
  uint64_t skipped = schedule.Skip(now, 4);
  EXPECT_EQ(schedule.next_tick(), 182u - 4 + 1);
  EXPECT_EQ(skipped, 182u - 4);
  EXPECT_LE(schedule.DueTime(schedule.next_tick() + 3), now);
  EXPECT_GT(schedule.DueTime(schedule.next_tick() + 4), now);
}

TEST(TickSchedule, CountsPitClocksFromTheStart) {
  EXPECT_EQ(TickSchedule::PitClocks(-5), 0u);
  EXPECT_EQ(TickSchedule::PitClocks(1'000'000'000), 1'193'182u);
  EXPECT_EQ(TickSchedule::PitClocks(54'925'402), 65536u);
}

TEST(RetraceClock, FollowsSeventyHertzWithAShortRetrace) {
  RetraceClock clock(500);
  EXPECT_NEAR(1e9 / kVgaFrameNs, 70.086, 0.001);
  EXPECT_TRUE(clock.InRetrace(500));
  EXPECT_TRUE(clock.InRetrace(500 + kVgaRetraceNs - 1));
  EXPECT_FALSE(clock.InRetrace(500 + kVgaRetraceNs));
  EXPECT_FALSE(clock.InRetrace(500 + kVgaFrameNs - 1));
  EXPECT_TRUE(clock.InRetrace(500 + 1000 * kVgaFrameNs));
  // Inside a retrace the next change is its end; outside, the next start.
  EXPECT_EQ(clock.NextChange(600), 500 + kVgaRetraceNs);
  EXPECT_EQ(clock.NextChange(500 + kVgaRetraceNs), 500 + kVgaFrameNs);
  EXPECT_EQ(clock.RetraceStart(500 + 3 * kVgaFrameNs + 7), 500 + 3 * kVgaFrameNs);
  // Before the clock's start (a negative phase) the pattern continues.
  EXPECT_TRUE(clock.InRetrace(500 - kVgaFrameNs));
  EXPECT_FALSE(clock.InRetrace(499));
}

struct LayoutCase {
  int window_width, window_height;
  bool whole;
  PictureLayout expected;
};

TEST(PlacePicture, LetterboxesAFourByThreeAreaAndPicksTheWholeMultiples) {
  const LayoutCase cases[] = {
      // The window's own shape: the whole window; 3 × 3 then smooth to 960×720.
      {960, 720, false, {0, 0, 960, 720, 3, 3, false}},
      // Wider than 4:3: bars left and right.
      {800, 480, false, {80, 0, 640, 480, 2, 2, false}},
      // Taller: bars above and below.
      {640, 800, false, {0, 160, 640, 480, 2, 2, false}},
      // 1600×1200 is exactly 5 × 6: no smooth step.
      {1600, 1200, false, {0, 0, 1600, 1200, 5, 6, true}},
      // Full HD: 1440×1080 inside, 4 × 5 then smooth.
      {1920, 1080, false, {240, 0, 1440, 1080, 4, 5, false}},
      // Smaller than the picture: still at least one pixel per pixel.
      {100, 100, false, {0, 12, 100, 75, 1, 1, false}},
      // Whole multiples only: 5 × 6 fits 1920×1200, centred.
      {1920, 1200, true, {160, 0, 1600, 1200, 5, 6, true}},
      // 3 wide goes with 4 high (3.6 rounded), 960×800 fits a 1000×800 window.
      {1000, 800, true, {20, 0, 960, 800, 3, 4, true}},
      // Too small for any multiple: the smooth area is the fallback.
      {300, 150, true, {50, 0, 200, 150, 1, 1, false}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window_width << "x" << c.window_height << (c.whole ? " whole" : ""));
    PictureLayout got = PlacePicture(c.window_width, c.window_height, c.whole);
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
    EXPECT_EQ(got.scale_x, c.expected.scale_x);
    EXPECT_EQ(got.scale_y, c.expected.scale_y);
    EXPECT_EQ(got.exact, c.expected.exact);
  }
}

struct KeyCase {
  int hid;
  KeyModifiers modifiers;
  int layout;
  int scan, character;  // -1: no key
};

TEST(TranslateKey, GivesTheBiosScanCodeAndCharacter) {
  const KeyModifiers none;
  const KeyModifiers shift{.shift = true};
  const KeyModifiers ctrl{.ctrl = true};
  const KeyModifiers alt{.alt = true};
  const KeyModifiers caps{.caps_lock = true};
  const KeyModifiers num{.num_lock = true};
  const KeyCase cases[] = {
      {0x2C, none, ' ', 0x39, ' '},      // space
      {0x04, none, 'a', 0x1E, 'a'},      // A
      {0x04, shift, 'a', 0x1E, 'A'},
      {0x04, caps, 'a', 0x1E, 'A'},
      {0x04, KeyModifiers{.shift = true, .caps_lock = true}, 'a', 0x1E, 'a'},
      {0x04, ctrl, 'a', 0x1E, 0x01},
      {0x04, alt, 'a', 0x1E, 0x00},
      // A German layout's Z sits where the US Y is: the place's scan code, the layout's letter.
      {0x1C, none, 'z', 0x15, 'z'},
      {0x1E, none, '1', 0x02, '1'},
      {0x1E, shift, '1', 0x02, '!'},
      {0x1E, alt, '1', 0x78, 0x00},
      {0x28, none, '\r', 0x1C, '\r'},    // Enter
      {0x29, none, 0x1B, 0x01, 0x1B},    // Esc
      {0x2A, none, 0x08, 0x0E, 0x08},    // Backspace
      {0x3A, none, 0, 0x3B, 0},          // F1
      {0x3A, shift, 0, 0x54, 0},
      {0x43, alt, 0, 0x71, 0},           // Alt+F10
      {0x45, none, 0, 0x86, 0},          // F12
      {0x52, none, 0, 0x48, 0},          // Up
      {0x4A, none, 0, 0x47, 0},          // Home
      {0x5F, num, 0, 0x47, '7'},         // keypad 7 with Num Lock
      {0x5F, none, 0, 0x47, 0},          // and without: Home
      {0x58, none, 0, 0x1C, '\r'},       // keypad Enter
      {0x64, none, '<', 0x56, '<'},      // the key left of Z on European keyboards
      {0xE1, none, 0, -1, -1},           // left Shift alone
      {0xE0, none, 0, -1, -1},           // left Ctrl
      {0x39, none, 0, -1, -1},           // Caps Lock
      {0x46, none, 0, -1, -1},           // Print Screen
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "HID " << std::hex << c.hid);
    auto key = TranslateKey(c.hid, c.modifiers, c.layout);
    if (c.scan < 0) {
      EXPECT_FALSE(key.has_value());
      continue;
    }
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->scan_code, c.scan);
    EXPECT_EQ(key->character, c.character);
  }
}

}  // namespace
}  // namespace host
