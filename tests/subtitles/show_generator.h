// Games for the subtitle tests, made from a seed: a font of random glyphs
// (some blank, some rows empty, some glyphs missing), a headline bank of
// random texts with every kind of code, soft hyphens, full stops, accented
// letters and words too long for a line, a schedule of keys, and at times a
// missing picture that ends the show early. The same seed makes the same
// game, so that a case that fails can be made again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace showmodel {

constexpr size_t kBankBytes = 3632;

struct GeneratedShow {
  uint64_t seed = 0;
  std::vector<uint8_t> font;               // GRAPHICS\VELFAL1.BIN
  std::array<uint8_t, kBankBytes> bank{};  // for --headlines
  std::vector<uint32_t> keys;              // frames after which a key comes
  int missing_scene = -1;                  // 0..7, or -1

  // The keys as --keys takes them; empty for none.
  std::string KeysArgument() const;
  // The number of the picture file that scene `missing_scene` shows.
  int MissingPicture() const;
};

GeneratedShow GenerateShow(uint64_t seed);

}  // namespace showmodel
