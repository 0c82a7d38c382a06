// Runs the program on a PC to its end and gives the process's return code.
#pragma once

#include <span>
#include <cstdint>

#include "pc/pc.h"

namespace intro {

struct Program;

// Runs the entry routine on `program` until it terminates.
int RunProgram(Program& program);

}  // namespace intro
