// The IFF picture decoder on its own: the bytes of one "FORM" file in, the
// 320x200 pixels and the palette out. It needs no PC and no program; the
// show's DecodePicture and the data tool both call it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/screen.h"

namespace intro {

constexpr size_t kPixelBytes = pc::kScreenBytes;
constexpr size_t kPaletteBytes = pc::kPaletteBytes;

enum class ChunkAction : uint8_t { TakeHeader, TakeColourMap, Skip, SeekBody, DecodeBody };

struct ChunkEntry {
  std::array<char, 4> id;
  ChunkAction action;
};

// The reader's vocabulary, searched in this order. The last entry is the
// catch-all for every other id; its own id is never compared.
constexpr std::array<ChunkEntry, 11> ChunkTable = {{
    {{'B', 'M', 'H', 'D'}, ChunkAction::TakeHeader},
    {{'C', 'M', 'A', 'P'}, ChunkAction::TakeColourMap},
    {{'G', 'R', 'A', 'B'}, ChunkAction::Skip},
    {{'D', 'E', 'S', 'T'}, ChunkAction::Skip},
    {{'S', 'P', 'R', 'T'}, ChunkAction::Skip},
    {{'C', 'R', 'N', 'G'}, ChunkAction::Skip},
    {{'D', 'P', 'P', 'S'}, ChunkAction::Skip},
    {{'T', 'I', 'N', 'Y'}, ChunkAction::SeekBody},
    {{'B', 'O', 'D', 'Y'}, ChunkAction::DecodeBody},
    {{'T', 'E', 'X', 'T'}, ChunkAction::Skip},
    {{'?', '?', '?', '?'}, ChunkAction::Skip},
}};

// The standard IFF bitmap header, passed over without being read.
constexpr uint32_t kBitmapHeaderBytes = 20;
// "FORM", the group length and the form type.
constexpr uint32_t kGroupHeaderBytes = 12;
constexpr uint32_t kChunkHeaderBytes = 8;

// How much of the output one file wrote: the pixels its bodies filled, from
// the first on, and the palette bytes of its longest colour map.
struct IffDecoded {
  uint32_t pixels = 0;
  uint32_t palette_bytes = 0;
};

// Walks the chunks of `file` into `pixels` and `palette` (6-bit DAC values).
// Only what the file holds is written: pixels past the end of the body and
// colours past the end of the colour map keep their values, and a file that
// does not start with "FORM" changes nothing.
IffDecoded DecodeIff(std::span<const uint8_t> file, std::span<uint8_t, kPixelBytes> pixels,
               std::span<uint8_t, kPaletteBytes> palette);

}  // namespace intro
