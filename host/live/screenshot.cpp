/*
 * Encodes a frame as a palette PNG without converting its pixels: the video bytes serve as
 * indices, and the DAC becomes the PNG's palette. Naming is a separate step, so a caller can alter
 * the name before saving. The file handle closes itself on every return.
 */
#include "host/live/screenshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/live/layout.h"
#include "pc/vga.h"

namespace host {

std::string ScreenshotName(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char name[32];
  std::strftime(name, sizeof name, "intro-%Y%m%d-%H%M%S.png", &local);
  return name;
}

bool SaveScreenshot(const std::string& path, std::span<const uint8_t> video, const pc::Palette& dac,
                    std::string& error) {
  if (video.size() < size_t(pc::kScreenWidth) * pc::kScreenHeight) {
    error = "no picture";
    return false;
  }
  // The x mode makes fopen fail when the path already exists.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wbx"), &std::fclose);
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, which then returns nonzero. The null
  // test comes first because png_jmpbuf needs a valid png.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot encode the picture";
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, pc::kScreenWidth, pc::kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 256> palette;
  for (size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {pc::WidenDacComponent(dac[3 * i]), pc::WidenDacComponent(dac[3 * i + 1]),
                  pc::WidenDacComponent(dac[3 * i + 2])};
  }
  png_set_PLTE(png, info, palette.data(), int(palette.size()));
  std::array<png_bytep, pc::kScreenHeight> rows;
  for (int y = 0; y < pc::kScreenHeight; ++y)
    rows[size_t(y)] = const_cast<png_bytep>(video.data() + y * pc::kScreenWidth);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  // The result of the closing fclose is dropped, so an error in writing the last buffered bytes
  // has to surface here.
  if (std::fflush(file.get()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace host
