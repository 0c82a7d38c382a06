/*
 * Passes a headline's text to the cue track as it is laid out. A place beyond the translation's
 * texts, or with an empty one, falls back to ReadableHeadline.
 */
#include "app/headline_cues.h"

namespace intro {

HeadlineCues::HeadlineCues(host::CueTrack& track, const Translation* translation)
    : track_(track), translation_(translation) {
  if (translation_) track_.SetLanguage(translation_->language);
}

void HeadlineCues::HeadlineLaidOut(uint8_t place, std::span<const uint8_t> laid_out) {
  if (translation_ && place < translation_->texts.size() && !translation_->texts[place].empty()) {
    track_.SetText(place, translation_->texts[place]);
  } else {
    track_.SetText(place, ReadableHeadline(laid_out));
  }
}

}  // namespace intro
