/*
 * Turns pixel-art text into the binary font and back, with a vector of Glyph between the two
 * forms. ParseFontSource feeds WriteFontFile when compiling, and ReadFontFile feeds
 * WriteFontSource when showing. A failure comes back as an empty optional with the reason in
 * `error`. Parser and reader both hand over glyphs with at least one row and one column, and
 * WriteFontFile relies on that. The file has no room for labels, so a font read back has none.
 */
#include "tools/font/font_source.h"

#include <algorithm>

#include "shared/text_lines/text_lines.h"

namespace fontsource {
namespace {

std::string LineError(size_t line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

bool IsPixelRow(std::string_view line) {
  return !line.empty() && line.find_first_not_of("#.") == std::string_view::npos;
}

// At most four digits, so std::stoul cannot throw; signs are refused, and leading zeros are fine:
// "007" gives 7.
std::optional<size_t> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoul(std::string(text));
}

// Splits "word rest" at the first run of blanks.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view line) {
  // "glyph 65  A" splits into "glyph" and "65  A", and splitting that rest again gives "65" and
  // the label "A". A leading blank gives an empty word.
  size_t end = line.find_first_of(" \t");
  std::string_view word = line.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view{} : line.substr(end);
  size_t start = rest.find_first_not_of(" \t");
  rest = start == std::string_view::npos ? std::string_view{} : rest.substr(start);
  return {word, rest};
}

// The casts keep the low 16 bits alone: 0x1234 becomes 0x12, 0x34. A 32-bit value takes two calls,
// upper half first.
void PutBigEndian16(std::vector<uint8_t>& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// The file stores a width less one, so no glyph can be narrower than this. Its record takes 6
// bytes, one padded row included.
Glyph EmptyGlyph() {
  Glyph glyph;
  glyph.rows.assign(1, std::vector<bool>(1, false));
  return glyph;
}

}  // namespace

std::optional<std::vector<Glyph>> ParseFontSource(std::string_view source, std::string& error) {
  std::optional<size_t> count;
  std::vector<std::optional<Glyph>> glyphs;
  std::optional<size_t> current;
  size_t line_number = 0;
  // Closes the open block, if any. `current` is set exactly while a block is open, so resetting it
  // returns the parser to keywords.
  auto finish = [&]() -> bool {
    if (!current) return true;
    Glyph& glyph = *glyphs[*current];
    if (glyph.rows.empty()) {
      error = LineError(line_number, "glyph " + std::to_string(*current) + " has no rows");
      return false;
    }
    // One row stays even without ink, so a glyph drawn as three rows of "...." becomes 4 wide and
    // 1 high and keeps its width.
    while (glyph.rows.size() > 1 &&
           std::none_of(glyph.rows.back().begin(), glyph.rows.back().end(), [](bool ink) { return ink; })) {
      glyph.rows.pop_back();
    }
    current.reset();
    return true;
  };
  source = text_lines::WithoutByteOrderMark(source);
  std::string_view line;
  while (text_lines::NextLine(source, line)) {
    ++line_number;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);

    // Inside a block every line up to a blank one is a row of pixels.
    if (current) {
      if (line.empty()) {
        if (!finish()) return std::nullopt;
        continue;
      }
      if (!IsPixelRow(line)) {
        error = LineError(line_number, "a row of a glyph holds only \"#\" and \".\"");
        return std::nullopt;
      }
      Glyph& glyph = *glyphs[*current];
      if (!glyph.rows.empty() && line.size() != glyph.width()) {
        error = LineError(line_number, "all rows of a glyph are equally wide");
        return std::nullopt;
      }
      // The height is tested before the row is added, so row 256 passes and row 257 fails. Blank
      // rows count too, as they are trimmed when the block ends.
      if (line.size() > kMaxGlyphWidth || glyph.rows.size() == kMaxGlyphHeight) {
        error = LineError(line_number, "a glyph is at most 135 pixels wide and 256 rows high");
        return std::nullopt;
      }
      std::vector<bool> row;
      for (char c : line) row.push_back(c == '#');
      glyph.rows.push_back(std::move(row));
      continue;
    }
    // A "#" starts a comment here but is ink inside a block, so this test has to come after the
    // block branch.
    if (line.empty() || line.front() == '#') continue;

    auto [keyword, rest] = SplitWord(line);
    if (keyword == "glyphs") {
      count = ParseNumber(rest);
      if (!count || *count < 1 || *count > kMaxGlyphs) {
        error = LineError(line_number, "the glyph count is 1 to 256");
        return std::nullopt;
      }
      glyphs.resize(*count);
    } else if (keyword == "glyph") {
      if (!count) {
        error = LineError(line_number, "\"glyphs COUNT\" comes before the first glyph");
        return std::nullopt;
      }
      auto [number_text, label] = SplitWord(rest);
      std::optional<size_t> number = ParseNumber(number_text);
      if (!number || *number >= *count) {
        error = LineError(line_number, "a glyph number is below the glyph count");
        return std::nullopt;
      }
      if (glyphs[*number]) {
        error = LineError(line_number, "glyph " + std::to_string(*number) + " is drawn twice");
        return std::nullopt;
      }
      glyphs[*number] = Glyph{std::string(label), {}};
      current = number;
    } else {
      error = LineError(line_number, "expected \"glyphs COUNT\" or \"glyph NUMBER\"");
      return std::nullopt;
    }
  }
  if (!finish()) return std::nullopt;
  if (!count) {
    error = "the source gives no \"glyphs COUNT\"";
    return std::nullopt;
  }
  std::vector<Glyph> result;
  for (auto& glyph : glyphs) result.push_back(glyph ? std::move(*glyph) : EmptyGlyph());
  return result;
}

