// The headline ticker: headlines rendered one at a time into TextStrip, fed
// row by row into TickerRing, and the ring's visible rows laid over BackBuffer.
#include "intro/text/ticker.h"

#include <algorithm>
#include <cstring>

#include "intro/frame/program.h"
#include "intro/text/headline_bank_data.h"
#include "intro/text/headline_watch.h"

namespace intro {
namespace {

// Sixteen bytes that the compiler handles as one vector where the machine has them.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
constexpr size_t kBlock = sizeof(Bytes16);

// Lays the non-zero bytes of `ring` onto `out`, sixteen at a time: each
// byte of the ring replaces the byte under it unless it is 0, with no
// branch, since inside a headline's rows ink and gaps alternate at random.
void OverlaySpan(const uint8_t* ring, uint8_t* out, size_t length) {
  size_t at = 0;
  for (; at + kBlock <= length; at += kBlock) {
    Bytes16 ink;
    Bytes16 under;
    std::memcpy(&ink, ring + at, kBlock);
    std::memcpy(&under, out + at, kBlock);
    under = (under & reinterpret_cast<Bytes16>(ink == 0)) | ink;
    std::memcpy(out + at, &under, kBlock);
  }
  for (; at < length; ++at) {
    if (ring[at] != 0) out[at] = ring[at];
  }
}

// The span of `row`'s kTickerStep bytes from the first to past the last of
// its 16-byte blocks that hold a non-zero byte; empty for a blank row. Whole
// blocks, since the overlay lays sixteen bytes at a time.
static_assert(kTickerStep % kBlock == 0, "a ring row is whole 16-byte blocks");

RowSpan InkSpan(const uint8_t* row) {
  constexpr size_t kBlocks = kTickerStep / kBlock;
  auto blank = [row](size_t block) {
    std::array<uint64_t, 2> halves;
    std::memcpy(halves.data(), row + kBlock * block, kBlock);
    return (halves[0] | halves[1]) == 0;
  };
  size_t first = 0;
  while (first < kBlocks && blank(first)) ++first;
  if (first == kBlocks) return {};
  size_t end = kBlocks;
  while (blank(end - 1)) --end;
  return {static_cast<uint16_t>(kBlock * first), static_cast<uint16_t>(kBlock * end)};
}

// Forgets RowInk when the ring was opened for writing since it was taken.
void CheckRowInk(Program& p) {
  TickerState& ticker = p.ticker;
  if (p.TickerRing.openings() == ticker.RingOpenings) return;
  ticker.RowInkKnown = false;
  ticker.RingOpenings = p.TickerRing.openings();
}

// True when TickerTop and TickerRoom name a whole ring row, as AdvanceTicker leaves them.
bool OnRingRow(const TickerState& ticker) {
  return ticker.TickerTop < kTickerRingBytes && ticker.TickerTop % kTickerStep == 0 &&
         ticker.TickerRoom == kTickerRingBytes - ticker.TickerTop;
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

// The places whose ink lies in the rows of the window.
void NoteComposedPlaces(Program& p) {
  HeadlineWatch& watch = p.watch;
  PlaceSet places = 0;
  size_t ring_row = p.ticker.TickerTop / kTickerStep % kTickerRows;
  for (uint16_t y = 0; y < kTickerWindowBytes / kTickerStep; ++y) {
    if (watch.RowPlace[ring_row] != kNoPlace) places |= PlaceSet{1} << watch.RowPlace[ring_row];
    if (++ring_row == kTickerRows) ring_row = 0;
  }
  watch.Composed = places;
}

}  // namespace

std::span<const uint8_t> BuiltInHeadlineBank() { return headlines::BuiltInBank(); }

void ClearTicker(Program& p) {
  TickerState& ticker = p.ticker;
  p.TickerRing.Untracked().fill(0);
  p.watch.RowPlace = HeadlineWatch::MakeNoPlaces();
  ticker.RowInk = {};
  ticker.RowInkKnown = true;
  ticker.RingOpenings = p.TickerRing.openings();
}

void OverlayTicker(Program& p) {
  TickerState& ticker = p.ticker;
  const uint8_t* ring = p.TickerRing.Untracked().data();
  if (p.watch.Watcher) NoteComposedPlaces(p);
  if (!OnRingRow(ticker)) {
    // A position between rows: the window as two spans of bytes, and the
    // frame records forgotten, since BackBuffer is opened as a whole.
    size_t first = std::min<size_t>(ticker.TickerRoom, kTickerWindowBytes);
    OverlaySpan(ring + ticker.TickerTop, p.BackBuffer.data(), first);
    if (first < kTickerWindowBytes) OverlaySpan(ring, p.BackBuffer.data() + first, kTickerWindowBytes - first);
    return;
  }

  CheckRowInk(p);
  if (!ticker.RowInkKnown) {
    for (size_t row = 0; row < kTickerRows; ++row) ticker.RowInk[row] = InkSpan(ring + row * kTickerStep);
    ticker.RowInkKnown = true;
  }
  // Row by row from TickerTop, across the end of the ring, only where there is ink.
  CheckFrameRecords(p);
  uint8_t* back = p.BackBuffer.Untracked().data();
  size_t ring_row = ticker.TickerTop / kTickerStep;
  for (uint16_t y = 0; y < kTickerWindowBytes / kTickerStep; ++y) {
    RowSpan ink = ticker.RowInk[ring_row];
    if (!ink.Empty()) {
      OverlaySpan(ring + ring_row * kTickerStep + ink.First, back + size_t{y} * kTickerStep + ink.First,
                  size_t{ink.End} - ink.First);
      NoteFrameWrite(p, y, ink);
    }
    if (++ring_row == kTickerRows) ring_row = 0;
  }
}

void StartHeadline(Program& p) {
  TickerState& ticker = p.ticker;
  TextState& text = p.text;
  ticker.StripOffset = 0;
  text.DrawTarget = DrawTargetBuffer::TextStrip;
  p.TextStrip.fill(0);
  p.watch.StripPlace = kNoPlace;
  if (ticker.HeadlineCursor == ticker.HeadlineEnd) return;

  uint16_t place = ticker.HeadlineCursor;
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
  if (p.watch.Watcher && place < kHeadlineOrderEntries) {
    p.watch.StripPlace = static_cast<uint8_t>(place);
    p.watch.Watcher->HeadlineLaidOut(p.watch.StripPlace, text.LaidOutText);
  }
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

  CheckRowInk(p);
  size_t offset = (size_t{ticker.TickerTop} + kTickerWindowBytes) % p.TickerRing.size();
  uint8_t* row = p.TickerRing.Untracked().data() + offset;
  // A headline taller than the strip feeds blank rows past its end.
  if (size_t{ticker.StripOffset} + kTickerStep <= p.TextStrip.size()) {
    std::memcpy(row, p.TextStrip.data() + ticker.StripOffset, kTickerStep);
  } else {
    std::memset(row, 0, kTickerStep);
  }
  RowSpan ink = InkSpan(row);
  if (offset % kTickerStep == 0) {
    ticker.RowInk[offset / kTickerStep] = ink;
  } else {
    ticker.RowInkKnown = false;
  }
  if (p.watch.Watcher) p.watch.RowPlace[offset / kTickerStep] = ink.Empty() ? kNoPlace : p.watch.StripPlace;
}

}  // namespace intro
