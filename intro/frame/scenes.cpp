#include "intro/frame/scenes.h"

namespace intro {

void PlayScenes(Program&) {}

}  // namespace intro
