#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/common/frame_log.h"
#include "intro/frame/program.h"
#include "intro/frame/scenes.h"
#include "tests/support/fixture_game.h"
#include "tests/support/machine.h"

namespace {

enum class Phase { kFadeIn, kGreyToColour, kHold, kColourToGrey, kFadeOut, kDrain, kOther };
constexpr size_t kPhases = 6;

// The program's state as each PresentFrame begins, and what the frame showed.
struct FrameSeen {
  Phase phase = Phase::kOther;
  uint16_t fade_index = 0;
  uint16_t headline_frames = 0;
  bool all_started = false;
  int keys_waiting = 0;
  uint32_t video_crc = 0;
  std::vector<uint8_t> dac;
};

// Counts every frame, tells its phase from the fade under way, and stops a
// run that never ends so that a test fails instead of hanging.
struct SceneHost : host::HeadlessHost {
  intro::Program* program = nullptr;
  std::vector<FrameSeen> frames;
  std::array<uint8_t, 768> dac_before_first_frame{};
  // Keys pushed straight into the buffer once the frame with that index has
  // been reported, which happens inside the next frame's PresentFrame.
  std::vector<uint32_t> push_after;
  size_t frame_cap = 20000;

  void WaitForInterrupt(pc::Pc& pc) override {
    if (frames.size() >= frame_cap) throw std::runtime_error("the show did not end");
    if (frames.empty()) dac_before_first_frame = pc.vga().dac();
    frames.push_back(Observe(pc));
    HeadlessHost::WaitForInterrupt(pc);
  }

  void OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) override {
    FrameSeen& seen = frames.at(frame.index);
    seen.video_crc = host::Crc32(frame.video);
    seen.dac.assign(frame.dac_bytes.begin(), frame.dac_bytes.end());
    for (uint32_t after : push_after) {
      if (after == frame.index) pc.bios().PushKey(0x1C, '\r');
    }
    HeadlessHost::OnFrame(pc, frame);
  }

  FrameSeen Observe(pc::Pc& pc) const {
    const intro::FadeState& fade = program->fade;
    const uint8_t* black = fade.BlackPalette.data();
    const uint8_t* grey = fade.GreyPalette.data();
    const uint8_t* colour = program->PicturePalette().data();
    const uint8_t* from = fade.FadeSource.data();
    const uint8_t* to = fade.FadeTarget.data();
    bool done = fade.FadeStepIndex == fade.FadeStepCount;
    FrameSeen seen;
    if (from == black && to == grey && !done) seen.phase = Phase::kFadeIn;
    if (from == grey && to == colour) seen.phase = done ? Phase::kHold : Phase::kGreyToColour;
    if (from == colour && to == grey && !done) seen.phase = Phase::kColourToGrey;
    if (from == grey && to == black) seen.phase = done ? Phase::kDrain : Phase::kFadeOut;
    seen.fade_index = fade.FadeStepIndex;
    seen.headline_frames = program->ticker.HeadlineFrames;
    seen.all_started = program->ticker.HeadlineCursor == program->ticker.HeadlineEnd;
    seen.keys_waiting = pc.bios().KeysWaiting();
    return seen;
  }
};

struct Scene {
  size_t first = 0;                      // index of its first frame
  std::array<size_t, kPhases> frames{};  // frames of each phase
  size_t Start(Phase phase) const {
    size_t start = first;
    for (size_t i = 0; i < static_cast<size_t>(phase); ++i) start += frames[i];
    return start;
  }
  size_t Count(Phase phase) const { return frames[static_cast<size_t>(phase)]; }
};

// Splits the frames into scenes; a scene begins with the first frame of a fade in.
std::vector<Scene> Scenes(const std::vector<FrameSeen>& frames) {
  std::vector<Scene> scenes;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].phase == Phase::kFadeIn && (i == 0 || frames[i - 1].phase != Phase::kFadeIn)) {
      scenes.push_back(Scene{i, {}});
    }
    EXPECT_NE(frames[i].phase, Phase::kOther) << "frame " << i;
    if (!scenes.empty() && frames[i].phase != Phase::kOther) {
      ++scenes.back().frames[static_cast<size_t>(frames[i].phase)];
    }
  }
  return scenes;
}

struct Show {
  int code = 0;
  std::vector<FrameSeen> frames;
  std::vector<Scene> scenes;
  int keys_left = 0;
  std::string log;
  std::string printed;
  bool timer_given_back = false;
};

struct PrintingHost : SceneHost {
  std::string printed;
  void OnPrint(std::string_view text) override { printed += text; }
};

