// The scene script: eight scenes, each faded in, held, faded out and drained.
#pragma once

#include <cstdint>

namespace intro {

struct Program;

struct SceneState {
  uint16_t HoldThreshold = 0;
  uint16_t DrainThreshold = 0;
};

void PlayScenes(Program& p);

}  // namespace intro
