// Writes 320x200 indexed pictures as IFF "FORM" files of type "PBM " (one
// byte per pixel) with a ByteRun1 body, the way paint programs write them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lbm {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr size_t kPixels = kWidth * kHeight;
// Indices 254 and 255 belong to the show's headline ticker.
constexpr int kPictureColours = 254;

struct IndexedPicture {
  std::array<uint8_t, kPixels> pixels{};
  // 8-bit red, green, blue per entry, as a colour map holds them.
  std::array<uint8_t, 768> palette{};
};

struct WriteOptions {
  // An 80x50 "TINY" thumbnail before the body, as paint programs add one.
  bool tiny = false;
  // "CRNG" colour cycling ranges and a "DPPS" block before the body.
  bool paint_chunks = false;
  // One ByteRun1 stream over the whole picture, its runs crossing rows, in
  // place of the usual stream that starts afresh on every row.
  bool runs_across_rows = false;
  // A "TEXT" chunk with this text (odd lengths get their pad byte).
  std::string text = {};
};

// ByteRun1: runs of two or more equal bytes as repeats, the rest as literals.
void AppendByteRun1(std::span<const uint8_t> in, std::vector<uint8_t>& out);

std::vector<uint8_t> WritePicture(const IndexedPicture& picture, const WriteOptions& options = {});

}  // namespace lbm