Show PlayShow(const std::string& keys = "", std::vector<uint32_t> push_after = {}, int missing_picture = 0) {
  testing_support::Machine<PrintingHost> m;
  testing_support::WriteFixtureGame(m.dir, missing_picture);
  m.program->HeadlineBank = testing_support::EmptyHeadlineBank();
  m.host.program = m.program.get();
  m.host.push_after = std::move(push_after);
  if (!keys.empty()) {
    EXPECT_TRUE(m.host.keys().Parse(keys));
  }
  // A DAC that is not black, so that the show's own first upload shows.
  m.pc->Out(pc::kDacWriteIndexPort, 0);
  for (int i = 0; i < 768; ++i) m.pc->Out(pc::kDacDataPort, 33);
  pc::FarPtr timer = m.pc->GetVector(pc::kTimerVector);

  std::FILE* log_file = std::tmpfile();
  host::FrameLog log(fileno(log_file));
  m.host.AddSink(log);

  Show show;
  show.code = m.Run();
  show.frames = m.host.frames;
  show.scenes = Scenes(show.frames);
  show.keys_left = m.pc->bios().KeysWaiting();
  show.printed = m.host.printed;
  show.timer_given_back = m.pc->GetVector(pc::kTimerVector) == timer;
  std::rewind(log_file);
  for (int c; (c = std::fgetc(log_file)) != EOF;) show.log.push_back(static_cast<char>(c));
  std::fclose(log_file);

  EXPECT_EQ(std::count(m.host.dac_before_first_frame.begin(), m.host.dac_before_first_frame.end(), 0), 768)
      << "the screen is black before the first frame";
  return show;
}

// Whether the hold or the drain that starts at `start` ended on its first
// frame whose ticker state met the test, as AdvanceTicker left it (seen as
// the next frame begins). After a drain the next scene's range is already
// set, so its last frame is judged by the frame count alone.
void ExpectEndsAtThreshold(const Show& show, size_t start, size_t count, uint16_t threshold) {
  ASSERT_GE(count, 1u);
  for (size_t i = start; i < start + count; ++i) {
    const FrameSeen& after = show.frames.at(i + 1);
    bool last = i + 1 == start + count;
    bool met = (after.all_started || last) && after.headline_frames >= threshold;
    EXPECT_EQ(met, last) << "frame " << i;
  }
}

TEST(Show, EveryPhaseRunsItsFramesInEveryScene) {
  Show show = PlayShow();
  EXPECT_EQ(show.code, 0);
  ASSERT_EQ(show.scenes.size(), 8u);
  EXPECT_EQ(show.log.substr(show.log.rfind('\n', show.log.size() - 2) + 1), "end 0\n");
  EXPECT_EQ(std::count(show.log.begin(), show.log.end(), '\n'), static_cast<long>(show.frames.size()) + 1);
  EXPECT_TRUE(show.timer_given_back);

  const int order[] = {1, 5, 3, 4, 2, 8, 6, 7};
  for (size_t s = 0; s < show.scenes.size(); ++s) {
    SCOPED_TRACE(testing::Message() << "scene " << s + 1);
    const Scene& scene = show.scenes[s];
    EXPECT_EQ(scene.Count(Phase::kFadeIn), 30u);
    EXPECT_EQ(scene.Count(Phase::kGreyToColour), 51u);
    EXPECT_EQ(scene.Count(Phase::kColourToGrey), 30u);
    EXPECT_EQ(scene.Count(Phase::kFadeOut), 30u);
    uint16_t hold = s == 7 ? 600 : 172;
    ExpectEndsAtThreshold(show, scene.Start(Phase::kHold), scene.Count(Phase::kHold), hold);
    if (s < 7) ExpectEndsAtThreshold(show, scene.Start(Phase::kDrain), scene.Count(Phase::kDrain), 250);

    // The first frame shows the new picture, untouched by the empty
    // ticker, under phase 1's black with the ticker's two colours.
    const FrameSeen& first = show.frames[scene.first];
    testing_support::FixturePicture picture = testing_support::MakeFixturePicture(order[s]);
    EXPECT_EQ(first.video_crc, host::Crc32(picture.pixels));
    std::vector<uint8_t> black(768, 0);
    black[762] = 60;
    black[763] = 50;
    EXPECT_EQ(first.dac, black);

    // The presentation on its own before phase 2 leaves the ticker alone.
    size_t lone = scene.Start(Phase::kGreyToColour);
    EXPECT_EQ(show.frames[lone + 1].headline_frames, show.frames[lone].headline_frames);
    EXPECT_EQ(show.frames[lone + 1].fade_index, 0);
  }
  // Each headline of the empty bank takes its 12-row gap: scene 1 starts its
  // last one in frame 24 of the show and holds it from frame 81 to 172.
  EXPECT_EQ(show.scenes[0].Count(Phase::kHold), 117u);
  EXPECT_EQ(show.scenes[0].Count(Phase::kDrain), 18u);
  // The last scene's hold runs to 600, so its drain ends after one frame.
  EXPECT_EQ(show.scenes[7].Count(Phase::kDrain), 1u);
}

