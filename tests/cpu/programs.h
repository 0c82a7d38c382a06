// The test programs assembled from programs/*.asm, and a place to run them.
#pragma once

#include <cstdint>
#include <span>

#include "pc/cpu.h"
#include "pc/pc.h"

namespace cpu_programs {

std::span<const uint8_t> divide_forms();
std::span<const uint8_t> basics();

// Each program file holds one case every 32 bytes.
constexpr uint16_t kCaseBytes = 32;
constexpr uint16_t kCodeSegment = 0x2000;
constexpr uint16_t kDataSegment = 0x3000;

inline void Load(pc::Pc& pc, std::span<const uint8_t> program) {
  auto target = pc.memory().Span(pc::FarPtr{kCodeSegment, 0}.Linear(), program.size());
  std::copy(program.begin(), program.end(), target.begin());
  pc.cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes});
}

inline pc::FarPtr Case(int index) { return {kCodeSegment, static_cast<uint16_t>(index * kCaseBytes)}; }

}  // namespace cpu_programs
