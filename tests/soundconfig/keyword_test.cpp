// The three users of a sound card's keyword take every keyword of the table
// alike: soundcfg's argument, intro's --sound and the build's check of the
// demo game's card (check_sound_card).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/options.h"
#include "shared/ascii/ascii.h"
#include "shared/soundconfig/sound_cards.h"
#include "soundcfg/soundcfg.h"
#include "tests/support/spawn.h"

namespace {

std::optional<uint16_t> SoundcfgChoice(const std::string& word) {
  soundcfg::SelectionState state;
  if (!soundcfg::ChooseFromArgument(state, word)) return std::nullopt;
  return state.SoundDevice;
}

std::optional<uint16_t> IntroChoice(const std::string& word) {
  const char* argv[] = {"intro", "--sound", word.c_str()};
  auto environment = [](const char*) -> const char* { return nullptr; };
  std::string error;
  std::optional<intro::Options> options =
      intro::ParseOptions(std::size(argv), const_cast<char**>(argv), environment, error);
  if (!options) {
    EXPECT_EQ(error, "intro: --sound takes " + soundconfig::KeywordChoices()) << word;
    return std::nullopt;
  }
  return options->sound;
}

bool BuildTakes(const std::string& word) {
  return testing_support::Spawn({}, {CHECK_SOUND_CARD, word}, "", "/dev/null") == 0;
}

TEST(SoundCardKeywords, EveryUserTakesEachKeywordAlike) {
  for (const soundconfig::SoundCard& card : soundconfig::kSoundCards) {
    std::string upper(card.keyword);
    for (char& c : upper) c = ascii::Upper(c);
    std::string mixed(card.keyword);
    mixed[0] = ascii::Upper(mixed[0]);
    for (const std::string& word : {std::string(card.keyword), upper, mixed}) {
      EXPECT_EQ(SoundcfgChoice(word), card.value) << word;
      EXPECT_EQ(IntroChoice(word), card.value) << word;
      EXPECT_TRUE(BuildTakes(word)) << word;
    }
  }
  // No prefixes, nothing around the word, no other letters folded.
  for (const std::string& word : {"rol", "adlibs", " pc", "", "ROLAND\xC4"}) {
    EXPECT_EQ(SoundcfgChoice(word), std::nullopt) << word;
    EXPECT_EQ(IntroChoice(word), std::nullopt) << word;
    EXPECT_FALSE(BuildTakes(word)) << word;
  }
}

}  // namespace
