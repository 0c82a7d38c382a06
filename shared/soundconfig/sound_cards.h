// The sound cards that SOUND.CON can name: what soundcfg offers for each,
// what intro loads for it and, for a card that plays music, what the build
// makes for it (its driver from drivers/, its tune from the demo game's
// score) and which device of the virtual PC its driver writes to. The build
// reads this table too (cmake/SoundCards.cmake), so a card is its row here,
// its driver's source and, for a new kind of hardware, its device in pc/
// and its tune compiler in tools/tune.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/ascii/ascii.h"

namespace soundconfig {

// The values of SoundDevice.
constexpr uint16_t kNoSound = 0;
constexpr uint16_t kAdLib = 1;
constexpr uint16_t kRoland = 2;
constexpr uint16_t kPcSpeaker = 3;

struct SoundCard {
  uint16_t value;                  // SoundDevice, as SOUND.CON holds it
  std::string_view keyword;        // soundcfg's command-line word, in lower case
  std::string_view hardware;       // what the card is, for soundcfg's help
  std::string_view menu_label;     // its line in soundcfg's menu
  std::string_view menu_echo;      // shown behind the menu's prompt once chosen
  std::string_view driver_image;   // loaded by intro; empty: no music
  std::string_view tune;           // the tune for that driver
  std::string_view device;         // the virtual PC's device it plays on (pc::SoundDevice::name)
  std::string_view driver_source;  // the driver's source in drivers/, assembled into driver_image
  std::string_view tune_compiler;  // intro-data tune's compiler of the tune (--NAME)
};

// In the order in which soundcfg compares its keywords. The menu lists the
// cards by value; a card's menu key is '1' + value. Each row names every
// field, one a line (the build reads them by name).
// clang-format off
inline constexpr std::array kSoundCards = {
    SoundCard{
        .value = kRoland,
        .keyword = "roland",
        .hardware = "Roland sound card",
        .menu_label = "Roland-Soundkarte",
        .menu_echo = "ROLAND\r\n",
        .driver_image = "GRAPHICS\\ROLAND.BIN",
        .tune = "GRAPHICS\\RTUNE6.DAT",
        .device = "mpu401",
        .driver_source = "roland.asm",
        .tune_compiler = "roland",
    },
    SoundCard{
        .value = kAdLib,
        .keyword = "adlib",
        .hardware = "AdLib sound card",
        .menu_label = "Adlib-Soundkarte",
        .menu_echo = "ADLIB\r\n",
        .driver_image = "GRAPHICS\\ADLIB.BIN",
        .tune = "GRAPHICS\\ATUNE6.DAT",
        .device = "opl2",
        .driver_source = "adlib.asm",
        .tune_compiler = "adlib",
    },
    SoundCard{
        .value = kPcSpeaker,
        .keyword = "pc",
        .hardware = "PC speaker",
        .menu_label = "PC-Soundkarte",
        .menu_echo = "PC\r\n",
        .driver_image = "",
        .tune = "",
        .device = "",
        .driver_source = "",
        .tune_compiler = "",
    },
    SoundCard{
        .value = kNoSound,
        .keyword = "nosound",
        .hardware = "no sound",
        .menu_label = "Keine Soundeffekte",
        .menu_echo = "KEINE SOUNDEFFEKTE\r\n",
        .driver_image = "",
        .tune = "",
        .device = "",
        .driver_source = "",
        .tune_compiler = "",
    },
};
// clang-format on

// The card with this value; null for a value that names none.
constexpr const SoundCard* FindSoundCard(uint16_t value) {
  for (const SoundCard& card : kSoundCards) {
    if (card.value == value) return &card;
  }
  return nullptr;
}

// The card whose keyword `word` is: matched whole, the letters a to z
// standing for A to Z as well, the first match in table order; null for a
// word that names none. soundcfg, intro's --sound and the build's choice of
// the demo game's card all look their keywords up here.
constexpr const SoundCard* FindSoundCardByKeyword(std::string_view word) {
  for (const SoundCard& card : kSoundCards) {
    if (ascii::EqualFolded(word, card.keyword)) return &card;
  }
  return nullptr;
}

// The keywords in table order, for messages: "roland, adlib, pc or nosound".
std::string KeywordChoices();

// The card with this value if intro plays music for it (it has a driver
// image); null for a card without one and for a value that names none.
constexpr const SoundCard* FindMusicCard(uint16_t value) {
  const SoundCard* card = FindSoundCard(value);
  return card != nullptr && !card->driver_image.empty() ? card : nullptr;
}

namespace sound_cards_checks {

// The values are 0 to n - 1, each once, so that the menu keys run 1 to n.
constexpr bool ValuesAreDense() {
  for (size_t value = 0; value < kSoundCards.size(); ++value) {
    size_t count = 0;
    for (const SoundCard& card : kSoundCards) count += card.value == value ? 1 : 0;
    if (count != 1) return false;
  }
  return true;
}
static_assert(ValuesAreDense(), "sound card values must run from 0 without gaps");
static_assert(kSoundCards.size() <= 9, "menu keys are the digits 1 to 9");

// Keywords are whole lower-case words, all different, so that the first match is the only one.
constexpr bool KeywordsAreDistinctLowerCase() {
  for (size_t i = 0; i < kSoundCards.size(); ++i) {
    if (kSoundCards[i].keyword.empty()) return false;
    for (char c : kSoundCards[i].keyword) {
      if (c >= 'A' && c <= 'Z') return false;
    }
    for (size_t j = i + 1; j < kSoundCards.size(); ++j) {
      if (kSoundCards[i].keyword == kSoundCards[j].keyword) return false;
    }
  }
  return true;
}
static_assert(KeywordsAreDistinctLowerCase(), "sound card keywords must be distinct lower-case words");

// A driver always comes with its tune, its source, its device and its
// tune compiler.
constexpr bool DriversHaveTunes() {
  for (const SoundCard& card : kSoundCards) {
    bool music = !card.driver_image.empty();
    if (card.tune.empty() == music || card.device.empty() == music || card.driver_source.empty() == music ||
        card.tune_compiler.empty() == music)
      return false;
  }
  return true;
}
static_assert(DriversHaveTunes(),
              "a sound card with a driver image needs a tune, a device, a driver source and a tune compiler, "
              "and only then");

// Checked on the table's values, not through pointers into it: a sanitizer
// build cannot compare those in a constant expression.
constexpr bool NoSoundPlaysNoMusic() {
  for (const SoundCard& card : kSoundCards) {
    if (card.value == kNoSound && !card.driver_image.empty()) return false;
  }
  return true;
}
static_assert(NoSoundPlaysNoMusic(), "no sound plays no music");

}  // namespace sound_cards_checks

}  // namespace soundconfig
