// Writes the raw pixels (64000 indices) and the 8-bit palette (768 bytes)
// of the golden fixture games' pictures, for `intro-data lbm fromraw` to turn into
// picture files: "make_raw_pictures GAME DIR" writes DIR/PICn.pix and .pal.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool Write(const std::string& path, const uint8_t* bytes, size_t count) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_raw_pictures alpha|beta DIR\n");
    return 2;
  }
  const std::string game = argv[1];
  const std::string dir = argv[2];
  bool beta = game == "beta";
  for (int n = 1; n <= 8; ++n) {
    std::array<uint8_t, 64000> pixels{};
    std::array<uint8_t, 768> palette{};
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // alpha: bands of eight colours; beta: diagonal stripes over a checker.
        int index = beta ? ((x + y * n) / 16 % 12) * 16 + ((x / 40 + y / 25) % 2) * 8 + n
                         : ((y / 25 + n) % 8) * 30 + x / 64 + n;
        pixels[size_t(y) * 320 + size_t(x)] = static_cast<uint8_t>(index % 254);
      }
    }
    for (int e = 0; e < 256; ++e) {
      palette[size_t(e) * 3] = static_cast<uint8_t>((e * 7 + n * 30) % 256);
      palette[size_t(e) * 3 + 1] = static_cast<uint8_t>((e * 3 + n * 50) % 256);
      palette[size_t(e) * 3 + 2] = static_cast<uint8_t>(beta ? 255 - e : (e * 11 + n * 20) % 256);
    }
    std::string base = dir + "/PIC" + std::to_string(n);
    if (!Write(base + ".pix", pixels.data(), pixels.size()) || !Write(base + ".pal", palette.data(), palette.size())) {
      std::fprintf(stderr, "make_raw_pictures: cannot write %s\n", base.c_str());
      return 1;
    }
  }
  return 0;
}
