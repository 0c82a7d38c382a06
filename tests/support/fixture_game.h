// A small game directory for whole-show tests: pictures made here as IFF
// files with a ByteRun1 body, a one-glyph font, and a headline bank whose
// every entry is the empty text, so that each headline takes exactly the
// 12-row gap and the ticker's timing needs no font at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "intro/frame/program.h"
#include "tests/support/machine.h"

namespace testing_support {

inline void AppendBig32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline void AppendChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
  out.insert(out.end(), id, id + 4);
  AppendBig32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2) out.push_back(0);
}

// A 320x200 "PBM " picture. `colours` holds 8-bit red, green, blue per entry.
inline std::vector<uint8_t> MakePicture(const std::vector<uint8_t>& pixels, const std::array<uint8_t, 768>& colours) {
  std::vector<uint8_t> header = {0x01, 0x40, 0x00, 0xC8, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 10, 11, 0x01, 0x40, 0x00, 0xC8};
  // ByteRun1, row by row: runs of equal bytes as repeats, the rest as literals.
  std::vector<uint8_t> body;
  for (size_t row = 0; row < 200; ++row) {
    const uint8_t* line = pixels.data() + row * 320;
    size_t x = 0;
    while (x < 320) {
      size_t run = 1;
      while (x + run < 320 && run < 128 && line[x + run] == line[x]) ++run;
      if (run >= 2) {
        body.push_back(static_cast<uint8_t>(257 - run));
        body.push_back(line[x]);
        x += run;
        continue;
      }
      size_t literal = 1;
      while (x + literal < 320 && literal < 128 &&
             (x + literal + 1 >= 320 || line[x + literal] != line[x + literal + 1])) {
        ++literal;
      }
      body.push_back(static_cast<uint8_t>(literal - 1));
      body.insert(body.end(), line + x, line + x + literal);
      x += literal;
    }
  }
  std::vector<uint8_t> chunks = {'P', 'B', 'M', ' '};
  AppendChunk(chunks, "BMHD", header);
  AppendChunk(chunks, "CMAP", std::vector<uint8_t>(colours.begin(), colours.end()));
  AppendChunk(chunks, "BODY", body);
  std::vector<uint8_t> file = {'F', 'O', 'R', 'M'};
  AppendBig32(file, static_cast<uint32_t>(chunks.size()));
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

// The pixels and colours of fixture picture `number` (1..8): bands of four
// colours of its own, so that every picture and its palette differ.
struct FixturePicture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64000);
  std::array<uint8_t, 768> colours{};  // 8-bit, as the file holds them
};

inline FixturePicture MakeFixturePicture(int number) {
  FixturePicture picture;
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    size_t x = i % 320;
    size_t y = i / 320;
    picture.pixels[i] = static_cast<uint8_t>(number * 4 + (x / 80 + y / 50 + static_cast<size_t>(number)) % 4);
  }
  for (size_t entry = 0; entry < 256; ++entry) {
    picture.colours[entry * 3] = static_cast<uint8_t>((entry * 16 + number * 8) & 0xFC);
    picture.colours[entry * 3 + 1] = static_cast<uint8_t>((entry * 40 + number * 28) & 0xFC);
    picture.colours[entry * 3 + 2] = static_cast<uint8_t>((255 - entry * 9 - number * 4) & 0xFC);
  }
  return picture;
}

// One glyph, one pixel wide and high.
inline std::vector<uint8_t> OneGlyphFont() { return {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x80, 0}; }

// A headline bank whose 27 display entries all point at one empty text.
inline std::array<uint8_t, intro::kHeadlineBankBytes> EmptyHeadlineBank() {
  std::array<uint8_t, intro::kHeadlineBankBytes> bank{};
  for (size_t entry = 0; entry < 27; ++entry) bank[entry * 2] = 54;
  return bank;
}

// Writes SOUND.CON (no sound), the font and the pictures 1..8 except
// `missing` (0 for none) into `dir`.
inline void WriteFixtureGame(const TempDir& dir, int missing = 0) {
  dir.Write("SOUND.CON", std::vector<uint8_t>{0, 0});
  dir.Write("GRAPHICS/VELFAL1.BIN", OneGlyphFont());
  for (int number = 1; number <= 8; ++number) {
    if (number == missing) continue;
    FixturePicture picture = MakeFixturePicture(number);
    dir.Write("GRAPHICS/PIC" + std::to_string(number) + ".LBM", MakePicture(picture.pixels, picture.colours));
  }
}

}  // namespace testing_support
