/*
 * Computes where the picture goes in a window, its size and its scale factors. PlacePicture tries
 * whole multiples on request, from the largest down, and otherwise falls back to the largest 4:3
 * area; PlaceWholePicture uses one factor for both axes on a 4:3 area as wide as the screen.
 * Window sizes below 1 count as 1, so the results stay positive.
 */
#include "host/live/layout.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

PictureLayout Centre(PictureLayout layout, int window_width, int window_height) {
  layout.x = (window_width - layout.width) / 2;
  layout.y = (window_height - layout.height) / 2;
  // True only when both sides are whole multiples of the screen, which the 4:3 fallback can also
  // happen to meet.
  layout.exact =
      layout.width == pc::kScreenWidth * layout.scale_x && layout.height == pc::kScreenHeight * layout.scale_y;
  return layout;
}

}  // namespace

PictureLayout PlacePicture(int window_width, int window_height, bool whole_multiples_only) {
  window_width = std::max(window_width, 1);
  window_height = std::max(window_height, 1);
  PictureLayout layout;
  if (whole_multiples_only) {
    // The largest horizontal multiple k whose vertical partner, the nearest
    // whole number to k × 6 / 5 (the 4:3 stretch), still fits.
    for (int k = window_width / pc::kScreenWidth; k >= 1; --k) {
      // For k = 5 this is exactly 6; for k = 3 it is 3.6, rounded to 4, so the shape is then only
      // close to 4:3.
      int vertical = std::max(1, static_cast<int>(std::lround(k * 6.0 / 5.0)));
      if (pc::kScreenHeight * vertical <= window_height) {
        layout.scale_x = k;
        layout.scale_y = vertical;
        layout.width = pc::kScreenWidth * k;
        layout.height = pc::kScreenHeight * vertical;
        return Centre(layout, window_width, window_height);
      }
    }
  }
  // The largest 4:3 area inside the window.
  layout.width = std::min(window_width, window_height * kAspectWidth / kAspectHeight);
  // Adding half the divisor rounds to nearest: a width of 1001 gives (3003 + 2) / 4 = 751, where
  // plain division gives 750.
  layout.height = std::min(window_height, (layout.width * kAspectHeight + kAspectWidth / 2) / kAspectWidth);
  layout.width = std::max(layout.width, 1);
  layout.height = std::max(layout.height, 1);
  // A picture smaller than the screen still gets a factor of 1, and Centre then finds it not
  // exact.
  layout.scale_x = std::max(1, layout.width / pc::kScreenWidth);
  layout.scale_y = std::max(1, layout.height / pc::kScreenHeight);
  return Centre(layout, window_width, window_height);
}

PictureLayout PlaceWholePicture(int window_width, int window_height) {
  window_width = std::max(window_width, 1);
  window_height = std::max(window_height, 1);
  PictureLayout layout;
  int k = std::max(
      1, std::min(window_width / pc::kScreenWidth, window_height / (pc::kScreenWidth * kAspectHeight / kAspectWidth)));
  layout.scale_x = k;
  layout.scale_y = k;
  // The factor is at least 1 even when the window is too small for it, so the size is cut to the
  // window.
  layout.width = std::min(pc::kScreenWidth * k, window_width);
  layout.height = std::min(pc::kScreenWidth * kAspectHeight / kAspectWidth * k, window_height);
  layout.x = (window_width - layout.width) / 2;
  layout.y = (window_height - layout.height) / 2;
  layout.exact = true;
  return layout;
}

}  // namespace host
