// The programmable interval timer's channel 0 as the BIOS leaves it: the
// 1.193182 MHz input clock divided by 65536, one IRQ 0 about 18.2 times a
// second. The program never reprograms it.
#pragma once

#include <cstdint>

namespace pc {

constexpr uint32_t kPitHz = 1193182;
constexpr uint32_t kPitClocksPerTick = 65536;
constexpr double kTickHz = double{kPitHz} / kPitClocksPerTick;

}  // namespace pc
