// Where the 320×200 picture goes in a window: a 4:3 area, letterboxed and
// centred, reached by nearest-pixel scaling to whole multiples and, unless
// only whole multiples are wanted, a smooth last step to the area's size.
#pragma once

#include "pc/screen.h"

namespace host {

// The picture's shape on a 4:3 monitor: 320×200 pixels shown as 320×240.
constexpr int kAspectWidth = 4;
constexpr int kAspectHeight = 3;

struct PictureLayout {
  // The area in the window, in pixels.
  int x = 0;
  int y = 0;
  int width = pc::kScreenWidth;
  int height = pc::kScreenHeight;
  // The whole multiples of the nearest-pixel step: an image of
  // 320 × scale_x by 200 × scale_y, then scaled smoothly onto the area.
  int scale_x = 1;
  int scale_y = 1;
  // True when the area is exactly the nearest-pixel image: no smooth step.
  bool exact = true;
};

PictureLayout PlacePicture(int window_width, int window_height, bool whole_multiples_only);

// The area for drawing without a graphics processor: 320 × k by 240 × k,
// the largest k that fits (at least 1, cut to the window when even that is
// too big); each picture row covers 1.2 × k window lines, rounded row by
// row, so that every edge stays sharp.
PictureLayout PlaceWholePicture(int window_width, int window_height);

}  // namespace host
