#include "tools/lbm/image.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "libimagequant.h"
#include "pc/vga.h"

namespace lbm {

namespace {

// A loaded picture file holds at most this many bytes.
constexpr size_t kMaxFileBytes = 64000;

// The largest PNG that is read: its pixels are held whole as RGBA (at most
// 128 MiB), whatever its header claims; an 8K picture (7680x4320) fits.
constexpr uint32_t kMaxPngSide = 16384;
constexpr uint64_t kMaxPngPixels = uint64_t{1} << 25;

// Weighted source pixels for each target pixel along one axis: box filter
// when shrinking, linear when enlarging.
struct Tap {
  int index;
  float weight;
};

std::vector<std::vector<Tap>> Taps(float offset, float span, int source_size, int target_size) {
  std::vector<std::vector<Tap>> taps(target_size);
  float scale = span / static_cast<float>(target_size);
  for (int t = 0; t < target_size; ++t) {
    float from = offset + static_cast<float>(t) * scale, to = from + scale;
    if (scale <= 1.0f) {
      float centre = (from + to) / 2 - 0.5f;
      int i0 = static_cast<int>(std::floor(centre));
      float f = centre - static_cast<float>(i0);
      taps[t].push_back({std::clamp(i0, 0, source_size - 1), 1 - f});
      taps[t].push_back({std::clamp(i0 + 1, 0, source_size - 1), f});
      continue;
    }
    for (int i = static_cast<int>(std::floor(from)); i < static_cast<int>(std::ceil(to)); ++i) {
      float cover = std::min(to, static_cast<float>(i) + 1.0f) - std::max(from, static_cast<float>(i));
      if (cover > 0) taps[t].push_back({std::clamp(i, 0, source_size - 1), cover / scale});
    }
  }
  return taps;
}

// libimagequant's objects, destroyed with the function the library gives.
template <auto Destroy>
struct LiqDelete {
  template <typename T>
  void operator()(T* object) const {
    if (object) Destroy(object);
  }
};
using LiqAttr = std::unique_ptr<liq_attr, LiqDelete<&liq_attr_destroy>>;
using LiqImage = std::unique_ptr<liq_image, LiqDelete<&liq_image_destroy>>;
using LiqHistogram = std::unique_ptr<liq_histogram, LiqDelete<&liq_histogram_destroy>>;
using LiqResult = std::unique_ptr<liq_result, LiqDelete<&liq_result_destroy>>;

// Whether each pixel of a screen-sized image lies in a flat area: a square
// of 3x3 pixels of one colour covers it (beyond the border the edge pixels
// repeat), so a flat block's edges and corners count as well.
std::vector<bool> FlatPixels(const std::vector<uint8_t>& rgba) {
  auto at = [](int x, int y) {
    return static_cast<size_t>(std::clamp(y, 0, kHeight - 1)) * kWidth +
           static_cast<size_t>(std::clamp(x, 0, kWidth - 1));
  };
  auto colour = [&](size_t i) {
    uint32_t value;
    std::memcpy(&value, &rgba[i * 4], sizeof value);
    return value;
  };
  // The squares of one colour, by their middle pixel.
  std::vector<bool> square(kPixels);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t middle = colour(at(x, y));
      bool same = true;
      for (int dy = -1; dy <= 1 && same; ++dy) {
        for (int dx = -1; dx <= 1 && same; ++dx) same = colour(at(x + dx, y + dy)) == middle;
      }
      square[at(x, y)] = same;
    }
  }
  std::vector<bool> flat(kPixels);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bool covered = false;
      for (int dy = -1; dy <= 1 && !covered; ++dy) {
        for (int dx = -1; dx <= 1 && !covered; ++dx) covered = square[at(x + dx, y + dy)];
      }
      flat[at(x, y)] = covered;
    }
  }
  return flat;
}

