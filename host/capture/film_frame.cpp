#include "host/capture/film_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {
namespace {

constexpr int kPictureWidth = pc::kScreenWidth;
constexpr int kPictureHeight = pc::kScreenHeight;

// BT.709 of the limited range, as 8-bit values: luma 16..235, colour
// difference 16..240 around 128.
struct Yuv {
  uint8_t y, cb, cr;
};

Yuv ToYuv(uint8_t r8, uint8_t g8, uint8_t b8) {
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
  double y = kr * r + kg * g + kb * b;
  double cb = (b - y) / (2 * (1 - kb));
  double cr = (r - y) / (2 * (1 - kr));
  auto round = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return {round(16 + 219 * y), round(128 + 224 * cb), round(128 + 224 * cr)};
}

// The film's planes: luma at full size, colour at half the size each way.
constexpr size_t kWidth = kFilmWidth, kHeight = kFilmHeight;
constexpr size_t kChromaWidth = kWidth / 2, kChromaHeight = kHeight / 2;
constexpr size_t kFilmFrameBytes = kWidth * kHeight * 3 / 2;
constexpr size_t kMacroblockColumns = kWidth / 16;

struct FilmPlanes {
  uint8_t* luma;
  uint8_t* cb;
  uint8_t* cr;
};

// Each colour of the DAC converted once, and which of them changed since
// the frame before (all of them without one).
struct Colours {
  std::array<Yuv, 256> yuv;
  std::array<bool, 256> changed;
};

Colours ConvertColours(const FilmPicture* before, const FilmPicture& now) {
  Colours colours;
  for (size_t i = 0; i < colours.yuv.size(); ++i) {
    colours.yuv[i] = ToYuv(pc::WidenDacComponent(now.dac[i * 3]), pc::WidenDacComponent(now.dac[i * 3 + 1]),
                           pc::WidenDacComponent(now.dac[i * 3 + 2]));
    colours.changed[i] = !before || std::memcmp(&before->dac[i * 3], &now.dac[i * 3], 3) != 0;
  }
  return colours;
}

// Nearest-neighbour sampling: the picture pixel under each film pixel's
// centre. A colour sample covers two film pixels across and two down,
// which may lie over two picture pixels: it takes their mean.
const std::array<uint16_t, kWidth>& FilmColumns() {
  static const auto kColumns = [] {
    std::array<uint16_t, kWidth> columns{};
    for (size_t x = 0; x < kWidth; ++x) columns[x] = static_cast<uint16_t>((2 * x + 1) * kPictureWidth / (2 * kWidth));
    return columns;
  }();
  return kColumns;
}

size_t SourceRow(size_t y) { return (2 * y + 1) * kPictureHeight / (2 * kHeight); }

// The span of a picture row whose pixels now show other colours (first >
// last: none); the whole row without a frame before.
struct Span {
  size_t first = kPictureWidth, last = 0;
};

std::array<Span, kPictureHeight> ChangedSpans(const FilmPicture* before, const FilmPicture& now,
                                              const std::array<bool, 256>& recoloured) {
  std::array<Span, kPictureHeight> changed;
  for (size_t row = 0; row < kPictureHeight; ++row) {
    const uint8_t* a = &now.video[row * kPictureWidth];
    const uint8_t* b = before ? &before->video[row * kPictureWidth] : nullptr;
    Span& span = changed[row];
    for (size_t x = 0; x < kPictureWidth; ++x) {
      if (b && a[x] == b[x] && !recoloured[a[x]]) continue;
      span.first = std::min(span.first, x);
      span.last = x;
    }
  }
  return changed;
}

// Film rows 2y and 2y + 1 from colour sample `from` to `to`, with their
// colour samples.
void DrawRowPair(const FilmPlanes& film, size_t y, size_t from, size_t to, const FilmPicture& now,
                 const std::array<Yuv, 256>& colours) {
  const std::array<uint16_t, kWidth>& columns = FilmColumns();
  size_t top = SourceRow(2 * y), bottom = SourceRow(2 * y + 1);
  uint8_t* upper = film.luma + 2 * y * kWidth;
  uint8_t* lower = upper + kWidth;
  uint8_t* out_cb = film.cb + y * kChromaWidth;
  uint8_t* out_cr = film.cr + y * kChromaWidth;
  const size_t left = 2 * from, width = 2 * (to - from + 1);
  if (y > 0 && SourceRow(2 * y - 2) == top && SourceRow(2 * y - 1) == bottom) {
    // Over the same picture rows as the pair above, whose span was the
    // same: a copy.
    std::memcpy(upper + left, upper - 2 * kWidth + left, width);
    std::memcpy(lower + left, lower - 2 * kWidth + left, width);
    std::memcpy(out_cb + from, out_cb - kChromaWidth + from, to - from + 1);
    std::memcpy(out_cr + from, out_cr - kChromaWidth + from, to - from + 1);
    return;
  }
  // Each picture pixel's colour once (Y, Cb, Cr of the two picture rows
  // under the pair), then spread over its film pixels.
  std::array<std::array<uint8_t, kPictureWidth>, 3> rows[2];
  auto look_up = [&](size_t row, std::array<std::array<uint8_t, kPictureWidth>, 3>& out) {
    const uint8_t* in = &now.video[row * kPictureWidth];
    for (size_t x = columns[left]; x <= columns[left + width - 1]; ++x) {
      const Yuv& c = colours[in[x]];
      out[0][x] = c.y;
      out[1][x] = c.cb;
      out[2][x] = c.cr;
    }
  };
  look_up(top, rows[0]);
  if (bottom != top) look_up(bottom, rows[1]);
  const auto& a = rows[0];
  const auto& b = bottom != top ? rows[1] : rows[0];
  for (size_t x = left; x < left + width; ++x) upper[x] = a[0][columns[x]];
  if (bottom == top) {
    std::memcpy(lower + left, upper + left, width);
  } else {
    for (size_t x = left; x < left + width; ++x) lower[x] = b[0][columns[x]];
  }
  for (size_t x = from; x <= to; ++x) {
    size_t l = columns[2 * x], r = columns[2 * x + 1];
    out_cb[x] = static_cast<uint8_t>((a[1][l] + a[1][r] + b[1][l] + b[1][r] + 2) / 4);
    out_cr[x] = static_cast<uint8_t>((a[2][l] + a[2][r] + b[2][l] + b[2][r] + 2) / 4);
  }
}

}  // namespace

