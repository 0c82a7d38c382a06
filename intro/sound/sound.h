// The music driver interface: SOUND.CON, the driver image and tune in
// DriverSegment, the calls into the driver's entries, the NullDriver that
// answers them while no image is loaded, and the arithmetic services that
// a driver reaches through the far jumps at the start of its segment.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "intro/sound/driver_layout.h"
#include "pc/memory.h"

namespace intro {

struct Program;

// The driver image and tune of each SoundDevice are in the sound card table
// (shared/soundconfig/sound_cards.h).


// Instructions one call into the driver may run before it is stopped (a
// string iteration counts one, a port access pc::Cpu::kPortAccessCost).
// A tick's budget is small enough that a driver spending all of it on
// every tick still leaves the show its pace; DriverStart and DriverStop,
// called once each, may probe the hardware for longer.
constexpr uint64_t kDriverTickBudget = 60'000;
constexpr uint64_t kDriverStartBudget = 4'000'000;

struct SoundState {
  uint16_t SoundDevice = 0;
  uint16_t MusicEnabled = 0;
  // Set when a call into the driver failed: music stays off and no further
  // call enters the image.
  bool DriverFailed = false;
  uint64_t DriverTickBudget = kDriverTickBudget;
  uint64_t DriverStartBudget = kDriverStartBudget;
  // Where the far jumps at the start of DriverSegment lead.
  pc::FarPtr LongDivideAddress;
  pc::FarPtr LongModuloAddress;
  pc::FarPtr LongMultiplyAddress;
};

// The NullDriver's entry block as assembled, 0x0141 bytes from offset 0.
std::span<const uint8_t> NullDriverImage();

// Puts the built-in NullDriver into DriverSegment and points its far jumps
// at the arithmetic services (at program start).
void InstallNullDriver(Program& p);
void LoadSoundDriver(Program& p);
void StartMusic(Program& p);
void DriverStart(Program& p);
void DriverTick(Program& p);
void DriverStop(Program& p);

// The arithmetic services, entered from driver code by a far call to their
// jumps: DX:AX and CX:BX in, DX:AX out, every other register kept.
void LongDivide(Program& p);
void LongModulo(Program& p);
void LongMultiply(Program& p);
// What they compute. Division truncates toward zero; a divisor of 0 gives
// quotient 0 and remainder the dividend; -2147483648 by -1 gives quotient
// -2147483648 and remainder 0. So dividend = quotient * divisor + remainder
// holds, modulo 2^32, for every pair.
int32_t LongQuotient(int32_t dividend, int32_t divisor);
int32_t LongRemainder(int32_t dividend, int32_t divisor);
int32_t LongProduct(int32_t a, int32_t b);

}  // namespace intro
