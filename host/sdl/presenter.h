// How the window shows the picture: through the graphics processor (SDL's
// renderer) or straight into the window's own surface where there is none.
// The window host holds one of the two and never asks which.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "pc/screen.h"

namespace host {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows a composed frame.
  virtual void Present(std::span<const uint8_t> video, const pc::Palette& dac) = 0;
  // Paints the last frame again, borders included (exposed, resized, full screen).
  virtual void Repaint() = 0;
  // Black everywhere (text mode); the next Present paints everything.
  virtual void Blank() = 0;
  // For the timing log: "surface", or the renderer's name.
  virtual std::string Name() const = 0;
};

}  // namespace host
