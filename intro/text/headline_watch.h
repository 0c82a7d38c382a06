// What the ticker can tell about the headlines it shows, for whoever writes
// them down as text (subtitles, a transcript): each headline's laid-out
// text as it starts, and for each presented frame the headlines whose ink
// is on the screen. The show runs the same, pixel for pixel, whether or not
// anyone watches; unwatched, the ticker keeps no records at all.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "intro/text/ticker.h"

namespace intro {

struct Program;

// A headline is known by its place: its entry of HeadlineOrder, 0..26.
constexpr uint8_t kNoPlace = 0xFF;
// Bit i for place i.
using PlaceSet = uint32_t;
static_assert(kHeadlineOrderEntries <= 32, "a place set has a bit for every place");

class HeadlineWatcher {
 public:
  virtual ~HeadlineWatcher() = default;
  // The ticker laid out the headline of `place` and drew it into TextStrip;
  // `laid_out` is LaidOutText, which ends at the terminator that the layout
  // wrote (a colour operand may be 0 before it).
  virtual void HeadlineLaidOut(uint8_t place, std::span<const uint8_t> laid_out) = 0;
  // PresentFrame put a frame on the screen that holds ink of `on_screen`.
  virtual void FramePresented(PlaceSet on_screen) = 0;
};

struct HeadlineWatch {
  HeadlineWatcher* Watcher = nullptr;
  // The place of the headline in TextStrip, kNoPlace while it is blank.
  uint8_t StripPlace = kNoPlace;
  // For each row of TickerRing, the place whose ink it holds.
  std::array<uint8_t, kTickerRows> RowPlace = MakeNoPlaces();
  // The places whose ink OverlayTicker last laid onto BackBuffer.
  PlaceSet Composed = 0;

  static constexpr std::array<uint8_t, kTickerRows> MakeNoPlaces() {
    std::array<uint8_t, kTickerRows> rows{};
    rows.fill(kNoPlace);
    return rows;
  }
};

// A laid-out headline (up to its terminator) as a reader writes it, in UTF-8: the lines where the
// layout broke them, joined by "\n", each without the spaces at its ends,
// empty lines left out; the characters decoded from code page 437; a tab
// as a space; the other control codes, their operands and any soft hyphen
// left out (where the layout split a word at a soft hyphen, it holds "-").
std::string ReadableHeadline(std::span<const uint8_t> laid_out);

}  // namespace intro
