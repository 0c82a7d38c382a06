#include "intro/frame/scenes.h"

#include "intro/frame/program.h"

namespace intro {

namespace {

void SetUpFade(Program& p, uint16_t steps, std::span<const uint8_t> source, std::span<const uint8_t> target) {
  p.fade.FadeStepCount = steps;
  p.fade.FadeSource = source;
  p.fade.FadeTarget = target;
  StartFade(p);
}

// Frames of a fade phase; the test comes after each frame.
void RunFade(Program& p) {
  do {
    FrameStep(p, kWithFadeStep);
  } while (p.fade.FadeStepIndex != p.fade.FadeStepCount);
}

bool AllHeadlinesStarted(const Program& p) { return p.ticker.HeadlineCursor == p.ticker.HeadlineEnd; }

}  // namespace

void PlayScenes(Program& p) {
  ClearTicker(p);
  // CurrentPalette is still all zero: the whole screen turns black.
  UploadPalette(p);
  p.scenes.HoldThreshold = kHoldFrames;
  p.scenes.DrainThreshold = kDrainFrames;
  for (size_t scene = 0; scene < SceneTable.size(); ++scene) {
    const SceneRow& row = SceneTable[scene];
    p.ticker.HeadlineCursor = row.HeadlineCursor;
    p.ticker.HeadlineEnd = row.HeadlineEnd;
    if (scene + 1 == SceneTable.size()) p.scenes.HoldThreshold = kLastHoldFrames;
    PlayScene(p, row.PictureFile);
  }
}

void PlayScene(Program& p, std::string_view picture_file) {
  // No frames while the picture loads: the screen keeps the last one.
  LoadPicture(p, picture_file);
  DecodePicture(p);
  KeepPicture(p);
  MakeGreyPalette(p);

  const std::span<const uint8_t> black = p.fade.BlackPalette;
  const std::span<const uint8_t> grey = p.fade.GreyPalette;
  const std::span<const uint8_t> colour = p.PicturePalette();

  SetUpFade(p, kFadeInToGreySteps, black, grey);
  RunFade(p);

  SetUpFade(p, kGreyToColourSteps, grey, colour);
  // The unchanged frame under the grey that StartFade has just loaded; it
  // takes one tick and leaves the ticker where it is.
  PresentFrame(p);
  RunFade(p);

  HoldScene(p);

  MakeGreyPalette(p);
  SetUpFade(p, kColourToGreySteps, colour, grey);
  RunFade(p);

  MakeGreyPalette(p);
  SetUpFade(p, kFadeOutToBlackSteps, grey, black);
  RunFade(p);

  DrainTicker(p);
}

void FrameStep(Program& p) {
  RestorePicture(p);
  OverlayTicker(p);
  PresentFrame(p);
  AdvanceTicker(p);
}

void FrameStep(Program& p, WithFadeStep) {
  FrameStep(p);
  StepFade(p);
}

void HoldScene(Program& p) {
  for (;;) {
    FrameStep(p);
    // The threshold is tested first: a key waiting in the same frame stays
    // in the buffer for the next hold.
    if (AllHeadlinesStarted(p) && p.ticker.HeadlineFrames >= p.scenes.HoldThreshold) return;
    if (p.pc.bios().CheckKey()) {
      p.pc.bios().ReadKey();
      return;
    }
  }
}

void DrainTicker(Program& p) {
  do {
    FrameStep(p);
  } while (!AllHeadlinesStarted(p) || p.ticker.HeadlineFrames < p.scenes.DrainThreshold);
}

}  // namespace intro
