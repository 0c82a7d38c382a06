// What plays the MIDI messages that the MPU-401 receives: a General MIDI
// synthesizer on the host's side (FluidSynth natively, FluidSynth compiled
// for the web in a page). The card hands it each message at its place in
// the tick and then asks it for the samples up to the next one; it never
// knows which synthesizer plays.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pc/midi_parser.h"

namespace pc {

class MidiSynth : public MidiReceiver {
 public:
  // The next `frames` stereo frames, interleaved, at `out`.
  virtual void Render(int16_t* out, uint32_t frames) = 0;
};

// Makes the synthesizer at a sample rate, when the card first plays; null
// when none can play (it has said why in one line), and the card is silent.
using MidiSynthFactory = std::function<std::unique_ptr<MidiSynth>(uint32_t rate)>;

}  // namespace pc
