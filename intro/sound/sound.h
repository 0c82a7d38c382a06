// The music driver interface: SOUND.CON, the driver image and tune in
// DriverSegment, and the calls into the driver's entries.
#pragma once

#include <cstdint>

namespace intro {

struct Program;

struct SoundState {
  uint16_t SoundDevice = 0;
  uint16_t MusicEnabled = 0;
};

// Puts the built-in NullDriver into DriverSegment (at program start).
void InstallNullDriver(Program& p);
void LoadSoundDriver(Program& p);
void StartMusic(Program& p);
void DriverStart(Program& p);
void DriverTick(Program& p);
void DriverStop(Program& p);

}  // namespace intro
