// Paints the eight pictures of the demo game and writes them as picture
// files: make_pictures OUTDIR.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>

#include "data/pictures/scenes.h"
#include "tools/lbm/iff_writer.h"
#include "tools/lbm/image.h"

namespace {

// Each picture is painted at twice the size in both directions and shrunk,
// which smooths its edges.
constexpr int kOversample = 2;

lbm::RgbaImage Paint(const scenery::Scene& scene) {
  int w = lbm::kWidth * kOversample, h = lbm::kHeight * kOversample;
  lbm::RgbaImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      float x = (px + 0.5f) / w * 4.0f / 3.0f, y = (py + 0.5f) / h;
      scenery::Colour c = scene.paint(x, y);
      uint8_t* out = &image.rgba[(static_cast<size_t>(py) * w + px) * 4];
      for (int k = 0; k < 3; ++k) {
        float v = (&c.r)[k];
        out[k] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
      }
      out[3] = 255;
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_pictures OUTDIR\n";
    return 2;
  }
  std::string dir = argv[1];
  int index = 0;
  for (const scenery::Scene& scene : scenery::Scenes()) {
    // Some pictures carry the extra chunks of paint programs, as such files do.
    lbm::WriteOptions write;
    write.tiny = index % 3 == 1;
    write.paint_chunks = index % 2 == 0;
    ++index;
    std::string error;
    auto file = lbm::QuantiseToFit(lbm::FitToScreen(Paint(scene), lbm::Fit::Stretch), write, 1.0f, error);
    if (!file) {
      std::cerr << "make_pictures: " << scene.file << ": " << error << "\n";
      return 1;
    }
    std::ofstream out(dir + "/" + scene.file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
    if (!out.flush()) {
      std::cerr << "make_pictures: cannot write " << dir << "/" << scene.file << "\n";
      return 1;
    }
  }
  return 0;
}
