// The music driver interface: SOUND.CON, the driver image and tune in
// DriverSegment, the calls into the driver's entries, the NullDriver that
// answers them while no image is loaded, and the arithmetic services that
// a driver reaches through the far jumps at the start of its segment.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/memory.h"

namespace intro {

struct Program;

// The layout of DriverSegment, in offsets from its start.
constexpr uint16_t kLongDivideJump = 0x0000;
constexpr uint16_t kLongModuloJump = 0x0005;
constexpr uint16_t kLongMultiplyJump = 0x000A;
constexpr uint16_t kDriverPlayingOffset = 0x000F;
constexpr uint16_t kDriverStartEntry = 0x0011;
constexpr uint16_t kDriverTickEntry = 0x0039;
constexpr uint16_t kDriverStopEntry = 0x005A;
constexpr uint16_t kDriverStopAlternateEntry = 0x0079;
constexpr uint16_t kDriverResumeEntry = 0x0098;
constexpr uint16_t kDriverCommandEntry = 0x00B3;
constexpr uint16_t kDriverServiceEntry = 0x00D2;
constexpr uint16_t kDriverServiceMaskedEntry = 0x00EA;
constexpr uint16_t kDriverCommandTableOffset = 0x0104;
constexpr uint16_t kDriverCommandCount = 26;
constexpr uint16_t kInitialiseRoutineOffset = 0x0138;
constexpr uint16_t kTickRoutineOffset = 0x0139;
constexpr uint16_t kStopRoutineOffset = 0x013A;
constexpr uint16_t kAlternateStopRoutineOffset = 0x013B;
constexpr uint16_t kGeneralRoutineOffset = 0x013C;
constexpr uint16_t kDriverTunePointerOffset = 0x013D;
constexpr uint16_t kNullDriverBytes = 0x0141;
// A driver image lands from DriverPlaying up to the tune; the tune fills the rest.
constexpr uint16_t kDriverImageOffset = 0x000F;
constexpr uint16_t kDriverImageRoom = 4350;
constexpr uint16_t kTuneOffset = 0x110D;
constexpr uint16_t kTuneRoom = 17891;
constexpr uint16_t kDriverPlayingValue = 0xFFFF;

// Indexed by SoundDevice - 1: AdLib, then Roland.
constexpr std::array<std::string_view, 2> DriverImageNames = {"GRAPHICS\\ADLIB.BIN", "GRAPHICS\\ROLAND.BIN"};
constexpr std::array<std::string_view, 2> TuneNames = {"GRAPHICS\\ATUNE6.DAT", "GRAPHICS\\RTUNE6.DAT"};

constexpr uint16_t kSoundNone = 0;
constexpr uint16_t kSoundAdLib = 1;
constexpr uint16_t kSoundRoland = 2;
constexpr uint16_t kSoundPcSpeaker = 3;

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
