// The headline ticker and the built-in headline bank.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "intro/display/display.h"

namespace intro {

struct Program;

constexpr uint16_t kHeadlineOrderEntries = 27;
constexpr uint16_t kTickerRows = 204;
constexpr uint16_t kTickerStep = 320;
constexpr uint16_t kTickerWindowBytes = 64000;
// TickerRing: kTickerRows rows of kTickerStep bytes.
constexpr size_t kTickerRingBytes = size_t{kTickerRows} * kTickerStep;
constexpr uint16_t kHeadlineGapRows = 12;
constexpr int16_t kHeadlinePenY = 1;
constexpr int16_t kHeadlineCentreX = 160;
constexpr uint16_t kTickerInk = 254;
constexpr uint16_t kTickerOutline = 255;
constexpr uint16_t kTickerFontNumber = 1;

struct TickerState {
  uint16_t TickerTop = 0;
  uint16_t TickerRoom = static_cast<uint16_t>(kTickerRingBytes);
  uint16_t StripOffset = 0;
  uint16_t HeadlinePeriod = 0;
  uint16_t HeadlineCursor = 0;
  uint16_t HeadlineEnd = 0;
  uint16_t HeadlineFrames = 0;

  // Where each ring row holds ink, from its first to past its last non-zero
  // byte, so that the overlay lays only those bytes. Known while TickerRing
  // has been opened for writing exactly RingOpenings times (TrackedBuffer);
  // otherwise the next overlay reads the ring afresh.
  std::array<RowSpan, kTickerRows> RowInk{};
  bool RowInkKnown = false;
  uint64_t RingOpenings = 0;
};

static_assert(kTickerRingBytes == TickerState{}.TickerRoom, "TickerRoom starts at the whole ring and fits its 16 bits");
static_assert(kTickerWindowBytes % kTickerStep == 0 && kTickerWindowBytes + kTickerStep <= kTickerRingBytes,
              "the visible rows and the row entering them fit in the ring, row by row");

// The headline bank built into the program.
std::span<const uint8_t> BuiltInHeadlineBank();

void ClearTicker(Program& p);
void OverlayTicker(Program& p);
void AdvanceTicker(Program& p);
// Clears TextStrip and, unless the scene's range is used up, lays out and
// renders the next headline into it and sets HeadlinePeriod.
void StartHeadline(Program& p);

}  // namespace intro
