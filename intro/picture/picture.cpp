/*
 * LoadPicture leaves the file's length in PictureBytes and DecodePicture reads that much of
 * LoadBuffer, so a picture has to be loaded before it is decoded.
 */
#include "intro/picture/picture.h"

#include <algorithm>
#include <span>

#include "intro/frame/program.h"

namespace intro {

void LoadPicture(Program& p, std::string_view name) {
  p.picture.PictureBytes = LoadFile(p, name, p.LoadBuffer);
}

void DecodePicture(Program& p) {
  // The clamp keeps the span inside LoadBuffer whatever count is stored.
  size_t loaded = std::min<size_t>(p.picture.PictureBytes, p.LoadBuffer.size());
  DecodeIff(std::span<const uint8_t>(p.LoadBuffer.data(), loaded),
            std::span<uint8_t, kPixelBytes>(p.BackBuffer.data(), kPixelBytes), p.PicturePalette());
}

}  // namespace intro
