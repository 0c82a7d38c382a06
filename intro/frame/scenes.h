// The scene script: eight scenes, each faded in, held, faded out and drained,
// all driven through one frame step paced by the timer tick.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace intro {

struct Program;

// One row of the script: the picture and the scene's range of HeadlineOrder.
struct SceneRow {
  std::string_view PictureFile;
  uint16_t HeadlineCursor;  // first entry shown
  uint16_t HeadlineEnd;     // one past the last
};

// The scenes in playing order; the ranges follow one another without gaps.
constexpr std::array<SceneRow, 8> SceneTable = {{
    {"GRAPHICS\\PIC1.LBM", 0, 3},
    {"GRAPHICS\\PIC5.LBM", 3, 7},
    {"GRAPHICS\\PIC3.LBM", 7, 11},
    {"GRAPHICS\\PIC4.LBM", 11, 14},
    {"GRAPHICS\\PIC2.LBM", 14, 17},
    {"GRAPHICS\\PIC8.LBM", 17, 21},
    {"GRAPHICS\\PIC6.LBM", 21, 24},
    {"GRAPHICS\\PIC7.LBM", 24, 27},
}};

// Frames the last headline must have run before a hold or a drain may end.
constexpr uint16_t kHoldFrames = 172;
constexpr uint16_t kLastHoldFrames = 600;
constexpr uint16_t kDrainFrames = 250;

// The four fades of a scene, in frames.
constexpr uint16_t kFadeInToGreySteps = 30;
constexpr uint16_t kGreyToColourSteps = 50;
constexpr uint16_t kColourToGreySteps = 30;
constexpr uint16_t kFadeOutToBlackSteps = 30;

struct SceneState {
  uint16_t HoldThreshold = 0;
  uint16_t DrainThreshold = 0;
};

// Selects the form of FrameStep that also advances the fade under way.
struct WithFadeStep {};
inline constexpr WithFadeStep kWithFadeStep{};

void PlayScenes(Program& p);
// Plays one scene; HeadlineCursor, HeadlineEnd and both thresholds are set.
void PlayScene(Program& p, std::string_view picture_file);
// One frame of the hold or the drain.
void FrameStep(Program& p);
// One frame of a fade phase.
void FrameStep(Program& p, WithFadeStep);
// Returns when the hold is over, after reading the key if a key ended it.
void HoldScene(Program& p);
// Returns when the scene's last headline has run DrainThreshold frames.
void DrainTicker(Program& p);

}  // namespace intro
