#include "intro/picture/iff.h"

#include <algorithm>
#include <cstring>

namespace intro {

namespace {

constexpr std::array<uint8_t, 4> kGroupId = {'F', 'O', 'R', 'M'};
constexpr std::array<uint8_t, 4> kBodyId = {'B', 'O', 'D', 'Y'};

// The walk's view of one file: the loaded bytes and the decoded output.
// Positions are 32-bit so that a chunk length can never wrap them back into
// the file; every read and write is clamped to its buffer.
struct Walk {
  std::span<const uint8_t> file;
  std::span<uint8_t> pixels;
  std::span<uint8_t> palette;
  uint32_t output = 0;
  uint32_t palette_bytes = 0;
};

uint32_t ReadLength(std::span<const uint8_t> file, uint32_t at) {
  // Only the low 16 bits count: no chunk of a 64000-byte file is longer.
  return static_cast<uint32_t>(file[at + 6]) << 8 | file[at + 7];
}

ChunkAction FindAction(std::span<const uint8_t> id) {
  for (size_t i = 0; i + 1 < ChunkTable.size(); ++i) {
    if (std::memcmp(id.data(), ChunkTable[i].id.data(), 4) == 0) return ChunkTable[i].action;
  }
  return ChunkTable.back().action;
}

uint32_t Padded(uint32_t data_start, uint32_t length) { return data_start + length + (length & 1); }

// The bytes of a chunk's data that lie inside the loaded file.
std::span<const uint8_t> ChunkData(const Walk& walk, uint32_t data_start, uint32_t length) {
  if (data_start >= walk.file.size()) return {};
  return walk.file.subspan(data_start, std::min<size_t>(length, walk.file.size() - data_start));
}

void TakeColourMap(Walk& walk, std::span<const uint8_t> data) {
  size_t count = std::min(data.size(), walk.palette.size());
  // 8-bit components to the DAC's 6 bits.
  for (size_t i = 0; i < count; ++i) walk.palette[i] = static_cast<uint8_t>(data[i] >> 2);
  walk.palette_bytes = std::max(walk.palette_bytes, static_cast<uint32_t>(count));
}

// ByteRun1: a control byte n >= 0 copies n + 1 bytes, -127..-1 repeats the
// next byte 1 - n times, -128 does nothing. The output is one flat stream
// that goes on across rows and across body chunks. Runs stop at the end of
// the chunk's data and at the end of the pixels.
void DecodeBody(Walk& walk, std::span<const uint8_t> data) {
  size_t in = 0;
  while (in < data.size()) {
    auto n = static_cast<int8_t>(data[in++]);
    if (n == -128) continue;
    size_t room = walk.pixels.size() - walk.output;
    if (n >= 0) {
      size_t count = std::min<size_t>({static_cast<size_t>(n) + 1, data.size() - in, room});
      std::memcpy(walk.pixels.data() + walk.output, data.data() + in, count);
      in += static_cast<size_t>(n) + 1;
      walk.output += static_cast<uint32_t>(count);
    } else {
      if (in >= data.size()) break;
      size_t count = std::min<size_t>(static_cast<size_t>(1 - n), room);
      std::memset(walk.pixels.data() + walk.output, data[in++], count);
      walk.output += static_cast<uint32_t>(count);
    }
  }
}

// The first "BODY" at or after `from`, or the end of the file when there is none.
uint32_t SeekBody(const Walk& walk, uint32_t from) {
  auto begin = walk.file.begin() + std::min<size_t>(from, walk.file.size());
  auto found = std::search(begin, walk.file.end(), kBodyId.begin(), kBodyId.end());
  return static_cast<uint32_t>(found - walk.file.begin());
}

}  // namespace

IffDecoded DecodeIff(std::span<const uint8_t> file, std::span<uint8_t, kPixelBytes> pixels,
               std::span<uint8_t, kPaletteBytes> palette) {
  Walk walk{.file = file, .pixels = pixels, .palette = palette};
  auto decoded = [&walk] { return IffDecoded{.pixels = walk.output, .palette_bytes = walk.palette_bytes}; };
  if (walk.file.size() < kGroupId.size() || !std::equal(kGroupId.begin(), kGroupId.end(), walk.file.begin())) return {};

  uint32_t at = kGroupHeaderBytes;
  // A header that does not fit in the loaded bytes ends the walk like the end of the file.
  while (at + kChunkHeaderBytes <= walk.file.size()) {
    std::span<const uint8_t> id = walk.file.subspan(at, 4);
    if (std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0xFF; })) return decoded();
    uint32_t length = ReadLength(walk.file, at);
    uint32_t data_start = at + kChunkHeaderBytes;
    switch (FindAction(id)) {
      case ChunkAction::TakeHeader:
        at = data_start + kBitmapHeaderBytes;
        break;
      case ChunkAction::TakeColourMap:
        TakeColourMap(walk, ChunkData(walk, data_start, length));
        at = Padded(data_start, length);
        break;
      case ChunkAction::DecodeBody:
        DecodeBody(walk, ChunkData(walk, data_start, length));
        at = Padded(data_start, length);
        break;
      case ChunkAction::SeekBody:
        at = SeekBody(walk, data_start);
        break;
      case ChunkAction::Skip:
        at = Padded(data_start, length);
        break;
    }
  }
  return decoded();
}

}  // namespace intro
