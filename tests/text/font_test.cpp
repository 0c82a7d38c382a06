/*
 * Follows a font from its file bytes to glyphs that can be drawn, then checks the tables that turn
 * character codes into glyph numbers, metrics and the other case. The FontTest cases work on the
 * image in memory, where conversion must come before the glyph table is built, since the table
 * points at converted records. The FontFileTest cases put a real file in a temporary game
 * directory and let PrepareFont do all the steps, failures included. The last two tests read
 * constant tables and need no machine.
 */
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "tests/text/text_fixture.h"

namespace {

using texttest::MakeFontFile;
using texttest::TinyGlyph;

uint16_t Le16(const intro::Program& p, size_t at) {
  return static_cast<uint16_t>(p.FontImage[at] | p.FontImage[at + 1] << 8);
}

class FontTest : public texttest::TextFixture {};

// Widths 1, 8, 9 and 17: 1, 1, 2 and 3 bytes per row in memory, 2, 2, 2 and 4 in the file.
const std::vector<TinyGlyph> kWidthGlyphs = {
    {{"#", "."}},
    {{"#......#", ".#....#."}},
    {{"#.......#", "........#"}},
    {{"#...............#", ".#.............#."}},
};

TEST_F(FontTest, ConvertsEveryRowWidthInPlace) {
  LoadFont(MakeFontFile(kWidthGlyphs));
  // The converted image starts with the glyph count, then one 16-bit offset per glyph. Offsets
  // count from the first record, not from the start of the image, so the first is 0 and the others
  // add up the record sizes: 6, 6 + 6 = 12, 12 + 8 = 20.
  ASSERT_EQ(Le16(p, 0), 4);
  // Records: 4 + 2 * 1, 4 + 2 * 1, 4 + 2 * 2, 4 + 2 * 3 bytes.
  EXPECT_EQ(Le16(p, 2), 0);
  EXPECT_EQ(Le16(p, 4), 6);
  EXPECT_EQ(Le16(p, 6), 12);
  EXPECT_EQ(Le16(p, 8), 20);
  const size_t base = 2 + 2 * 4;
  // A record is its width and height as 16-bit words, then its rows from the top, each padded to
  // whole bytes with the leftmost pixel in the highest bit. "#......#" gives 0x81, and "#.......#"
  // needs a second byte: 0x80, 0x80.
  const std::vector<uint8_t> expected = {
      1, 0, 2, 0, 0x80, 0x00,
      8, 0, 2, 0, 0x81, 0x42,
      9, 0, 2, 0, 0x80, 0x80, 0x00, 0x80,
      17, 0, 2, 0, 0x80, 0x00, 0x80, 0x40, 0x01, 0x00,
  };
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p.FontImage.begin() + base));
}

TEST_F(FontTest, IndexContentsDoNotMatter) {
  LoadFont(MakeFontFile(kWidthGlyphs, 0x00));
  // A copy, because the second load overwrites the same image.
  auto zeroed = p.FontImage;
  LoadFont(MakeFontFile(kWidthGlyphs, 0xA7));
  EXPECT_EQ(zeroed, p.FontImage);
}

TEST_F(FontTest, GlyphTablePointersAreNormalised) {
  std::vector<TinyGlyph> glyphs(37, TinyGlyph{{"###", "#.#", "###"}});
  LoadFont(MakeFontFile(glyphs));
  EXPECT_EQ(p.text.GlyphTableFill, 37);
  for (size_t i = 0; i < 37; ++i) {
    pc::FarPtr at = p.text.GlyphTable[i];
    // A 3x3 glyph's record takes 4 + 3 = 7 bytes, and the records start at 2 + 74 = 76. Glyph 1
    // lies at 83, so its pointer is segment + 5, offset 3. Steps of 7 bytes over 37 glyphs reach
    // every offset from 0 to 15.
    size_t offset = 2 + 2 * 37 + 7 * i;
    EXPECT_LT(at.offset, 16);
    EXPECT_EQ(at.segment, intro::kFontImageSegment + offset / 16) << i;
    EXPECT_EQ(at.offset, offset % 16) << i;
    EXPECT_EQ(intro::GlyphRecordOf(p, static_cast<uint16_t>(i)).data(), p.FontImage.data() + offset);
  }
  // Entries past the font's glyphs have no record.
  EXPECT_TRUE(intro::GlyphRecordOf(p, 37).empty());
}

