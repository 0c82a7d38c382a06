// text_sample: draws every glyph of a game's font, outlined, and the shown
// headlines of a bank as the ticker lays them out, into one PNG to look at.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "tools/common/file_bytes.h"

namespace {

// Sixteen cells of 20 pixels fill the 320-pixel screen row exactly, so changing one of these two
// numbers means changing the other.
constexpr int kCellWidth = 20;
constexpr int kCellHeight = 15;
constexpr int kCellsPerRow = 16;

// `pixels` holds palette indexes, 320 to a row, and must have at least height * 320 of them, since
// the loops don't check its size.
bool WritePng(const char* path, const std::vector<uint8_t>& pixels, int height) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "wb"), &std::fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // An error inside any of the libpng calls below jumps back to this point, where the branch frees
  // both structs and reports failure. The file itself is closed by its unique_ptr.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, 320, static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(320 * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t index = pixels[static_cast<size_t>(y) * 320 + x];
      // Ink and outline as the ticker shows them; a slate blue behind.
      uint8_t r = 60, g = 70, b = 110;
      // 254 and 255 are the draw and outline colours that main sets, and 1 is the cell it paints
      // behind a glyph. Any other index, 0 included, keeps the slate blue.
      if (index == 254) r = 240, g = 200, b = 0;
      else if (index == 255) r = g = b = 0;
      else if (index == 1) r = 90, g = 100, b = 140;
      row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: text_sample GAME_DIR OUT.PNG [BANK]\n");
    return 2;
  }
  host::HeadlessHost host;
  pc::Pc machine(host);
  auto program = std::make_unique<intro::Program>(machine);
  intro::Program& p = *program;
  machine.dos().SetCurrentDirectory(argv[1]);
  if (argc > 3) {
    std::vector<uint8_t> bank = tools::FileBytes(argv[3]);
    // FileBytes gives an empty vector for a file it can't read, so this one test turns away both
    // unreadable files and files of the wrong length. The copy below then fills the bank exactly.
    if (bank.size() != p.HeadlineBank.size()) {
      std::fprintf(stderr, "text_sample: '%s' is not a headline bank\n", argv[3]);
      return 1;
    }
    std::copy(bank.begin(), bank.end(), p.HeadlineBank.begin());
  }
  try {
    intro::PrepareFont(p);
  } catch (const pc::Terminated&) {
    std::fprintf(stderr, "text_sample: no usable font in '%s'\n", argv[1]);
    return 1;
  }

  // The glyph sheet, with a lighter cell behind each glyph's box.
  intro::TextState& text = p.text;
  text.DrawTarget = intro::DrawTargetBuffer::BackBuffer;
  text.DrawColour = 254;
  text.OutlineOn = 1;
  text.OutlineColour = 255;
  for (int glyph = 0; glyph < 160; ++glyph) {
    // Glyph 17, for example, gets 17 % 16 * 20 + 3 = 23 across and 17 / 16 * 15 + 2 = 17 down. The
    // 3 and 2 leave a margin for the outline to the left and above.
    text.PenX = static_cast<int16_t>(glyph % kCellsPerRow * kCellWidth + 3);
    text.PenY = static_cast<int16_t>(glyph / kCellsPerRow * kCellHeight + 2);
    std::span<const uint8_t> record = intro::GlyphRecordOf(p, static_cast<uint16_t>(glyph));
    // Width and height are words with the low byte first. An empty record counts as 0 wide, so it
    // gets no cell.
    int width = record.empty() ? 0 : record[0] | record[1] << 8;
    int height = record.empty() ? 0 : record[2] | record[3] << 8;
    // The cell is 11 rows high whatever the glyph's own height, and glyphs 94 to 135 get none. It
    // has to be painted before the glyph, or it would cover the ink.
    if (glyph < 94 || glyph >= 136) {
      for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < width; ++x) p.BackBuffer[(text.PenY + y) * 320 + text.PenX + x] = 1;
      }
    }
    (void)height;
    text.GlyphNumber = static_cast<uint16_t>(glyph);
    intro::DrawOutline(p);
    intro::DrawGlyph(p);
  }
  // Ten rows of cells at 15 plus 4 make 154 pixel rows.
  int sheet_rows = 160 / kCellsPerRow * kCellHeight + 4;
  std::vector<uint8_t> image(p.BackBuffer.begin(), p.BackBuffer.begin() + sheet_rows * 320);

  // Every shown headline as the ticker renders it, with its gap below.
  p.ticker.HeadlineCursor = 0;
  // StartHeadline moves HeadlineCursor on by one entry, which is what ends the loop.
  p.ticker.HeadlineEnd = intro::kHeadlineOrderEntries;
  while (p.ticker.HeadlineCursor < p.ticker.HeadlineEnd) {
    intro::StartHeadline(p);
    // HeadlinePeriod counts bytes, so 7360 means 23 rows. A long headline can have a period of 100
    // rows while the strip holds only 64, hence the cap, which keeps the copy inside TextStrip.
    size_t rows = std::min<size_t>(p.ticker.HeadlinePeriod / 320, 64);
    image.insert(image.end(), p.TextStrip.begin(), p.TextStrip.begin() + rows * 320);
  }
  if (!WritePng(argv[2], image, static_cast<int>(image.size() / 320))) {
    std::fprintf(stderr, "text_sample: cannot write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
