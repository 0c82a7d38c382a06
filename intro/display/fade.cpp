#include "intro/display/fade.h"

namespace intro {

void MakeGreyPalette(Program&) {}
void StartFade(Program&) {}
void StepFade(Program&) {}

}  // namespace intro