TEST(Show, KeysCutOnlyTheHold) {
  Show base = PlayShow();
  ASSERT_EQ(base.scenes.size(), 8u);
  const Scene& one = base.scenes[0];
  size_t fade_frame = one.first + 5;
  size_t drain_frame = one.Start(Phase::kDrain) + 2;
  size_t hold_frame = one.Start(Phase::kHold) + 10;

  struct Case {
    const char* what;
    std::string keys;
    size_t hold_one;  // frames of the holds of scenes 1 and 2
    size_t hold_two;
  };
  const Case cases[] = {
      {"a key during the fade in ends the hold after its first frame", std::to_string(fade_frame), 1,
       0},
      {"a key during the drain ends the next hold after its first frame", std::to_string(drain_frame),
       one.Count(Phase::kHold), 1},
      {"two keys end two holds", std::to_string(hold_frame) + "," + std::to_string(hold_frame), 11, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Show show = PlayShow(c.keys);
    EXPECT_EQ(show.code, 0);
    ASSERT_EQ(show.scenes.size(), 8u);
    EXPECT_EQ(show.scenes[0].Count(Phase::kHold), c.hold_one);
    if (c.hold_two) {
      EXPECT_EQ(show.scenes[1].Count(Phase::kHold), c.hold_two);
    }
    for (const Scene& scene : show.scenes) {
      EXPECT_EQ(scene.Count(Phase::kFadeIn) + scene.Count(Phase::kGreyToColour), 81u);
      EXPECT_EQ(scene.Count(Phase::kColourToGrey) + scene.Count(Phase::kFadeOut), 60u);
    }
    // The drain still waits for every headline and its 250 frames.
    ExpectEndsAtThreshold(show, show.scenes[0].Start(Phase::kDrain), show.scenes[0].Count(Phase::kDrain), 250);
    // The key waits through the fades and the drain unread.
    size_t hold_two = show.scenes[1].Start(Phase::kHold);
    if (c.hold_two) {
      EXPECT_EQ(show.frames[hold_two].keys_waiting, 1);
    }
    EXPECT_EQ(show.keys_left, 0);
  }
}

TEST(Show, ThresholdWinsOverAKeyInTheSameFrame) {
  Show base = PlayShow();
  ASSERT_EQ(base.scenes.size(), 8u);
  // A key waits already in the frame in which the threshold ends the hold
  // of scene 1, and again in that of the last scene.
  size_t last_of_one = base.scenes[0].Start(Phase::kHold) + base.scenes[0].Count(Phase::kHold) - 1;
  size_t last_of_eight = base.scenes[7].Start(Phase::kHold) + base.scenes[7].Count(Phase::kHold) - 1;
  Show show = PlayShow("", {static_cast<uint32_t>(last_of_one - 1)});
  ASSERT_EQ(show.scenes.size(), 8u);
  EXPECT_EQ(show.scenes[0].Count(Phase::kHold), base.scenes[0].Count(Phase::kHold));
  EXPECT_EQ(show.frames[show.scenes[0].Start(Phase::kColourToGrey)].keys_waiting, 1);
  EXPECT_EQ(show.scenes[1].Count(Phase::kHold), 1u);
  EXPECT_EQ(show.keys_left, 0);

  // A key still waiting after the last scene stays in the buffer.
  Show last = PlayShow("", {static_cast<uint32_t>(last_of_eight - 1)});
  ASSERT_EQ(last.scenes.size(), 8u);
  EXPECT_EQ(last.scenes[7].Count(Phase::kHold), base.scenes[7].Count(Phase::kHold));
  EXPECT_EQ(last.keys_left, 1);
  EXPECT_EQ(last.code, 0);
}

TEST(Show, MissingThirdPictureEndsAfterTwoScenes) {
  Show full = PlayShow();
  Show show = PlayShow("", {}, 3);
  EXPECT_EQ(show.code, 1);
  EXPECT_EQ(show.printed, "Error - File 'GRAPHICS\\PIC3.LBM' not found!\r\n");
  EXPECT_TRUE(show.timer_given_back);
  ASSERT_EQ(show.scenes.size(), 2u);
  ASSERT_GE(full.scenes.size(), 3u);
  // Two whole scenes, and the screen kept the second one's last frame.
  EXPECT_EQ(show.frames.size(), full.scenes[2].first);
  EXPECT_EQ(show.scenes[1].Count(Phase::kDrain), full.scenes[1].Count(Phase::kDrain));
  EXPECT_EQ(show.log.substr(show.log.rfind('\n', show.log.size() - 2) + 1), "fatal GRAPHICS\\PIC3.LBM\n");
}

}  // namespace