// Fonts that do not fit: each is refused before conversion and leaves a font of no glyphs.
TEST_F(FontTest, UnusableFontsAreRefused) {
  std::vector<uint8_t> good = MakeFontFile(kWidthGlyphs);
  std::vector<uint8_t> no_glyphs = {0, 0};
  std::vector<uint8_t> too_many = MakeFontFile(std::vector<TinyGlyph>(257, TinyGlyph{{"#"}}));
  std::vector<uint8_t> short_by_one(good.begin(), good.end() - 1);
  std::vector<uint8_t> zero_height = MakeFontFile({{{"#"}}});
  zero_height[2 + 4 + 3] = 0;  // the height field of the only record
  for (const auto& file : {no_glyphs, too_many, short_by_one, zero_height}) {
    // The four files share one Program, so the image is cleared first: bytes of the file before
    // must not complete a shorter one. The byte missing from short_by_one then reads as zero, and
    // it takes FontBytes to show that it was never there.
    std::fill(p.FontImage.begin(), p.FontImage.end(), 0);
    std::copy_n(file.begin(), std::min(file.size(), p.FontImage.size()), p.FontImage.begin());
    p.text.FontBytes = static_cast<uint16_t>(std::min(file.size(), p.FontImage.size()));
    EXPECT_FALSE(intro::FontFileFits(p));
    intro::ConvertFont(p);
    // Emptied so that no pointer from earlier use can give glyph 0 a record below.
    p.text.GlyphTableFill = 0;
    p.text.GlyphTable.fill({});
    intro::BuildGlyphTable(p);
    EXPECT_EQ(p.text.GlyphTableFill, 0);
    p.text.GlyphNumber = 0;
    intro::DrawGlyph(p);
    EXPECT_EQ(p.text.GlyphWidth, 0);
  }
}

