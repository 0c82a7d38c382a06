// The font file's conversion in place, the glyph table, the character maps
// and the case translation tables.
#include <algorithm>

#include "intro/frame/program.h"
#include "intro/text/text.h"

namespace intro {
namespace {

struct AccentGlyph {
  uint8_t code;
  uint8_t glyph;
};

// The accented letters of font number 1 (CP437 codes).
constexpr AccentGlyph kFontOneAccents[] = {
    {0x80, 144}, {0x81, 138}, {0x82, 145}, {0x83, 150}, {0x84, 136}, {0x85, 143}, {0x87, 144},
    {0x88, 151}, {0x8A, 147}, {0x8C, 152}, {0x8D, 149}, {0x8E, 140}, {0x93, 153}, {0x94, 137},
    {0x95, 148}, {0x96, 154}, {0x97, 146}, {0x99, 141}, {0x9A, 142}, {0xA0, 143}, {0xA1, 149},
    {0xA2, 157}, {0xA3, 158}, {0xA4, 155}, {0xA5, 156}, {0xAD, 159}, {0xE1, 139},
};

// A map that shows "!" to "~" as glyphs 0 to 93 and every other code from
// 127 on as `high`, with its own metrics.
constexpr CharMap MakeAsciiMap(uint8_t space, uint8_t tab, uint8_t line, uint8_t high) {
  // The metrics share one array with the glyph numbers. They are written first, so a metric slot
  // at index 33 or above would be overwritten by the loops below.
  CharMap map{};
  map[kTabStepSlot] = tab;
  map[kLineHeightSlot] = line;
  map[kSpaceAdvanceSlot] = space;
  for (int c = 33; c <= 126; ++c) map[c] = static_cast<uint8_t>(c - 33);
  for (int c = 127; c <= 255; ++c) map[c] = high;
  return map;
}

// Starts from the plain map and overrides it: 127 becomes glyph 0 and the listed accents get their
// own glyphs. Code 0x81 changes from 1 to 138, while an unlisted code such as 0x86 stays at 1.
constexpr CharMap MakeFontOneMap() {
  CharMap map = MakeAsciiMap(4, 16, 11, 1);
  map[127] = 0;
  for (const AccentGlyph& accent : kFontOneAccents) map[accent.code] = accent.glyph;
  return map;
}

constexpr CharMap kMapWide = MakeAsciiMap(8, 32, 13, 1);
constexpr CharMap kMapFontOne = MakeFontOneMap();
constexpr CharMap kMapSmall = MakeAsciiMap(4, 16, 10, 1);
constexpr CharMap kMapSmallPlain = MakeAsciiMap(4, 16, 10, 0);

// Codes that have no counterpart in either case table.
constexpr bool HasNoCounterpart(int c) {
  switch (c) {
    case 0x86: case 0x8F: case 0x91: case 0x92: case 0x98: case 0x9B: case 0x9C: case 0x9D: case 0x9F:
      return true;
    default:
      return c >= 0xA4 && c <= 0xB5;
  }
}

// Each code starts as itself, or as 0 without a counterpart, and then one direction of the pairs
// is laid over that. The upper table turns 0x81 into 0x9A and leaves 0x9A alone; the lower table
// does the reverse. The table must reach past 0xB6, the highest code written.
constexpr std::array<uint8_t, kCaseTableBytes> MakeCaseTable(bool upper) {
  std::array<uint8_t, kCaseTableBytes> table{};
  for (size_t c = 0; c < table.size(); ++c)
    table[c] = HasNoCounterpart(static_cast<int>(c)) ? 0 : static_cast<uint8_t>(c);
  // Pairs of lower-case and upper-case CP437 codes beside a..z.
  constexpr std::pair<uint8_t, uint8_t> kPairs[] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x85, 0xB6}, {0x87, 0x80}, {0x94, 0x99},
  };
  for (int c = 'a'; c <= 'z'; ++c) {
    if (upper) table[c] = static_cast<uint8_t>(c - 'a' + 'A');
    else table[c - 'a' + 'A'] = static_cast<uint8_t>(c);
  }
  for (auto [lower, capital] : kPairs) {
    if (upper) table[lower] = capital;
    else table[capital] = lower;
  }
  return table;
}

// The font file keeps its words high byte first, the converted image low byte first. None of these
// helpers checks bounds; the caller must know that at + 1 is inside.
uint16_t ReadBigEndian16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

uint16_t ReadLittleEndian16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void WriteLittleEndian16(std::span<uint8_t> bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// Indexed by FontNumber; numbers 4 to 6 share the map of font 1.
const std::array<const CharMap*, 7> CharMapTable = {
    &kMapWide, &kMapFontOne, &kMapSmall, &kMapSmallPlain, &kMapFontOne, &kMapFontOne, &kMapFontOne,
};
const std::array<uint8_t, kCaseTableBytes> UpperCaseTable = MakeCaseTable(true);
const std::array<uint8_t, kCaseTableBytes> LowerCaseTable = MakeCaseTable(false);

// Walks the records without changing them, so that ConvertFont can do without bounds checks of its
// own. The glyph count must be 1 to kGlyphSlots, and each record must have a height and end within
// the loaded bytes.
bool FontFileFits(const Program& p) {
  std::span<const uint8_t> file(p.FontImage.data(), std::min<size_t>(p.text.FontBytes, p.FontImage.size()));
  if (file.size() < 2) return false;
  uint32_t count = ReadBigEndian16(file, 0);
  if (count < 1 || count > kGlyphSlots) return false;
  // The first record follows the count word and four bytes per glyph, which are skipped unread.
  size_t at = 2 + 4 * size_t{count};
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 4 > file.size()) return false;
    uint32_t width = uint32_t{ReadBigEndian16(file, at)} + 1;
    uint32_t height = ReadBigEndian16(file, at + 2);
    if (height == 0) return false;
    // Rows in the file are padded to whole words: 17 columns need 3 bytes, so they take 2 words.
    size_t row_words = ((width + 7) / 8 + 1) / 2;
    at += 4 + size_t{height} * row_words * 2;
    if (at > file.size()) return false;
  }
  return true;
}

