// Glyph drawing: a 1-bit stencil in one colour, its outline, and a character
// put through the case modes and the character map.
#include <algorithm>

#include "intro/frame/program.h"
#include "intro/text/text.h"

namespace intro {
namespace {

// The pen offsets of the eight outline draws, in drawing order.
constexpr std::array<std::pair<int8_t, int8_t>, 8> kOutlineOffsets = {{
    {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 0}, {1, 1},
}};

}  // namespace

std::span<uint8_t> DrawTargetRows(Program& p) {
  if (p.text.DrawTarget == DrawTargetBuffer::TextStrip) return p.TextStrip;
  return std::span<uint8_t>(p.BackBuffer.data(), kPixelBytes);
}

void DrawGlyph(Program& p) {
  TextState& text = p.text;
  std::span<const uint8_t> record = GlyphRecordOf(p, text.GlyphNumber);
  if (record.empty()) {
    text.GlyphWidth = 0;
    text.GlyphHeight = 0;
    return;
  }
  int width = record[0] | record[1] << 8;
  int height = record[2] | record[3] << 8;
  int row_bytes = (width + 7) / 8;
  text.GlyphWidth = static_cast<uint16_t>(width);
  text.GlyphHeight = static_cast<uint16_t>(height);

  int x = text.PenX;
  int y = text.PenY;
  if (text.CentreGlyphs != 0) {
    x -= width / 2;
    y -= height / 2;
  }
  // ClipRect bounds the drawing, and so does the target's own size.
  std::span<uint8_t> target = DrawTargetRows(p);
  int target_rows = static_cast<int>(target.size() / kRowBytes);
  int xmin = std::max<int>(text.ClipRect.xmin, 0);
  int xmax = std::min<int>(text.ClipRect.xmax, kRowBytes - 1);
  int ymin = std::max<int>(text.ClipRect.ymin, 0);
  int ymax = std::min<int>(text.ClipRect.ymax, target_rows - 1);
  if (x + width <= xmin || x > xmax || y > ymax || y + height <= ymin) return;

  int first_row = std::max(0, ymin - y);
  int last_row = std::min(height - 1, ymax - y);
  int first_column = std::max(0, xmin - x);
  int last_column = std::min(width - 1, xmax - x);
  uint8_t ink = static_cast<uint8_t>(text.DrawColour);
  std::span<const uint8_t> rows = record.subspan(4);
  for (int row = first_row; row <= last_row; ++row) {
    const uint8_t* bits = rows.data() + row * row_bytes;
    // x + column is never negative: columns left of xmin were skipped.
    uint8_t* out = target.data() + text.RowOffsets[y + row];
    for (int column = first_column; column <= last_column; ++column) {
      if (bits[column >> 3] & (0x80 >> (column & 7))) out[x + column] = ink;
    }
  }
}

void DrawOutline(Program& p) {
  TextState& text = p.text;
  if (text.OutlineOn == 0) return;
  int16_t pen_x = text.PenX;
  int16_t pen_y = text.PenY;
  uint16_t colour = text.DrawColour;
  text.DrawColour = text.OutlineColour;
  for (auto [dx, dy] : kOutlineOffsets) {
    text.PenX = static_cast<int16_t>(pen_x + dx);
    text.PenY = static_cast<int16_t>(pen_y + dy);
    DrawGlyph(p);
  }
  text.PenX = pen_x;
  text.PenY = pen_y;
  text.DrawColour = colour;
}

void DrawChar(Program& p, uint8_t c) {
  TextState& text = p.text;
  // Codes beyond the case tables are drawn as they stand.
  auto translate = [c](const std::array<uint8_t, kCaseTableBytes>& table) {
    return c < table.size() ? table[c] : c;
  };
  if (c == kFullStop) {
    text.CaseMode |= kCaseCapitaliseNext;
  } else if (text.CaseMode & kCaseUpper) {
    c = translate(UpperCaseTable);
    text.CaseMode &= static_cast<uint16_t>(~kCaseCapitaliseNext);
  } else if (text.CaseMode & kCaseLower) {
    c = translate(LowerCaseTable);
  } else if (text.CaseMode & kCaseCapitaliseNext) {
    c = translate(UpperCaseTable);
    text.CaseMode &= static_cast<uint16_t>(~kCaseCapitaliseNext);
  }
  text.GlyphNumber = CurrentCharMap(text)[c];
  DrawOutline(p);
  DrawGlyph(p);
  text.PenX = static_cast<int16_t>(text.PenX + text.GlyphWidth + 1);
}

}  // namespace intro
