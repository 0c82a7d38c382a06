#include "tools/lbm/iff_writer.h"

#include <algorithm>
#include <string_view>

namespace lbm {

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, static_cast<uint16_t>(value >> 16));
  Put16(out, static_cast<uint16_t>(value));
}

void PutChunk(std::vector<uint8_t>& out, std::string_view id, std::span<const uint8_t> data) {
  out.insert(out.end(), id.begin(), id.end());
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  // IFF pads odd data to an even length; the pad is not counted.
  if (data.size() % 2) out.push_back(0);
}

std::vector<uint8_t> BitmapHeader(uint16_t width, uint16_t height) {
  std::vector<uint8_t> h;
  Put16(h, width);
  Put16(h, height);
  Put16(h, 0);  // x origin
  Put16(h, 0);  // y origin
  h.push_back(8);  // bit planes: one byte per pixel
  h.push_back(0);  // no mask
  h.push_back(1);  // ByteRun1
  h.push_back(0);  // pad
  Put16(h, 0);     // transparent colour
  // 320x200 pixels fill a 4:3 screen: each is 5 wide by 6 high.
  h.push_back(5);
  h.push_back(6);
  Put16(h, kWidth);
  Put16(h, kHeight);
  return h;
}

void AppendRows(std::span<const uint8_t> pixels, int width, bool across_rows, std::vector<uint8_t>& out) {
  if (across_rows) {
    AppendByteRun1(pixels, out);
    return;
  }
  for (size_t row = 0; row < pixels.size(); row += static_cast<size_t>(width))
    AppendByteRun1(pixels.subspan(row, width), out);
}

// A quarter-size thumbnail: its width and height, then its ByteRun1 rows.
std::vector<uint8_t> Thumbnail(const IndexedPicture& picture) {
  constexpr int kScale = 4;
  constexpr int w = kWidth / kScale, h = kHeight / kScale;
  std::vector<uint8_t> small(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      small[y * w + x] = picture.pixels[(y * kScale + kScale / 2) * kWidth + x * kScale + kScale / 2];
  std::vector<uint8_t> data;
  Put16(data, w);
  Put16(data, h);
  AppendRows(small, w, false, data);
  return data;
}

// Four colour cycling ranges, switched off, as a paint program saves them.
std::vector<uint8_t> ColourRange(uint8_t low, uint8_t high) {
  std::vector<uint8_t> range;
  Put16(range, 0);       // pad
  Put16(range, 0x0AAA);  // rate: 60 steps a second times 16384 / 60 / 16
  Put16(range, 0);       // flags: not active
  range.push_back(low);
  range.push_back(high);
  return range;
}

}  // namespace

void AppendByteRun1(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    // A literal goes on until two equal bytes start a run worth repeating.
    size_t start = i;
    size_t length = 0;
    while (i < in.size() && length < 128) {
      if (i + 2 < in.size() && in[i] == in[i + 1] && in[i] == in[i + 2]) break;
      if (i + 1 < in.size() && in[i] == in[i + 1] && length == 0) break;
      ++i;
      ++length;
    }
    if (length == 0) continue;
    out.push_back(static_cast<uint8_t>(length - 1));
    out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(start),
               in.begin() + static_cast<ptrdiff_t>(start + length));
  }
}

std::vector<uint8_t> WritePicture(const IndexedPicture& picture, const WriteOptions& options) {
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "BMHD", BitmapHeader(kWidth, kHeight));
  PutChunk(chunks, "CMAP", picture.palette);
  if (options.paint_chunks) {
    // The perspective state of a paint program: opaque to every reader.
    std::vector<uint8_t> perspective(110, 0);
    PutChunk(chunks, "DPPS", perspective);
    for (auto [low, high] : {std::pair<uint8_t, uint8_t>{0, 0}, {16, 31}, {32, 47}, {48, 63}})
      PutChunk(chunks, "CRNG", ColourRange(low, high));
  }
  if (!options.text.empty()) {
    PutChunk(chunks, "TEXT",
             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(options.text.data()), options.text.size()));
  }
  if (options.tiny) PutChunk(chunks, "TINY", Thumbnail(picture));
  std::vector<uint8_t> body;
  AppendRows(picture.pixels, kWidth, options.runs_across_rows, body);
  PutChunk(chunks, "BODY", body);

  std::vector<uint8_t> file = {'F', 'O', 'R', 'M'};
  Put32(file, static_cast<uint32_t>(4 + chunks.size()));
  for (char c : std::string_view("PBM ")) file.push_back(static_cast<uint8_t>(c));
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

}  // namespace lbm
