// The picture decoder on its own, linked without the show or a PC: what it
// reports having written, and that it writes nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "intro/picture/iff.h"
#include "tests/picture/iff_bytes.h"

namespace {

using testing_support::Bytes;
using testing_support::Chunk;
using testing_support::Concat;
using testing_support::Form;
using testing_support::Text;

// The decoder's counts are treated as a boundary: everything from the count onwards must still
// hold the fill value. The bytes before it are checked by value in the next test.
TEST(DecodeIff, ReportsWhatTheFileWroteAndLeavesTheRest) {
  const Bytes header = Chunk("BMHD", Bytes(20, 0));
  const Bytes two_colours = Chunk("CMAP", {252, 128, 4, 8, 12, 16});
  // 3 literal bytes, then 5 repeats of 9.
  const Bytes body = Chunk("BODY", {2, 1, 2, 3, 0xFC, 9});
  const struct {
    const char* name;
    Bytes file;
    // Counts run from the start of each buffer to the end of what was written. Two colour maps
    // both start at entry 0, so maps of 9 and 6 bytes report 9, not 15, while bodies add up: 8 and
    // 8 give 16.
    uint32_t pixels;
    uint32_t palette_bytes;
  } cases[] = {
      {"header, colour map and body", Form({header, two_colours, body}), 8, 6},
      {"two bodies go on from each other", Form({body, body}), 16, 0},
      {"the longest of two colour maps", Form({Chunk("CMAP", Bytes(9, 40)), two_colours}), 0, 9},
      {"the end id stops the walk", Form({two_colours, Concat({Bytes(4, 0xFF), Bytes(4, 0)}), body}), 0, 6},
      {"not a FORM file", Concat({Text("FORN"), Bytes(8, 0), body}), 0, 0},
      {"shorter than an id", Text("FOR"), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, intro::kPixelBytes> pixels;
    std::array<uint8_t, intro::kPaletteBytes> palette;
    // The two buffers get different nonzero fills, so a stray write of zeros shows too.
    pixels.fill(0xAB);
    palette.fill(0xCD);
    intro::IffDecoded written = intro::DecodeIff(c.file, pixels, palette);
    EXPECT_EQ(written.pixels, c.pixels);
    EXPECT_EQ(written.palette_bytes, c.palette_bytes);
    EXPECT_TRUE(std::all_of(pixels.begin() + c.pixels, pixels.end(), [](uint8_t v) { return v == 0xAB; }));
    EXPECT_TRUE(std::all_of(palette.begin() + c.palette_bytes, palette.end(), [](uint8_t v) { return v == 0xCD; }));
  }
}

TEST(DecodeIff, BodyAndColourMapValues) {
  std::array<uint8_t, intro::kPixelBytes> pixels{};
  std::array<uint8_t, intro::kPaletteBytes> palette{};
  // Colour bytes lose their low two bits: 252, 128 and 7 become 63, 32 and 1. In the body, 2
  // copies three bytes and 0xFC repeats the next one 257 - 252 = 5 times.
  intro::DecodeIff(Form({Chunk("CMAP", {252, 128, 7}), Chunk("BODY", {2, 1, 2, 3, 0xFC, 9})}), pixels, palette);
  EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 8)), (std::vector<uint8_t>{1, 2, 3, 9, 9, 9, 9, 9}));
  EXPECT_EQ((std::vector<uint8_t>(palette.begin(), palette.begin() + 3)), (std::vector<uint8_t>{63, 32, 1}));
}

}  // namespace