bool SameColour(const liq_color& a, const liq_color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Remaps `image` without dithering onto exactly the colours of `palette`:
// a second quantisation that holds them all as fixed colours and has room
// for no other. `out` gets indices of `palette`, or -1 for a pixel whose
// colour that second palette lacks (which the fixed colours rule out).
bool RemapUndithered(const liq_attr* attr, liq_image* image, const liq_palette& palette, std::vector<int>& out) {
  LiqAttr fixed_attr(liq_attr_copy(attr));
  if (!fixed_attr || liq_set_max_colors(fixed_attr.get(), std::max(2u, palette.count)) != LIQ_OK) return false;
  LiqHistogram histogram(liq_histogram_create(fixed_attr.get()));
  // The library quantises no histogram without the image's own colours.
  if (!histogram || liq_histogram_add_image(histogram.get(), fixed_attr.get(), image) != LIQ_OK) return false;
  for (unsigned e = 0; e < palette.count; ++e) {
    if (liq_histogram_add_fixed_color(histogram.get(), palette.entries[e], 0) != LIQ_OK) return false;
  }
  liq_result* made = nullptr;
  if (liq_histogram_quantize(histogram.get(), fixed_attr.get(), &made) != LIQ_OK) return false;
  LiqResult result(made);
  liq_set_dithering_level(result.get(), 0);
  std::vector<uint8_t> indices(kPixels);
  if (liq_write_remapped_image(result.get(), image, indices.data(), indices.size()) != LIQ_OK) return false;
  // The same colours, though perhaps in another order.
  const liq_palette* fixed = liq_get_palette(result.get());
  std::array<int, 256> to_palette;
  to_palette.fill(-1);
  for (unsigned k = 0; k < fixed->count; ++k) {
    for (unsigned e = 0; e < palette.count && to_palette[k] < 0; ++e) {
      if (SameColour(fixed->entries[k], palette.entries[e])) to_palette[k] = static_cast<int>(e);
    }
  }
  out.resize(kPixels);
  for (size_t i = 0; i < kPixels; ++i) out[i] = to_palette[indices[i]];
  return true;
}

}  // namespace

std::optional<RgbaImage> ReadPng(const std::filesystem::path& path, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = path.string() + ": " + png.message;
    return std::nullopt;
  }
  if (png.width > kMaxPngSide || png.height > kMaxPngSide || uint64_t{png.width} * png.height > kMaxPngPixels) {
    error = path.string() + ": " + std::to_string(png.width) + "x" + std::to_string(png.height) +
            " pixels is larger than a picture this tool reads (" + std::to_string(kMaxPngSide) + " a side, " +
            std::to_string(kMaxPngPixels) + " in all)";
    png_image_free(&png);
    return std::nullopt;
  }
  png.format = PNG_FORMAT_RGBA;
  RgbaImage image{static_cast<int>(png.width), static_cast<int>(png.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    error = path.string() + ": " + png.message;
    png_image_free(&png);
    return std::nullopt;
  }
  return image;
}

bool WritePngRgb(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& rgb,
                 std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    error = path.string() + ": " + png.message;
    return false;
  }
  return true;
}

RgbaImage FitToScreen(const RgbaImage& image, Fit fit) {
  // The part of the image that is used, and the screen rectangle it fills.
  float x0 = 0, y0 = 0, w = static_cast<float>(image.width), h = static_cast<float>(image.height);
  int left = 0, top = 0, width = kWidth, height = kHeight;
  // The screen shows 4:3 whatever its pixel grid; the image's pixels are square.
  bool wider = int64_t{image.width} * 3 > int64_t{image.height} * 4;
  if (fit == Fit::Crop) {
    if (wider) {
      float keep = h * 4 / 3;
      x0 = (w - keep) / 2;
      w = keep;
    } else {
      float keep = w * 3 / 4;
      y0 = (h - keep) / 2;
      h = keep;
    }
  } else if (fit == Fit::Scale) {
    // The screen is 4 units wide in 320 columns and 3 high in 200 rows. A
    // wide image takes the width and 4h/w units of height, 800h/3w rows; a
    // tall one the height and 3w/h units of width, 240w/h columns; rounded.
    if (wider) {
      height =
          static_cast<int>(std::max<int64_t>(1, (int64_t{1600} * image.height + 3 * image.width) / (6 * image.width)));
      top = (kHeight - height) / 2;
    } else {
      width = static_cast<int>(std::max<int64_t>(1, (int64_t{480} * image.width + image.height) / (2 * image.height)));
      left = (kWidth - width) / 2;
    }
  }
  auto xs = Taps(x0, w, image.width, width);
  auto ys = Taps(y0, h, image.height, height);
  // Black and opaque where the image does not reach.
  RgbaImage out{kWidth, kHeight, std::vector<uint8_t>(kPixels * 4, 0)};
  for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float sum[4] = {};
      for (const Tap& ty : ys[y]) {
        for (const Tap& tx : xs[x]) {
          const uint8_t* s = &image.rgba[(static_cast<size_t>(ty.index) * image.width + tx.index) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += s[c] * tx.weight * ty.weight;
        }
      }
      uint8_t* pixel = &out.rgba[(static_cast<size_t>(top + y) * kWidth + left + x) * 4];
      for (int c = 0; c < 4; ++c) pixel[c] = static_cast<uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
    }
  }
  return out;
}

