// The built-in headline bank, and every shown headline in the game's own font.
#include <filesystem>
#include <set>

#include "intro/text/headline_bank_data.h"
#include "tests/text/text_fixture.h"
#include "tools/headlines/headline_source.h"

namespace {

// The bank opens with one 16-bit little-endian offset for each shown entry, and each offset leads
// to a text that ends in a zero byte. The bytes 5, 1 give 5 + 256 = 261. Neither the entry nor the
// scan is checked against the bank's size.
std::string ShownText(std::span<const uint8_t> bank, size_t entry) {
  size_t at = bank[2 * entry] | bank[2 * entry + 1] << 8;
  std::string text;
  while (bank[at] != 0) text += static_cast<char>(bank[at++]);
  return text;
}

TEST(HeadlineBank, FormOfTheBuiltInBank) {
  std::span<const uint8_t> bank = intro::BuiltInHeadlineBank();
  ASSERT_EQ(bank.size(), 3632u);
  std::vector<std::string> warnings;
  std::vector<headlines::Headline> texts = headlines::ReadBank(bank, warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(texts.size(), 50u);
  // The offset table takes 27 * 2 = 54 bytes. Each text then adds its bytes and its terminator,
  // and what follows the last one must be zero padding.
  size_t stored = 54;
  for (const auto& text : texts) stored += text.bytes.size() + 1;
  EXPECT_TRUE(std::all_of(bank.begin() + static_cast<std::ptrdiff_t>(stored), bank.end(),
                          [](uint8_t b) { return b == 0; }));

  // The display order is not the storage order.
  std::vector<int> places;
  for (const auto& text : texts) {
    if (text.place != 0) places.push_back(text.place);
  }
  EXPECT_EQ(places.size(), 27u);
  EXPECT_FALSE(std::is_sorted(places.begin(), places.end()));

  std::set<uint8_t> accents;
  int with_space = 0;
  for (size_t entry = 0; entry < 27; ++entry) {
    std::string text = ShownText(bank, entry);
    EXPECT_GE(text.size(), 23u) << entry;
    EXPECT_LE(text.size(), 137u) << entry;
    // This entry is framed by code 10, which keeps its full stops from breaking lines, and code
    // 13. It would fail the checks below, so it skips them.
    if (entry == 24) {
      EXPECT_EQ(text.front(), 10);
      EXPECT_EQ(text.back(), 13);
      continue;
    }
    if (text.back() == ' ') {
      ++with_space;
      text.pop_back();
    }
    EXPECT_EQ(text.back(), '.') << text;
    for (char c : text) {
      // A plain char may be signed: 0x84 would then be negative and fail the test against 32.
      auto code = static_cast<uint8_t>(c);
      EXPECT_GE(code, 32) << text;
      if (code >= 128) accents.insert(code);
    }
  }
  EXPECT_EQ(with_space, 2);
  EXPECT_EQ(accents, (std::set<uint8_t>{0x84, 0x94, 0x81, 0x99, 0xE1}));
}

class ShownHeadlines : public texttest::TextFixture {};

TEST_F(ShownHeadlines, FitTheStripInTheGameFont) {
  machine.dos().SetCurrentDirectory(INTRO_GAME_DIR);
  intro::PrepareFont(p);
  std::span<const uint8_t> bank = intro::BuiltInHeadlineBank();
  p.ticker.HeadlineCursor = 0;
  p.ticker.HeadlineEnd = 27;
  // The loop relies on each StartHeadline call moving on to the next entry, so that `entry` names
  // the headline just drawn.
  for (size_t entry = 0; entry < 27; ++entry) {
    intro::StartHeadline(p);
    // 20480 is 64 rows of 320 pixels. A period that long leaves 64 - 12 = 52 line rows, and the
    // strip must be empty from row 54 on.
    EXPECT_LE(p.ticker.HeadlinePeriod, 20480) << ShownText(bank, entry);
    // Below the lines' rows only the outline's one row, then the empty gap.
    size_t line_rows = p.ticker.HeadlinePeriod / 320 - 12;
    EXPECT_TRUE(std::all_of(p.TextStrip.begin() + static_cast<std::ptrdiff_t>((line_rows + 2) * 320),
                            p.TextStrip.end(), [](uint8_t b) { return b == 0; }))
        << ShownText(bank, entry);
    // No word is wider than WordBuffer.
    std::string text = ShownText(bank, entry);
    size_t word = 0;
    for (char c : text) {
      word = (c == ' ' || c == '-') ? 0 : word + 1;
      EXPECT_LE(word, 29u) << text;
    }
  }
}

}  // namespace
