// The headline compiler and the font compiler: source, file and back; and
// the intro-data command that runs them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "intro/text/ticker.h"
#include "tests/support/temp_dir.h"
#include "tools/common/file_bytes.h"
#include "tools/font/font_source.h"
#include "tools/headlines/headline_source.h"

namespace {

// Builds a source whose places run from 27 down to 1, so a bank in place order cannot come out of
// plain file order. Place 25 appears twice, in the loop and in the closing dateline. A place may
// be given only once, so a caller has to remove one of the two lines before the source compiles.
std::string BankSource() {
  std::string source = "# a comment\n-  \"Nie gezeigt.\"\n";
  for (int place = 27; place >= 1; --place) {
    source += std::to_string(place) + " \"Text " + std::to_string(place) + " über Größe. \"\n";
  }
  return source + "25 \"{10}Ort, 1.2.3{13}\"\n";
}

TEST(HeadlineSource, CompilesAndShowsBackTheSameBank) {
  std::string source = BankSource();
  // The dateline line above repeats place 25; keep the second.
  source.erase(source.find("25 \"Text 25"),
               source.find('\n', source.find("25 \"Text 25")) + 1 - source.find("25 \"Text 25"));
  std::string error;
  auto texts = headlines::ParseSource(source, error);
  ASSERT_TRUE(texts) << error;
  auto bank = headlines::BuildBank(*texts, error);
  ASSERT_TRUE(bank) << error;
  // The size is fixed, whatever the length of the texts; the offsets read below count from the
  // start of the bank.
  ASSERT_EQ(bank->size(), 3632u);
  // Place 1 is the last of the 27 numbered texts before the dateline.
  size_t first = (*bank)[0] | (*bank)[1] << 8;
  // Building the string from a char pointer stops at the zero byte that ends the text, so the
  // comparison also shows that the space before the closing quote is kept.
  std::string text(reinterpret_cast<const char*>(bank->data()) + first);
  // The UTF-8 letters of the source become single code page 437 bytes: 81 for ü, 94 for ö, E1 for
  // ß. The literal is split because "b" and "e" are hex digits and would otherwise be read as part
  // of the escape before them.
  EXPECT_EQ(text, "Text 1 \x81" "ber Gr\x94\xE1" "e. ");
  // The entry of place n is a low byte at 2 * (n - 1) and a high byte after it, so place 25 sits
  // at 48 and 49. The text it leads to begins with byte 10, written {10} in the source, which
  // tells the dateline from the erased "Text 25".
  size_t dateline = (*bank)[48] | (*bank)[49] << 8;
  EXPECT_EQ((*bank)[dateline], 10);

  std::vector<std::string> warnings;
  // Goes from bank to source and back again. The comparison is between banks, not sources, because
  // comments and line order of the first source need not survive.
  std::string shown = headlines::WriteSource(headlines::ReadBank(*bank, warnings));
  EXPECT_TRUE(warnings.empty());
  auto again = headlines::BuildBank(*headlines::ParseSource(shown, error), error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(*again, *bank);

  // The byte-order mark some editors put first is no part of the source.
  auto marked = headlines::ParseSource("\xEF\xBB\xBF" + shown, error);
  ASSERT_TRUE(marked) << error;
  // Compares two optionals: a failed build would be empty and so differ from the filled one.
  EXPECT_EQ(headlines::BuildBank(*marked, error), bank);
}

TEST(HeadlineSource, Errors) {
  struct Case { std::string source; std::string error; };
  // Each message is matched by a fragment. The last text is too long for the bank: 27 two-byte
  // entries take 54 of the 3632 bytes and leave 3578, fewer than its 3600 letters. That source
  // also lacks all numbered places, yet the size is what has to be reported.
  const std::vector<Case> cases = {
      {"1 \"a\"\n", "no text has place 2"},
      {"1 \"a\"\n1 \"b\"\n", "place 1 is given to two texts"},
      {"28 \"a\"\n", "line 1: the place"},
      {"x \"a\"\n", "line 1: the place"},
      {"- \"Preis: 5 \xE2\x82\xAC\"\n", "line 1: a character that code page 437 does not have"},
      {"- \"{0}\"\n", "line 1: a byte code"},
      {"- no quotes\n", "line 1: expected a place"},
      {"- \"" + std::string(3600, 'a') + "\"\n", "more than the bank's"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto texts = headlines::ParseSource(c.source, error);
    // An error may come from either step. A source that parses has to fail in BuildBank, and both
    // leave their message in the same string.
    if (texts) {
      EXPECT_FALSE(headlines::BuildBank(*texts, error)) << c.source.substr(0, 40);
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(FontSource, CompilesTrimsAndReadsBack) {
  std::string error;
  // Glyph 0 has six rows, of which the last two are blank and go, while the blank third row stays
  // because ink follows it. Glyph 1 is counted but never drawn.
  auto glyphs = fontsource::ParseFontSource(
      "# the font\nglyphs 3\n\nglyph 0  !\n#\n#\n.\n#\n.\n.\n\nglyph 2\n#.......#\n.........\n", error);
  ASSERT_TRUE(glyphs) << error;
  ASSERT_EQ(glyphs->size(), 3u);
  EXPECT_EQ((*glyphs)[0].rows.size(), 4u);  // blank rows at the bottom dropped
  EXPECT_EQ((*glyphs)[1].width(), 1u);      // not drawn: an empty 1-pixel glyph
  EXPECT_EQ((*glyphs)[2].rows.size(), 1u);
  auto file = fontsource::WriteFontFile(*glyphs, error);
  ASSERT_TRUE(file) << error;
  // Count, index of 3, then glyph 0: width 1, height 4, rows padded to words.
  const std::vector<uint8_t> head = {0, 3};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), file->begin()));
  const std::vector<uint8_t> glyph0 = {0, 0, 0, 4, 0x80, 0, 0x80, 0, 0, 0, 0x80, 0};
  // The glyphs start at 14: two bytes of count and three index entries of four bytes. Numbers are
  // stored high byte first and the width as width - 1, so a 1 by 4 glyph begins 0, 0, 0, 4. Each
  // row needs one byte and is padded to two.
  EXPECT_TRUE(std::equal(glyph0.begin(), glyph0.end(), file->begin() + 14));
  auto back = fontsource::ReadFontFile(*file, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(fontsource::WriteFontFile(*back, error), file);
  // A byte-order mark first and "\r\n" line ends, as some editors write, read alike.
  auto marked = fontsource::ParseFontSource(
      "\xEF\xBB\xBFglyphs 3\r\n\r\nglyph 0\r\n#\r\n#\r\n.\r\n#\r\n\r\nglyph 2\r\n#.......#\r\n", error);
  ASSERT_TRUE(marked) << error;
  // This source leaves out the blank bottom rows that the first one had, so equal files also
  // depend on those rows being trimmed.
  EXPECT_EQ(fontsource::WriteFontFile(*marked, error), file);
}

TEST(FontSource, Errors) {
  struct Case { std::string source; std::string error; };
  const std::vector<Case> cases = {
      {"glyph 0\n#\n", "comes before the first glyph"},
      {"glyphs 2\nglyph 2\n#\n", "below the glyph count"},
      {"glyphs 2\nglyph 0\n#\n\nglyph 0\n#\n", "drawn twice"},
      {"glyphs 2\nglyph 0\n##\n#\n", "equally wide"},
      {"glyphs 2\nglyph 0\n#x\n", "only"},
      {"glyphs 0\n", "1 to 256"},
      {"glyphs 200\n" + [] {
         std::string s;
         // Just over the limit: a row of 20 pixels takes 3 bytes, padded to 4, so a glyph takes 4
         // + 3 * 4 = 16. With the count and the index that makes 2 + 800 + 3200 = 4002 bytes. The
         // rows are solid because blank ones at the bottom would be dropped and the file would
         // fit.
         for (int i = 0; i < 200; ++i) s += "glyph " + std::to_string(i) + "\n" + std::string(20, '#') + "\n" +
                                            std::string(20, '#') + "\n" + std::string(20, '#') + "\n\n";
         return s;
       }(), "more than the 4000"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto glyphs = fontsource::ParseFontSource(c.source, error);
    if (glyphs) {
      EXPECT_FALSE(fontsource::WriteFontFile(*glyphs, error));
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// intro-data as a user runs it: exit code, standard output and standard error.
struct Outcome {
  // The exit code itself, already taken out of the status that std::system returns.
  int status;
  std::string out;
  std::string err;
};

class IntroDataCommand : public ::testing::Test {
 protected:
  // Runs the program through the shell, with args inserted as they are; that lets a case pass an
  // empty argument as '' but means paths must come quoted from Path. Each run overwrites the files
  // stdout and stderr in dir, so both are read before returning.
  Outcome Command(const std::string& args) {
    std::filesystem::path out = dir / "stdout", err = dir / "stderr";
    int raw = std::system((std::string(INTRO_DATA_PROGRAM) + " " + args + " >'" + out.string() + "' 2>'" +
                           err.string() + "'").c_str());
    return {WEXITSTATUS(raw), Read(out), Read(err)};
  }
  // An unreadable file gives an empty string, the same as a run that printed nothing.
  std::string Read(const std::filesystem::path& path) { return tools::FileBytes<std::string>(path.string()); }
  // Quotes for the shell only, so a name must not contain a single quote itself.
  std::string Path(const std::string& name) { return "'" + (dir / name).string() + "'"; }

  testing_support::TempDir dir;
};

TEST_F(IntroDataCommand, UsageGoesToStandardOutputOnlyWhenAskedFor) {
  const struct {
    std::string args;
    int status;
    bool usage_on_stdout;
    std::string err;
  } cases[] = {
      {"--help", 0, true, ""},
      {"-h", 0, true, ""},
      {"", 2, false, "usage: intro-data lbm info"},
      {"lbms info x", 2, false, "intro-data: unknown subcommand 'lbms'"},
      {"font --help", 0, true, ""},
      {"font compile only-one", 2, false, "usage: intro-data font compile"},
      {"headlines", 2, false, "usage: intro-data headlines compile"},
      {"tune score.txt", 2, false, "usage: intro-data tune SCORE"},
      {"lbm frompng a.png b.LBM --dither", 2, false, "intro-data lbm: --dither needs a value\nusage: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome run = Command(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.starts_with("usage: intro-data "), c.usage_on_stdout) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    // An empty err matches any output in the search above, so silence on standard error needs its
    // own check.
    if (c.usage_on_stdout) {
      EXPECT_EQ(run.err, "");
    }
  }
  // The subcommand's own help lists only its own lines.
  EXPECT_EQ(Command("font --help").out.find("headlines"), std::string::npos);
}

// A wrong value is one line and exit 2, checked before any file is read; a
// right one goes on to the missing source (exit 1).
TEST_F(IntroDataCommand, ValuesOfFromPngOptions) {
  const struct {
    std::string options;
    int status;
    std::string err;
  } cases[] = {
      {"--dither abc", 2, "intro-data lbm: --dither takes a number from 0 (none) to 1 (full), not 'abc'\n"},
      {"--dither -1", 2, "intro-data lbm: --dither takes a number from 0 (none) to 1 (full), not '-1'\n"},
      {"--dither 2", 2, "intro-data lbm: --dither takes a number from 0 (none) to 1 (full), not '2'\n"},
      {"--dither 1.5", 2, "intro-data lbm: --dither takes a number from 0 (none) to 1 (full), not '1.5'\n"},
      {"--dither ''", 2, "intro-data lbm: --dither takes a number from 0 (none) to 1 (full), not ''\n"},
      {"--dither 0.5x", 2, "intro-data lbm: --dither takes a number from 0 (none) to 1 (full), not '0.5x'\n"},
      {"--dither nan", 2, "intro-data lbm: --dither takes a number from 0 (none) to 1 (full), not 'nan'\n"},
      {"--fit wide", 2, "intro-data lbm: --fit takes crop, scale or stretch, not 'wide'\n"},
      {"--dither 0", 1, "missing.png"},
      {"--dither .5", 1, "missing.png"},
      {"--dither 1 --fit stretch", 1, "missing.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // The source does not exist, so an accepted value shows itself by the run getting as far as
    // the failed read. "nan" needs its own case because it compares false with both ends of the
    // range.
    Outcome run = Command("lbm frompng " + Path("missing.png") + " " + Path("OUT.LBM") + " " + c.options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    // A wrong value must give its one line and nothing else, so the whole output is compared; this
    // also rules out a usage text after it.
    if (c.status == 2) {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "OUT.LBM"));
  }
}

// export prints the source that the built-in bank is compiled from.
TEST_F(IntroDataCommand, ExportPrintsTheBuiltInHeadlinesSource) {
  Outcome exported = Command("headlines export");
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  dir.Write("news.txt", exported.out);
  Outcome compiled = Command("headlines compile " + Path("news.txt") + " " + Path("NEWS.BIN"));
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  std::vector<uint8_t> bank = tools::FileBytes((dir / "NEWS.BIN").string());
  std::span<const uint8_t> built_in = intro::BuiltInHeadlineBank();
  // With both end iterators given, the lengths are compared too, so a short or unread bank does
  // not pass.
  EXPECT_TRUE(std::equal(bank.begin(), bank.end(), built_in.begin(), built_in.end()));
}

TEST_F(IntroDataCommand, CompilesShowsAndNamesWhatFailed) {
  dir.Write("font.txt", "glyphs 2\nglyph 1\n#.#\n.#.\n");
  Outcome compiled = Command("font compile " + Path("font.txt") + " " + Path("FONT.BIN"));
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  EXPECT_EQ(compiled.out + compiled.err, "");
  Outcome shown = Command("font show " + Path("FONT.BIN"));
  EXPECT_EQ(shown.status, 0) << shown.err;
  // Looks only for the drawn glyph; the count line and the undrawn glyph 0 are left open.
  EXPECT_NE(shown.out.find("glyph 1\n#.#\n.#.\n"), std::string::npos) << shown.out;

  // These cases reuse the two files made above. FONT.BIN serves as a font source that is not text
  // and as a bank of the wrong size. font.txt is known to compile, so with the missing directory
  // only the writing can fail.
  const struct {
    std::string args;
    std::string err;
  } failures[] = {
      {"font show " + Path("missing.bin"), "intro-data font: cannot read '"},
      {"font compile " + Path("FONT.BIN") + " " + Path("x"), "intro-data font: "},
      {"headlines show " + Path("FONT.BIN"), "bytes, a bank has 3632"},
      {"font compile " + Path("font.txt") + " " + Path("no/such/dir/FONT.BIN"), "intro-data font: cannot write '"},
      {"lbm info " + Path("font.txt"), ""},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.args);
    Outcome run = Command(f.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(f.err), std::string::npos) << run.err;
  }
}

}  // namespace
