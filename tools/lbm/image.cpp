#include "tools/lbm/image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "libimagequant.h"
#include "pc/vga.h"

namespace lbm {

namespace {

// A loaded picture file holds at most this many bytes.
constexpr size_t kMaxFileBytes = 64000;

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

struct LiqAttr {
  liq_attr* attr = liq_attr_create();
  ~LiqAttr() { liq_attr_destroy(attr); }
};

}  // namespace

std::optional<RgbaImage> ReadPng(const std::filesystem::path& path, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = path.string() + ": " + png.message;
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
  float x0 = 0, y0 = 0, w = static_cast<float>(image.width), h = static_cast<float>(image.height);
  if (fit == Fit::Crop) {
    // The screen shows 4:3, whatever the pixel grid.
    if (w * 3 > h * 4) {
      float keep = h * 4 / 3;
      x0 = (w - keep) / 2;
      w = keep;
    } else {
      float keep = w * 3 / 4;
      y0 = (h - keep) / 2;
      h = keep;
    }
  }
  auto xs = Taps(x0, w, image.width, kWidth);
  auto ys = Taps(y0, h, image.height, kHeight);
  RgbaImage out{kWidth, kHeight, std::vector<uint8_t>(kPixels * 4)};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      float sum[4] = {};
      for (const Tap& ty : ys[y]) {
        for (const Tap& tx : xs[x]) {
          const uint8_t* s = &image.rgba[(static_cast<size_t>(ty.index) * image.width + tx.index) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += s[c] * tx.weight * ty.weight;
        }
      }
      for (int c = 0; c < 4; ++c)
        out.rgba[(static_cast<size_t>(y) * kWidth + x) * 4 + c] =
            static_cast<uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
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
  LiqAttr attr;
  liq_set_max_colors(attr.attr, std::clamp(options.colours, 2, kPictureColours));
  // The DAC keeps six bits of each component.
  liq_set_min_posterization(attr.attr, 2);
  liq_set_speed(attr.attr, 1);
  liq_image* image = liq_image_create_rgba(attr.attr, rgba.data(), source.width, source.height, 0);
  liq_result* result = nullptr;
  if (!image || liq_image_quantize(image, attr.attr, &result) != LIQ_OK) {
    error = "the colours could not be quantised";
    if (image) liq_image_destroy(image);
    return std::nullopt;
  }
  liq_set_dithering_level(result, options.dithering);
  auto picture = std::make_unique<IndexedPicture>();
  liq_write_remapped_image(result, image, picture->pixels.data(), picture->pixels.size());
  const liq_palette* palette = liq_get_palette(result);
  for (unsigned e = 0; e < palette->count; ++e) {
    const liq_color& c = palette->entries[e];
    uint8_t components[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k) {
      // Store the 6-bit value as the DAC will show it, so other viewers agree.
      auto six = static_cast<uint8_t>(components[k] >> 2);
      picture->palette[e * 3 + k] = pc::WidenDacComponent(six);
    }
  }
  liq_result_destroy(result);
  liq_image_destroy(image);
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
