// The program frame: the entry routine, whole-file loading with the fatal
// missing-file exit, the divide-fault guard and the common exit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/memory.h"
#include "pc/pc.h"

namespace intro {

struct Program;

// "Error - File '" NAME "' not found!" CR LF "$", with room for a 200-character name.
constexpr std::string_view kFileErrorPrefix = "Error - File '";
constexpr std::string_view kFileErrorSuffix = "' not found!\r\n$";
constexpr size_t kFileErrorNameRoom = 200;

// Instruction lengths by mod * 8 + r/m of a ModR/M byte (16-bit addressing):
// two bytes of opcode and ModR/M plus the displacement the form calls for.
constexpr std::array<uint8_t, 32> DivideSkipLengths = {
    2, 2, 2, 2, 2, 2, 4, 2,  // mod 0; r/m 6 is a direct 16-bit address
    3, 3, 3, 3, 3, 3, 3, 3,  // mod 1: 8-bit displacement
    4, 4, 4, 4, 4, 4, 4, 4,  // mod 2: 16-bit displacement
    2, 2, 2, 2, 2, 2, 2, 2,  // mod 3: register operand
};

struct FrameState {
  pc::FarPtr SavedStack;           // the caller's stack, given back at the end
  pc::FarPtr SavedDivideHandler;
  bool TimerHooked = false;
  uint8_t ReturnCode = 0;          // 0 after a normal end, 1 after the fatal path
  std::array<uint8_t, kFileErrorPrefix.size() + kFileErrorNameRoom + kFileErrorSuffix.size()> FileErrorMessage{};
  pc::FarPtr DivideFaultAddress;   // where the vector points while the guard is in force
};

// The entry routine of the program. Never returns: the run ends in ExitProgram.
[[noreturn]] void EntryRoutine(Program& p);

// Opens `name`, reads it whole into `target` with one read, closes it and
// returns the byte count. A file larger than the target yields the target's
// room; a file that cannot be opened ends the program.
uint16_t LoadFile(Program& p, std::string_view name, std::span<uint8_t> target);
uint16_t OpenDataFile(Program& p, std::string_view name);
[[noreturn]] void ExitProgram(Program& p);
void InstallDivideGuard(Program& p);
// Entered on a divide fault in x86 code: skips a DIV or IDIV it recognises.
void DivideFaultHandler(Program& p, pc::InterruptContext& context);

}  // namespace intro
