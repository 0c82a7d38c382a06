// The show's headline watch wired to a run's cue track: each headline's
// text as a reader writes it, or its translation's where there is one, and
// the headlines on the screen in each presented frame.
#pragma once

#include <cstdint>
#include <span>

#include "host/capture/cues.h"
#include "intro/text/headline_watch.h"
#include "intro/text/translation.h"

namespace intro {

class HeadlineCues : public HeadlineWatcher {
 public:
  // `translation` (if any) must outlive this.
  HeadlineCues(host::CueTrack& track, const Translation* translation);

  void HeadlineLaidOut(uint8_t place, std::span<const uint8_t> laid_out) override;
  void FramePresented(PlaceSet on_screen) override { track_.SetOnScreen(on_screen); }

 private:
  host::CueTrack& track_;
  const Translation* translation_;
};

}  // namespace intro