// Shrinks the file where it lies: words change byte order, the four bytes per glyph become a
// two-byte offset, and row padding goes. Run it once per loaded file, before BuildGlyphTable; a
// second run would read the swapped words in the wrong order, taking a count of 94 for 24064.
void ConvertFont(Program& p) {
  std::span<uint8_t> image(p.FontImage);
  // An unusable file becomes a font of no glyphs, so nothing reads its records.
  if (!FontFileFits(p)) {
    WriteLittleEndian16(image, 0, 0);
    return;
  }
  uint16_t count = ReadBigEndian16(image, 0);
  WriteLittleEndian16(image, 0, count);
  size_t read = 2 + 4 * size_t{count};
  // With 94 glyphs reading starts at 378 and writing at 190, and the gap does not close because no
  // record grows.
  size_t write = 2 + 2 * size_t{count};
  for (size_t i = 0; i < count; ++i) {
    WriteLittleEndian16(image, 2 + 2 * i, static_cast<uint16_t>(write));
    uint16_t width = static_cast<uint16_t>(ReadBigEndian16(image, read) + 1);
    uint16_t height = ReadBigEndian16(image, read + 2);
    // Both fields are taken out before the new header is written, since the two can overlap: with
    // one glyph, read is 6 and write is 4, so the new height lands on the old width.
    read += 4;
    WriteLittleEndian16(image, write, width);
    WriteLittleEndian16(image, write + 2, height);
    write += 4;
    size_t row_bytes = (size_t{width} + 7) / 8;
    size_t file_row_bytes = (row_bytes + 1) / 2 * 2;
    for (size_t row = 0; row < height; ++row) {
      // The write position trails the read position, so a forward copy is safe.
      std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(read), row_bytes,
                  image.begin() + static_cast<std::ptrdiff_t>(write));
      read += file_row_bytes;
      write += row_bytes;
    }
  }
  // Offsets are made relative to the first record, which gets 0. The base is saved beforehand
  // because the loop's first step overwrites the word it came from.
  uint16_t first = ReadLittleEndian16(image, 2);
  for (size_t i = 0; i < count; ++i) {
    WriteLittleEndian16(image, 2 + 2 * i, static_cast<uint16_t>(ReadLittleEndian16(image, 2 + 2 * i) - first));
  }
}

// Appends at GlyphTableFill without resetting it, so a further call continues behind the glyphs
// already there; glyphs beyond kGlyphSlots are dropped.
void BuildGlyphTable(Program& p) {
  TextState& text = p.text;
  std::span<const uint8_t> image(p.FontImage);
  uint16_t count = std::min<uint16_t>(ReadLittleEndian16(image, 0), kGlyphSlots);
  for (size_t i = 0; i < count && text.GlyphTableFill < kGlyphSlots; ++i) {
    // Adds back the header size that ConvertFont subtracted. With 94 glyphs, a stored offset of
    // 100 gives 190 + 100 = 290, which becomes 18 paragraphs past kFontImageSegment and offset 2.
    uint32_t offset = 2 + 2 * uint32_t{count} + ReadLittleEndian16(image, 2 + 2 * i);
    text.GlyphTable[text.GlyphTableFill++] =
        pc::FarPtr{static_cast<uint16_t>(kFontImageSegment + offset / 16), static_cast<uint16_t>(offset % 16)};
  }
}

// Turns the table's far pointer back into an index into FontImage and returns the header with its
// rows. The result is empty when the glyph number, the pointer or the record's length falls
// outside, so callers test for that before reading.
std::span<const uint8_t> GlyphRecordOf(const Program& p, uint16_t glyph) {
  if (glyph >= kGlyphSlots) return {};
  pc::FarPtr at = p.text.GlyphTable[glyph];
  uint32_t linear = uint32_t{at.segment} * 16 + at.offset;
  uint32_t base = uint32_t{kFontImageSegment} * 16;
  if (linear < base) return {};
  size_t offset = linear - base;
  std::span<const uint8_t> image(p.FontImage);
  if (offset + 4 > image.size()) return {};
  size_t width = ReadLittleEndian16(image, offset);
  size_t height = ReadLittleEndian16(image, offset + 2);
  // A glyph 9 columns wide and 10 rows high takes 4 + 10 * 2 = 24 bytes.
  size_t length = 4 + height * ((width + 7) / 8);
  if (length > image.size() - offset) return {};
  return image.subspan(offset, length);
}

// A font number beyond the table falls back to the map of font 1.
const CharMap& CurrentCharMap(const TextState& text) {
  return *CharMapTable[text.FontNumber < CharMapTable.size() ? text.FontNumber : 1];
}

// Width in columns from the glyph's record, or 0 if it has none. The map's metric slots hold no
// glyph numbers, so the result has meaning just for codes that map to a glyph.
uint16_t CharWidth(const Program& p, uint8_t c) {
  std::span<const uint8_t> record = GlyphRecordOf(p, CurrentCharMap(p.text)[c]);
  return record.empty() ? 0 : ReadLittleEndian16(record, 0);
}

}  // namespace intro
