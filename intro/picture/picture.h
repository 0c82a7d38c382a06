// The IFF picture reader: one "FORM" file with a colour map and a ByteRun1
// body, read whole into LoadBuffer and decoded into BackBuffer's pixels and
// PicturePalette.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace intro {

struct Program;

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

struct PictureState {
  // Bytes of the current picture file in LoadBuffer, as LoadFile counted them.
  uint16_t PictureBytes = 0;
};

// Reads the named file whole into LoadBuffer; a missing file ends the program.
void LoadPicture(Program& p, std::string_view name);
// Walks the chunks of LoadBuffer up to PictureBytes into BackBuffer's pixels
// and PicturePalette. A file that does not start with "FORM" changes nothing.
void DecodePicture(Program& p);

}  // namespace intro
