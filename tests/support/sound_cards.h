// The music cards of the sound card table, for tests that run once per
// card: a card added to the table is tested without a test naming it.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "shared/soundconfig/sound_cards.h"

namespace testing_support {

// The cards that play music (they have a driver image), in table order.
inline std::vector<soundconfig::SoundCard> MusicCards() {
  std::vector<soundconfig::SoundCard> cards;
  for (const soundconfig::SoundCard& card : soundconfig::kSoundCards) {
    if (!card.driver_image.empty()) cards.push_back(card);
  }
  return cards;
}

// "GRAPHICS\ADLIB.BIN" as a path below a game directory: "GRAPHICS/ADLIB.BIN".
inline std::string HostPath(std::string_view dos_name) {
  std::string path(dos_name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The file's name without its folder: "ADLIB.BIN".
inline std::string BaseName(std::string_view dos_name) {
  return std::string(dos_name.substr(dos_name.find_last_of('\\') + 1));
}

}  // namespace testing_support

namespace soundconfig {
// A card's name in a test's name and its messages: its keyword.
inline void PrintTo(const SoundCard& card, std::ostream* out) { *out << card.keyword; }
}  // namespace soundconfig
