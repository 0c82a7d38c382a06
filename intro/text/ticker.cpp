// The headline ticker: headlines rendered one at a time into TextStrip, fed
// row by row into TickerRing, and the ring's visible rows laid over BackBuffer.
#include "intro/text/ticker.h"

#include <algorithm>
#include <cstring>

#include "intro/frame/program.h"
#include "intro/text/headline_bank_data.h"

namespace intro {
namespace {

// Lays the non-zero bytes of `ring` onto `out`, eight bytes at a time: a
// zero word is passed over, and in any other word a byte mask picks the
// non-zero bytes, so the mostly empty ring costs little.
void OverlaySpan(const uint8_t* ring, uint8_t* out, size_t length) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, ring + at, sizeof word);
    if (word == 0) continue;
    // The top bit of each byte of `nonzero` is set where the ring byte is not 0.
    uint64_t nonzero = (((word & kLow7) + kLow7) | word) & ~kLow7;
    uint64_t mask = (nonzero >> 7) * 0xFF;
    uint64_t under;
    std::memcpy(&under, out + at, sizeof under);
    under = (under & ~mask) | (word & mask);
    std::memcpy(out + at, &under, sizeof under);
  }
  for (; at < length; ++at) {
    if (ring[at] != 0) out[at] = ring[at];
  }
}

// The text that entry `index` of HeadlineOrder points to, up to the end of
// the bank; empty for an entry or an offset outside the bank.
std::span<const uint8_t> HeadlineText(const Program& p, uint16_t index) {
  std::span<const uint8_t> bank(p.HeadlineBank);
  if (index >= kHeadlineOrderEntries) return {};
  uint16_t offset = static_cast<uint16_t>(bank[2 * index] | bank[2 * index + 1] << 8);
  if (offset >= bank.size()) return {};
  return bank.subspan(offset);
}

}  // namespace

std::span<const uint8_t> BuiltInHeadlineBank() { return headlines::BuiltInBank(); }

void ClearTicker(Program& p) { p.TickerRing.fill(0); }

void OverlayTicker(Program& p) {
  const TickerState& ticker = p.ticker;
  size_t first = std::min<size_t>(ticker.TickerRoom, kTickerWindowBytes);
  OverlaySpan(p.TickerRing.data() + ticker.TickerTop, p.BackBuffer.data(), first);
  if (first < kTickerWindowBytes) {
    OverlaySpan(p.TickerRing.data(), p.BackBuffer.data() + first, kTickerWindowBytes - first);
  }
}

void StartHeadline(Program& p) {
  TickerState& ticker = p.ticker;
  TextState& text = p.text;
  ticker.StripOffset = 0;
  text.DrawTarget = DrawTargetBuffer::TextStrip;
  p.TextStrip.fill(0);
  if (ticker.HeadlineCursor == ticker.HeadlineEnd) return;

  text.TextSource = HeadlineText(p, ticker.HeadlineCursor);
  ticker.HeadlineCursor = static_cast<uint16_t>(ticker.HeadlineCursor + 1);
  text.PenX = 0;
  text.PenY = kHeadlinePenY;
  text.CentreGlyphs = 0;
  text.FontNumber = kTickerFontNumber;
  text.DrawColour = kTickerInk;
  text.OutlineOn = 1;
  text.OutlineColour = kTickerOutline;
  text.CaseMode = 0;
  text.CentreMode = 0;
  LayOutText(p);

  text.TextSource = text.LaidOutText;
  text.CentreMode = -1;
  text.PenX = kHeadlineCentreX;
  int16_t top = text.PenY;
  RenderText(p);
  ticker.HeadlinePeriod = static_cast<uint16_t>((text.PenY - top + kHeadlineGapRows) * kTickerStep);
  ticker.HeadlineFrames = 0;
}

void AdvanceTicker(Program& p) {
  TickerState& ticker = p.ticker;
  ticker.TickerTop = static_cast<uint16_t>(ticker.TickerTop + kTickerStep);
  ticker.TickerRoom = static_cast<uint16_t>(ticker.TickerRoom - kTickerStep);
  if (ticker.TickerRoom == 0) {
    ticker.TickerRoom = static_cast<uint16_t>(p.TickerRing.size());
    ticker.TickerTop = 0;
  }
  ticker.HeadlineFrames = static_cast<uint16_t>(ticker.HeadlineFrames + 1);
  ticker.StripOffset = static_cast<uint16_t>(ticker.StripOffset + kTickerStep);
  if (ticker.StripOffset >= ticker.HeadlinePeriod) StartHeadline(p);

  uint8_t* row = p.TickerRing.data() + (size_t{ticker.TickerTop} + kTickerWindowBytes) % p.TickerRing.size();
  // A headline taller than the strip feeds blank rows past its end.
  if (size_t{ticker.StripOffset} + kTickerStep <= p.TextStrip.size()) {
    std::memcpy(row, p.TextStrip.data() + ticker.StripOffset, kTickerStep);
  } else {
    std::memset(row, 0, kTickerStep);
  }
}

}  // namespace intro
