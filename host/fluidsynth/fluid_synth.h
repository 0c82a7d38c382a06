// General MIDI through FluidSynth with a SoundFont: the MIDI synthesizer of
// the PC's MPU-401 for the native hosts. The library is loaded the first
// time a synthesizer or a SoundFont check needs it, so that a show that
// plays no Roland music never loads it (nor what it pulls in: an audio
// server's client, JACK, libsndfile).
#pragma once

#include <string>
#include <string_view>

#include "pc/midi_synth.h"

namespace host {

// Finds the General MIDI SoundFont: `preferred` (the --soundfont option),
// then the first file of `list` (SDL_SOUNDFONTS: names separated by
// semicolons), then FluidSynth's synth.default-soundfont, then
// /usr/share/sounds/sf2/default-GM.sf2. Empty when none of them exists.
std::string FindSoundFont(const std::string& preferred, std::string_view list = {});
// Whether `path` is a regular file that FluidSynth loads as a SoundFont:
// loaded whole, as the show's synthesizer loads it, with FluidSynth's own
// complaints kept off standard error.
bool IsSoundFont(const std::string& path);

// Makes FluidSynth synthesizers with the SoundFont that FindSoundFont finds
// for `preferred` and `list` when the first one is made. Without a
// SoundFont, or without the library, it says so in one line and makes none.
pc::MidiSynthFactory FluidSynthFactory(std::string preferred = {}, std::string list = {});

}  // namespace host