std::optional<IndexedPicture> Quantise(const RgbaImage& source, const QuantiseOptions& options, std::string& error) {
  // The screen has no transparency: blend onto black first.
  std::vector<uint8_t> rgba = source.rgba;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<uint8_t>(rgba[i + c] * rgba[i + 3] / 255);
    rgba[i + 3] = 255;
  }
  error = "the colours could not be quantised";
  LiqAttr attr(liq_attr_create());
  if (!attr) return std::nullopt;
  liq_set_max_colors(attr.get(), std::clamp(options.colours, 2, kPictureColours));
  // The DAC keeps six bits of each component.
  liq_set_min_posterization(attr.get(), 2);
  liq_set_speed(attr.get(), 1);
  LiqImage image(liq_image_create_rgba(attr.get(), rgba.data(), source.width, source.height, 0));
  liq_result* made = nullptr;
  if (!image || liq_image_quantize(image.get(), attr.get(), &made) != LIQ_OK) return std::nullopt;
  LiqResult result(made);
  liq_set_dithering_level(result.get(), options.dithering);
  auto picture = std::make_unique<IndexedPicture>();
  if (liq_write_remapped_image(result.get(), image.get(), picture->pixels.data(), picture->pixels.size()) != LIQ_OK)
    return std::nullopt;
  const liq_palette* palette = liq_get_palette(result.get());
  if (options.dithering > 0) {
    // Error diffusion carries the small difference between a flat colour and
    // its palette entry along until a far colour wins: specks in a flat area.
    // Flat areas of the source take the undithered colour instead.
    std::vector<int> undithered;
    if (!RemapUndithered(attr.get(), image.get(), *palette, undithered)) return std::nullopt;
    std::vector<bool> flat = FlatPixels(rgba);
    for (size_t i = 0; i < kPixels; ++i) {
      if (flat[i] && undithered[i] >= 0) picture->pixels[i] = static_cast<uint8_t>(undithered[i]);
    }
  }
  for (unsigned e = 0; e < palette->count; ++e) {
    const liq_color& c = palette->entries[e];
    uint8_t components[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k) {
      // Store the 6-bit value as the DAC will show it, so other viewers agree.
      auto six = static_cast<uint8_t>(components[k] >> 2);
      picture->palette[e * 3 + k] = pc::WidenDacComponent(six);
    }
  }
  error.clear();
  return *picture;
}

std::optional<std::vector<uint8_t>> QuantiseToFit(const RgbaImage& image, const WriteOptions& write, float dithering,
                                                  std::string& error) {
  for (int colours : {kPictureColours, 128, 64, 32, 16}) {
    for (float dither : {dithering, dithering / 2, 0.0f}) {
      auto picture = Quantise(image, {colours, dither}, error);
      if (!picture) return std::nullopt;
      std::vector<uint8_t> file = WritePicture(*picture, write);
      if (file.size() <= kMaxFileBytes) return file;
      if (dither == 0.0f) break;
    }
  }
  error = "the picture does not fit in 64000 bytes even with 16 colours";
  return std::nullopt;
}

}  // namespace lbm