void UpdateFilmFrame(const FilmPicture* before, const FilmPicture& now, std::vector<uint8_t>& frame,
                     uint8_t* unchanged) {
  if (frame.size() != kFilmFrameBytes) {
    frame.assign(kFilmFrameBytes, 0);
    before = nullptr;
  }
  Colours colours = ConvertColours(before, now);
  std::array<Span, kPictureHeight> changed = ChangedSpans(before, now, colours.changed);
  if (unchanged) std::memset(unchanged, kMacroblockUnchanged, kMacroblockColumns * (kHeight / 16));
  FilmPlanes film{frame.data(), frame.data() + kWidth * kHeight,
                  frame.data() + kWidth * kHeight + kChromaWidth * kChromaHeight};
  const std::array<uint16_t, kWidth>& columns = FilmColumns();
  for (size_t y = 0; y < kChromaHeight; ++y) {
    size_t top = SourceRow(2 * y), bottom = SourceRow(2 * y + 1);
    size_t first = std::min(changed[top].first, changed[bottom].first);
    size_t last = std::max(changed[top].last, changed[bottom].last);
    if (first > last) continue;
    // The colour samples over the changed picture pixels.
    size_t from = 0, to = kChromaWidth - 1;
    while (columns[2 * from + 1] < first) ++from;
    while (columns[2 * to] > last) --to;
    DrawRowPair(film, y, from, to, now, colours.yuv);
    if (unchanged) {
      uint8_t* flags = unchanged + (2 * y / 16) * kMacroblockColumns;
      for (size_t mx = 2 * from / 16; mx <= (2 * to + 1) / 16; ++mx) flags[mx] = 0;
    }
  }
}

}  // namespace host
