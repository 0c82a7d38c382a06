// The build's check of INTRO_DEMO_SOUND: a keyword of the sound card table,
// looked up as soundcfg looks it up, or the build stops with the choices.
#include <cstdio>

#include "shared/soundconfig/sound_cards.h"

int main(int argc, char** argv) {
  const char* choice = argc > 1 ? argv[1] : "";
  if (soundconfig::FindSoundCardByKeyword(choice) != nullptr) return 0;
  std::fprintf(stderr, "INTRO_DEMO_SOUND must be %s, not '%s'\n", soundconfig::KeywordChoices().c_str(), choice);
  return 1;
}
