// The headline ticker and the built-in headline bank.
#pragma once

#include <cstdint>
#include <span>

namespace intro {

struct Program;

struct TickerState {
  uint16_t HeadlineCursor = 0;
  uint16_t HeadlineEnd = 0;
  uint16_t HeadlineFrames = 0;
};

// The headline bank built into the program.
std::span<const uint8_t> BuiltInHeadlineBank();

void ClearTicker(Program& p);
void OverlayTicker(Program& p);
void AdvanceTicker(Program& p);

}  // namespace intro
