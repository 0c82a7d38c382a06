// A fresh program on a headless PC, and tiny hand-made fonts for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"

namespace texttest {

// A glyph as rows of "#" and "."; all rows as wide as the first.
struct TinyGlyph {
  std::vector<std::string> rows;
};

// Glyph i of the result is glyphs[i]; `index_fill` goes into every byte of
// the index, which the program does not read.
inline std::vector<uint8_t> MakeFontFile(const std::vector<TinyGlyph>& glyphs, uint8_t index_fill = 0) {
  std::vector<uint8_t> file;
  auto put16 = [&](size_t v) {
    file.push_back(static_cast<uint8_t>(v >> 8));
    file.push_back(static_cast<uint8_t>(v));
  };
  put16(glyphs.size());
  file.insert(file.end(), 4 * glyphs.size(), index_fill);
  for (const TinyGlyph& glyph : glyphs) {
    size_t width = glyph.rows.front().size();
    size_t file_row_bytes = ((width + 7) / 8 + 1) / 2 * 2;
    put16(width - 1);
    put16(glyph.rows.size());
    for (const std::string& row : glyph.rows) {
      std::vector<uint8_t> bytes(file_row_bytes, 0);
      for (size_t x = 0; x < width; ++x) {
        if (row[x] == '#') bytes[x / 8] = static_cast<uint8_t>(bytes[x / 8] | 0x80 >> (x % 8));
      }
      file.insert(file.end(), bytes.begin(), bytes.end());
    }
  }
  return file;
}

// A solid glyph: every pixel ink.
inline TinyGlyph Solid(size_t width, size_t height) {
  return {std::vector<std::string>(height, std::string(width, '#'))};
}

// 160 glyphs, each solid, 4 wide and 2 high, except those in `wide`, which
// are given their own width. Glyph numbers: "!" is 0, so c - 33.
inline std::vector<uint8_t> MakeLayoutFont(std::vector<std::pair<char, size_t>> wide = {}) {
  std::vector<TinyGlyph> glyphs(160, Solid(4, 2));
  for (auto [c, width] : wide) glyphs[static_cast<uint8_t>(c) - 33] = Solid(width, 2);
  return MakeFontFile(glyphs);
}

class TextFixture : public ::testing::Test {
 protected:
  host::HeadlessHost host;
  pc::Pc machine{host};
  std::unique_ptr<intro::Program> program = std::make_unique<intro::Program>(machine);
  intro::Program& p = *program;

  void LoadFont(const std::vector<uint8_t>& file) {
    std::fill(p.FontImage.begin(), p.FontImage.end(), 0);
    std::copy(file.begin(), file.end(), p.FontImage.begin());
    p.text.FontBytes = static_cast<uint16_t>(file.size());
    intro::ConvertFont(p);
    p.text.GlyphTableFill = 0;
    intro::BuildGlyphTable(p);
  }

  // Text state as the ticker sets it, on BackBuffer.
  void UseFontOne() {
    p.text.FontNumber = 1;
    p.text.DrawColour = 254;
    p.text.OutlineOn = 0;
    p.text.CaseMode = 0;
    p.text.CentreMode = 0;
    p.text.DrawTarget = intro::DrawTargetBuffer::BackBuffer;
  }

  // Keeps the text alive for as long as TextSource points at it.
  void SetText(std::string_view text) {
    text_.assign(text.begin(), text.end());
    text_.push_back(0);
    p.text.TextSource = text_;
  }

  std::string LaidOut() const {
    const auto& out = p.text.LaidOutText;
    return std::string(reinterpret_cast<const char*>(out.data()),
                       std::find(out.begin(), out.end(), 0) - out.begin());
  }

  uint8_t Pixel(int x, int y) const { return p.BackBuffer[static_cast<size_t>(y) * 320 + x]; }

 private:
  std::vector<uint8_t> text_;
};

}  // namespace texttest
