// The layout of DriverSegment, the music driver's segment, in offsets from
// its start. Every program that reaches into the segment takes its numbers
// from here: the C++ code directly, the nasm programs (our drivers, the
// NullDriver, the test and bench drivers) through the driver_layout.inc
// that the build writes from these constants.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace intro {

// Far jumps to the program's arithmetic services; a driver image never
// overlays them.
constexpr uint16_t kLongDivideJump = 0x0000;
constexpr uint16_t kLongModuloJump = 0x0005;
constexpr uint16_t kLongMultiplyJump = 0x000A;
constexpr uint16_t kFarJumpBytes = 5;

// DriverPlaying: 0 stopped, kDriverPlayingValue playing.
constexpr uint16_t kDriverPlayingOffset = 0x000F;
constexpr uint16_t kDriverPlayingValue = 0xFFFF;

// The entries, each entered by a far call.
constexpr uint16_t kDriverStartEntry = 0x0011;
constexpr uint16_t kDriverTickEntry = 0x0039;
constexpr uint16_t kDriverStopEntry = 0x005A;
constexpr uint16_t kDriverStopAlternateEntry = 0x0079;
constexpr uint16_t kDriverResumeEntry = 0x0098;
constexpr uint16_t kDriverCommandEntry = 0x00B3;
constexpr uint16_t kDriverServiceEntry = 0x00D2;
constexpr uint16_t kDriverServiceMaskedEntry = 0x00EA;

// DriverCommandTable: one 16-bit offset per command 0 .. kDriverCommandCount - 1.
constexpr uint16_t kDriverCommandTableOffset = 0x0104;
constexpr uint16_t kDriverCommandCount = 26;

// The NullDriver's one-byte routines: four far, the general one near.
constexpr uint16_t kInitialiseRoutineOffset = 0x0138;
constexpr uint16_t kTickRoutineOffset = 0x0139;
constexpr uint16_t kStopRoutineOffset = 0x013A;
constexpr uint16_t kAlternateStopRoutineOffset = 0x013B;
constexpr uint16_t kGeneralRoutineOffset = 0x013C;

// DriverTunePointer: the tune's offset, then its segment.
constexpr uint16_t kDriverTunePointerOffset = 0x013D;
constexpr uint16_t kNullDriverBytes = 0x0141;

// A driver image lands from DriverPlaying up to the tune; the tune fills the
// rest of the segment.
constexpr uint16_t kDriverImageOffset = 0x000F;
constexpr uint16_t kDriverImageRoom = 4350;
constexpr uint16_t kTuneOffset = 0x110D;
constexpr uint16_t kTuneRoom = 17891;
constexpr uint32_t kDriverSegmentBytes = pc::kDriverSegmentBytes;

static_assert(kLongModuloJump == kLongDivideJump + kFarJumpBytes &&
              kLongMultiplyJump == kLongModuloJump + kFarJumpBytes &&
              kDriverPlayingOffset == kLongMultiplyJump + kFarJumpBytes,
              "the three far jumps lie side by side in front of DriverPlaying");
static_assert(kDriverImageOffset == kDriverPlayingOffset, "an image's first word is DriverPlaying");
static_assert(kDriverCommandTableOffset + 2 * kDriverCommandCount == kInitialiseRoutineOffset,
              "the routines follow the command table");
static_assert(kGeneralRoutineOffset + 1 == kDriverTunePointerOffset &&
              kDriverTunePointerOffset + 4 == kNullDriverBytes,
              "DriverTunePointer closes the NullDriver block");
static_assert(kDriverImageOffset + kDriverImageRoom == kTuneOffset, "the tune area follows the image's room");
static_assert(kTuneOffset + kTuneRoom == kDriverSegmentBytes, "the tune area runs to the end of the segment");

}  // namespace intro
