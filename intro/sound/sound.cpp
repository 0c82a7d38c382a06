#include "intro/sound/sound.h"

namespace intro {

void InstallNullDriver(Program&) {}
void LoadSoundDriver(Program&) {}
void StartMusic(Program&) {}
void DriverStart(Program&) {}
void DriverTick(Program&) {}
void DriverStop(Program&) {}

}  // namespace intro
