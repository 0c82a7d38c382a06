// The cue track on the films' clock, and the SubRip and WebVTT files.
#include <gtest/gtest.h>

#include "host/capture/cues.h"
#include "pc/pc.h"

namespace {

// A host whose clock the test sets.
struct ClockHost : pc::Host {
  uint64_t now = 0;
  void WaitForInterrupt(pc::Pc&) override {}
  bool InRetrace(pc::Pc&) override { return false; }
  uint64_t Now() const override { return now; }
  void OnPrint(std::string_view) override {}
};

struct Seen : host::CueListener {
  std::vector<std::string> events;
  void CueStarted(const host::Cue& cue) override { events.push_back("start " + cue.text); }
  void CueEnded(const host::Cue& cue) override { events.push_back("end " + cue.text); }
};

class CueTrackTest : public testing::Test {
 protected:
  ClockHost clock;
  pc::Pc machine{clock};
  host::CueTrack track;
  Seen seen;
  uint32_t frames = 0;

  // One frame reported at `ticks` ticks of the timer with `places` on the screen.
  void Frame(uint64_t ticks, uint32_t places) {
    track.SetOnScreen(places);
    clock.now = ticks * pc::kPitClocksPerTick;
    pc::FrameRecord record;
    record.index = frames++;
    track.Frame(machine, record);
  }
};

TEST_F(CueTrackTest, EachHeadlineFromItsFirstFrameToTheFrameAfterItsLast) {
  track.AddListener(seen);
  track.SetText(0, "Erste");
  track.SetText(1, "Zweite");
  track.SetText(2, "Dritte");
  // Each frame is reported as the next begins; the first counts one tick.
  // Frame 2 starts at tick 2, 110 ms.
  Frame(1, 0);
  Frame(2, 0);
  Frame(3, 0b001);
  Frame(4, 0b011);
  // A frame that stayed two ticks, as in the window's real time: 4 to 6.
  Frame(6, 0b111);
  Frame(7, 0b110);
  Frame(8, 0b100);
  track.End(machine, 0);

  std::vector<host::Cue> cues = track.Cues();
  ASSERT_EQ(cues.size(), 3u);
  auto at = [](uint64_t ticks) { return host::MillisecondsOf(ticks * pc::kPitClocksPerTick); };
  EXPECT_EQ(cues[0].start_ms, at(2));
  EXPECT_EQ(cues[0].end_ms, at(6));
  EXPECT_EQ(cues[1].start_ms, at(3));
  EXPECT_EQ(cues[1].end_ms, at(7));
  EXPECT_EQ(cues[2].start_ms, at(4));
  EXPECT_EQ(cues[2].end_ms, at(8));
  EXPECT_EQ(at(2), 110u);
  EXPECT_EQ(at(7), 384u);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"start Erste", "start Zweite", "start Dritte", "end Erste",
                                                   "end Zweite", "end Dritte"}));
}

TEST_F(CueTrackTest, AShowCutShortEndsItsCuesWithItsLastFrame) {
  track.SetText(4, "Vierte");
  track.SetText(5, "");
  Frame(1, 0b110000);
  Frame(2, 0b110000);
  // Before the end the open cue reaches as far as the frames so far.
  EXPECT_EQ(track.Cues().at(0).end_ms, host::MillisecondsOf(2 * pc::kPitClocksPerTick));
  track.End(machine, 0);
  std::vector<host::Cue> cues = track.Cues();
  // The headline without text has no cue.
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].text, "Vierte");
  EXPECT_EQ(cues[0].start_ms, 0u);
  EXPECT_EQ(cues[0].end_ms, host::MillisecondsOf(2 * pc::kPitClocksPerTick));
}

TEST(SubtitleFiles, SubRipAndWebVtt) {
  const host::Cue cues[] = {
      {163, 11'703, "Unruhen in Karsk:\nAufständische erobern."},
      {3'723'004, 3'725'000, "a < b & c --> d {\\an8}"},
  };
  EXPECT_EQ(host::SrtFile(cues),
            "1\n00:00:00,163 --> 00:00:11,703\nUnruhen in Karsk:\nAufständische erobern.\n\n"
            "2\n01:02:03,004 --> 01:02:05,000\na <\u2060 b & c --> d {\u2060\\\u2060an8}\n\n");
  EXPECT_EQ(host::VttFile(cues),
            "WEBVTT\n\n00:00:00.163 --> 00:00:11.703\nUnruhen in Karsk:\nAufständische erobern.\n"
            "\n01:02:03.004 --> 01:02:05.000\na &lt; b &amp; c --&gt; d {\\an8}\n");
  EXPECT_EQ(host::SrtFile({}), "");
  EXPECT_EQ(host::VttFile({}), "WEBVTT\n");
}

}  // namespace
