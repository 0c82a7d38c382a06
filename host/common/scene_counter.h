// Which scene of the show is under way, told from the files it has opened:
// the first scene's picture is open before the first frame, each later
// scene opens its own picture as it begins, and nothing else is opened
// once the show is under way. The progress line and the page show it.
#pragma once

#include <cstdint>

#include "pc/dos.h"

namespace host {

class SceneCounter {
 public:
  // At each frame: the scene it belongs to, counted from 1.
  uint32_t Frame(const pc::Dos& dos) {
    uint32_t opened = dos.files_opened();
    if (!seen_) opened_at_first_frame_ = opened;
    seen_ = true;
    scene_ = 1 + (opened - opened_at_first_frame_);
    return scene_;
  }
  // 0 before the first frame.
  uint32_t scene() const { return scene_; }

 private:
  bool seen_ = false;
  uint32_t opened_at_first_frame_ = 0;
  uint32_t scene_ = 0;
};

}  // namespace host
