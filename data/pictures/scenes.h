// The eight scenes of the demo game, painted point by point.
#pragma once

#include <array>

#include "data/pictures/scenery.h"

namespace scenery {

struct Scene {
  const char* file;
  const char* title;
  // The colour at a point of a 4:3 screen: x in 0..4/3, y in 0..1.
  Colour (*paint)(float x, float y);
};

const std::array<Scene, 8>& Scenes();

}  // namespace scenery