std::optional<std::vector<uint8_t>> WriteFontFile(const std::vector<Glyph>& glyphs, std::string& error) {
  if (glyphs.empty() || glyphs.size() > kMaxGlyphs) {
    error = "a font has 1 to 256 glyphs";
    return std::nullopt;
  }
  std::vector<uint8_t> records;
  std::vector<size_t> offsets;
  // Offsets count from the start of the file, behind the 2-byte count and 4 index bytes per glyph:
  // with 2 glyphs the first record is at 10.
  size_t first_record = 2 + 4 * glyphs.size();
  for (const Glyph& glyph : glyphs) {
    offsets.push_back(first_record + records.size());
    size_t width = glyph.width();
    size_t row_bytes = (width + 7) / 8;
    // Rows are padded to an even number of bytes: 9 pixels take 2 bytes, 17 need 3 and take 4.
    // ReadFontFile repeats this sum, so the two must change together.
    size_t file_row_bytes = (row_bytes + 1) / 2 * 2;
    PutBigEndian16(records, width - 1);
    PutBigEndian16(records, glyph.rows.size());
    for (const auto& row : glyph.rows) {
      std::vector<uint8_t> bytes(file_row_bytes, 0);
      for (size_t x = 0; x < width; ++x) {
        // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
        if (row[x]) bytes[x / 8] = static_cast<uint8_t>(bytes[x / 8] | 0x80 >> (x % 8));
      }
      records.insert(records.end(), bytes.begin(), bytes.end());
    }
  }
  std::vector<uint8_t> file;
  PutBigEndian16(file, glyphs.size());
  // The index holds each record's offset in the file; the program does not read it.
  for (size_t offset : offsets) {
    PutBigEndian16(file, offset >> 16);
    PutBigEndian16(file, offset & 0xFFFF);
  }
  file.insert(file.end(), records.begin(), records.end());
  // The limit covers count and index too; with 256 glyphs these take 1026 bytes and leave 2974 for
  // the records.
  if (file.size() > kMaxFontBytes) {
    error = "the font file takes " + std::to_string(file.size()) + " bytes, more than the " +
            std::to_string(kMaxFontBytes) + " the program has room for";
    return std::nullopt;
  }
  return file;
}

std::optional<std::vector<Glyph>> ReadFontFile(std::span<const uint8_t> file, std::string& error) {
  auto read16 = [&](size_t at) { return static_cast<size_t>(file[at] << 8 | file[at + 1]); };
  if (file.size() < 2 || read16(0) < 1 || read16(0) > kMaxGlyphs) {
    error = "not a font file: the glyph count is not 1 to 256";
    return std::nullopt;
  }
  size_t count = read16(0);
  // The index is skipped and the records are read back to back in glyph order. Bytes after the
  // last one are ignored.
  size_t at = 2 + 4 * count;
  std::vector<Glyph> glyphs;
  for (size_t i = 0; i < count; ++i) {
    if (at + 4 > file.size()) {
      error = "glyph " + std::to_string(i) + " runs past the end of the file";
      return std::nullopt;
    }
    size_t width = read16(at) + 1;
    size_t height = read16(at + 2);
    size_t file_row_bytes = ((width + 7) / 8 + 1) / 2 * 2;
    at += 4;
    if (height == 0 || at + height * file_row_bytes > file.size()) {
      error = "glyph " + std::to_string(i) + (height == 0 ? " has no rows" : " runs past the end of the file");
      return std::nullopt;
    }
    Glyph glyph;
    for (size_t y = 0; y < height; ++y, at += file_row_bytes) {
      std::vector<bool> row(width);
      for (size_t x = 0; x < width; ++x) row[x] = (file[at + x / 8] & (0x80 >> (x % 8))) != 0;
      glyph.rows.push_back(std::move(row));
    }
    glyphs.push_back(std::move(glyph));
  }
  return glyphs;
}

std::string WriteFontSource(const std::vector<Glyph>& glyphs) {
  std::string out = "glyphs " + std::to_string(glyphs.size()) + "\n";
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // The blank line in front ends the previous block for ParseFontSource; without it the keyword
    // would be refused as a pixel row.
    out += "\nglyph " + std::to_string(i);
    if (!glyphs[i].label.empty()) out += "  " + glyphs[i].label;
    out += "\n";
    for (const auto& row : glyphs[i].rows) {
      for (bool ink : row) out += ink ? '#' : '.';
      out += "\n";
    }
  }
  return out;
}

}  // namespace fontsource