class FontFileTest : public texttest::TextFixture {
 protected:
  // The process number and the test's name keep tests that run at the same time out of each
  // other's directories.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("font_test_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    std::filesystem::create_directories(dir / "GRAPHICS");
    machine.dos().SetCurrentDirectory(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void WriteFont(const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir / "GRAPHICS" / "VELFAL1.BIN", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(FontFileTest, PrepareFontLoadsConvertsAndIndexes) {
  WriteFont(MakeFontFile(kWidthGlyphs));
  intro::PrepareFont(p);
  EXPECT_EQ(p.text.GlyphTableFill, 4);
  // Glyph 3 is the 17 wide one. Its width comes out right only if the file was read, converted and
  // indexed.
  p.text.GlyphNumber = 3;
  intro::DrawGlyph(p);
  EXPECT_EQ(p.text.GlyphWidth, 17);
}

TEST_F(FontFileTest, DamagedFontEndsTheProgramWithAMessage) {
  std::vector<uint8_t> file = MakeFontFile(kWidthGlyphs);
  // The last record now runs past the end of the file.
  file.resize(file.size() - 2);
  WriteFont(file);
  EXPECT_THROW(intro::PrepareFont(p), pc::Terminated);
  EXPECT_EQ(machine.bios().video_mode(), pc::kModeText80x25);
  // The message ends at '$', the mark at which DOS stops printing a string, so the comparison
  // stops there too.
  std::string message(p.text.FontErrorMessage.begin(), p.text.FontErrorMessage.end());
  EXPECT_EQ(message.substr(0, message.find('$')),
            "Error - File 'GRAPHICS\\VELFAL1.BIN' is not a usable font!\r\n");
  EXPECT_FALSE(p.frame.TimerHooked);
}

// A file larger than FontImage whose records run past its 4000 bytes is
// refused; one whose records all lie in the first 4000 bytes is used.
TEST_F(FontFileTest, OversizedFontFiles) {
  // Converted, each 16x12 glyph takes 4 + 12 * 2 = 28 bytes, and 200 of them take 5600, well over
  // the 4000.
  std::vector<uint8_t> big = MakeFontFile(std::vector<TinyGlyph>(200, texttest::Solid(16, 12)));
  ASSERT_GT(big.size(), 4000u);
  WriteFont(big);
  EXPECT_THROW(intro::PrepareFont(p), pc::Terminated);

  // The first Program was ended halfway through its start, so the second file gets a new one. It
  // shares the machine and with it the current directory.
  auto fresh = std::make_unique<intro::Program>(machine);
  std::vector<uint8_t> padded = MakeFontFile(kWidthGlyphs);
  padded.resize(6000, 0xEE);
  WriteFont(padded);
  intro::PrepareFont(*fresh);
  EXPECT_EQ(fresh->text.GlyphTableFill, 4);
}

TEST(CharMaps, FontOneMapAndMetrics) {
  const intro::CharMap& map = *intro::CharMapTable[1];
  // The one map holds two kinds of value: for tab, line break and space a distance in pixels, for
  // printable characters a glyph number, code - 33. So '~' gives 126 - 33 = 93.
  EXPECT_EQ(map[9], 16);
  EXPECT_EQ(map[13], 11);
  EXPECT_EQ(map[32], 4);
  EXPECT_EQ(map['!'], 0);
  EXPECT_EQ(map['~'], 93);
  EXPECT_EQ(map[127], 0);
  EXPECT_EQ(map[0x86], 1);  // å is not in the accent table
  EXPECT_EQ(map[0x80], 144);
  EXPECT_EQ(map[0x87], 144);
  EXPECT_EQ(map[0x84], 136);
  EXPECT_EQ(map[0x99], 141);
  EXPECT_EQ(map[0xE1], 139);
  EXPECT_EQ(map[0xE6], 1);
  // Compares addresses: these slots share a single map, so a change to it reaches all four.
  for (int slot : {1, 4, 5, 6}) EXPECT_EQ(intro::CharMapTable[slot], &map);
  struct Metrics { int slot, space, tab, line; };
  for (Metrics m : {Metrics{0, 8, 32, 13}, Metrics{2, 4, 16, 10}, Metrics{3, 4, 16, 10}}) {
    const intro::CharMap& other = *intro::CharMapTable[m.slot];
    EXPECT_EQ(other[32], m.space);
    EXPECT_EQ(other[9], m.tab);
    EXPECT_EQ(other[13], m.line);
  }
}

TEST(CaseTables, PairsAndCodesWithoutCounterpart) {
  EXPECT_EQ(intro::UpperCaseTable['q'], 'Q');
  EXPECT_EQ(intro::UpperCaseTable['Q'], 'Q');
  EXPECT_EQ(intro::LowerCaseTable['Q'], 'q');
  EXPECT_EQ(intro::UpperCaseTable[0x94], 0x99);
  EXPECT_EQ(intro::LowerCaseTable[0x99], 0x94);
  EXPECT_EQ(intro::UpperCaseTable[0x85], 0xB6);
  EXPECT_EQ(intro::LowerCaseTable[0xB6], 0x85);
  // Zero marks a code without a counterpart. It is not passed through unchanged, so case
  // conversion turns such a character into code 0.
  for (int c : {0x86, 0x8F, 0x91, 0x92, 0x98, 0x9B, 0x9C, 0x9D, 0x9F, 0xA4, 0xB5}) {
    EXPECT_EQ(intro::UpperCaseTable[c], 0) << c;
    EXPECT_EQ(intro::LowerCaseTable[c], 0) << c;
  }
  EXPECT_EQ(intro::UpperCaseTable[0x8E], 0x8E);
  EXPECT_EQ(intro::LowerCaseTable[0x84], 0x84);
}

}  // namespace
