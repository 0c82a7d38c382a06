// The build's check of INTRO_DEMO_SOUND: a keyword of the sound card table,
// exactly as soundcfg takes it, or the build stops with the choices.
#include <cstdio>
#include <string>

#include "shared/soundconfig/sound_cards.h"

int main(int argc, char** argv) {
  std::string choice = argc > 1 ? argv[1] : "";
  std::string choices;
  for (const soundconfig::SoundCard& card : soundconfig::kSoundCards) {
    if (card.keyword == choice) return 0;
    choices += (choices.empty() ? "" : ", ") + std::string(card.keyword);
  }
  std::fprintf(stderr, "INTRO_DEMO_SOUND must be one of %s, not '%s'\n", choices.c_str(), choice.c_str());
  return 1;
}
