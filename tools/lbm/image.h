// PNG files in and out, fitting to 320x200 and quantising to the picture
// colours, for the lbm tool and the picture generator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/lbm/iff_writer.h"

namespace lbm {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes a pixel, row-major
};

enum class Fit { Crop, Scale, Stretch };

// Reads any PNG as 8-bit RGBA; an error message in `error` when it cannot.
std::optional<RgbaImage> ReadPng(const std::filesystem::path& path, std::string& error);
bool WritePngRgb(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& rgb,
                 std::string& error);

// The image resampled to the 320x200 pixels of a 4:3 screen, whose pixels
// are taller than wide (5:6). Crop and Scale take the image's pixels as
// square and keep its proportions: Crop fills the screen and cuts off what
// does not fit, evenly on both sides; Scale shows the whole image, with
// black bars above and below or left and right. Stretch puts the whole
// image on the whole screen, for an image in the screen's own shape (such
// as a 320x200 picture from a DOS program).
RgbaImage FitToScreen(const RgbaImage& image, Fit fit);

struct QuantiseOptions {
  int colours = kPictureColours;
  float dithering = 1.0f;
};

// At most `colours` (<= 254) colours of the VGA's 6-bit precision, so that
// indices 254 and 255 stay free. The image must be 320x200.
std::optional<IndexedPicture> Quantise(const RgbaImage& image, const QuantiseOptions& options, std::string& error);

// The smallest file of `image` that a show can load (64000 bytes): less
// dithering, then fewer colours, until it fits.
std::optional<std::vector<uint8_t>> QuantiseToFit(const RgbaImage& image, const WriteOptions& write, float dithering,
                                                  std::string& error);

}  // namespace lbm
