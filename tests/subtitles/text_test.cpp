// A headline as a reader writes it, and the translation file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "intro/text/headline_watch.h"
#include "intro/text/translation.h"

namespace {

std::string Readable(std::string_view laid_out) {
  return intro::ReadableHeadline(std::span(reinterpret_cast<const uint8_t*>(laid_out.data()), laid_out.size()));
}

TEST(ReadableHeadline, LinesCharactersAndCodes) {
  struct Case {
    std::string_view laid_out;
    const char* text;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      // A wrapped line keeps its trailing space in the layout, and a line
      // after a full stop starts with the space that followed it.
      {"Wahlen in Ostravien: Die \rPartei.\r Neu.\r", "Wahlen in Ostravien: Die\nPartei.\nNeu."},
      // The first word did not fit: the layout starts with a break.
      {"\rEisenbahn-\rbr\201cke.\r", "Eisenbahn-\nbrücke."},
      {"\x84\x94\x81\x99\xE1\x7F \xB6\xAD", "äöüÖß⌂ ╢¡"},
      // Codes go, their operands with them (a 13 or 0 operand breaks
      // nothing); a tab reads as a space; a stray soft hyphen goes.
      {"\12\1\0ab\7\15c\10\2\3\4\5\6\13d\te~f"sv, "abcd ef"},
      {"ab\0cd"sv, "ab"},
      {" \r\r  \r", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Readable(c.laid_out), c.text) << c.text;
}

TEST(Translation, TheShippedEnglishHasEveryPlace) {
  std::ifstream in(INTRO_ENGLISH_TRANSLATION, std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  std::string error;
  std::optional<intro::Translation> english = intro::ParseTranslation(file.str(), error);
  ASSERT_TRUE(english) << error;
  EXPECT_EQ(english->language, "eng");
  for (const std::string& text : english->texts) EXPECT_FALSE(text.empty());
  EXPECT_EQ(english->texts[0], "Unrest in Karsk: rebels seize the gold reserves.");
  EXPECT_EQ(english->texts[8], "Public coffers empty.\nThe chancellor announces new taxes.");
}

TEST(Translation, LinesPlacesAndComments) {
  std::string error;
  std::optional<intro::Translation> t =
      intro::ParseTranslation("\xEF\xBB\xBF# comment\r\n\n3\t  First | second ||\tthird\r\n27\tLast\t line\n", error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->language, "und");
  EXPECT_EQ(t->texts[2], "First\nsecond\nthird");
  EXPECT_EQ(t->texts[26], "Last  line");
  EXPECT_EQ(t->texts[0], "");
}

TEST(Translation, RefusedWithOneLine) {
  std::string full;
  for (int place = 1; place <= 27; ++place) full += std::to_string(place) + "\tx\n";
  struct Case {
    std::string file;
    const char* error;
  };
  const Case cases[] = {
      {"28\tToo far\n", "line 1: the place is not one of 1 to 27"},
      {"0\tNone\n", "line 1: the place is not one of 1 to 27"},
      {"one\tText\n", "line 1: the place is not one of 1 to 27"},
      {"5 Text\n", "line 1: expected a place from 1 to 27, a tab and the text"},
      {"1\ta\n\n1\tb\n", "line 3: place 1 is given twice, first on line 1"},
      {full + "1\tagain\n", "line 28: more than 27 headlines; a translation has one line for each place at most"},
      {"2\t \xC3\n", "line 1: not UTF-8"},
      {"# \xC0\xAF\n", "line 1: not UTF-8"},       // an overlong "/"
      {"2\t\xED\xA0\x80\n", "line 1: not UTF-8"},  // a surrogate half
      {"2\tbell \x07\n", "line 1: a control character in the text"},
      {"2\t | \n", "line 1: no text after the place"},
      {"language\tEnglish\n", "line 1: the language is a code of three small letters, such as eng"},
      {"language\teng\nlanguage\tger\n", "line 2: the language is given twice"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(intro::ParseTranslation(c.file, error)) << c.file;
    EXPECT_EQ(error, c.error) << c.file;
  }
}

}  // namespace
