// The tune format of our two drivers: the header, the event stream's
// control bytes, the AdLib and Roland events, and the chip registers and
// MIDI messages a tune names. The tune tool writes tunes with these
// constants; the drivers read them through the driver_layout.inc that the
// build writes from this header.
#pragma once

#include <cstdint>

namespace drivers {

// The header, in offsets from the tune's first byte.
constexpr uint16_t kTuneStartWord = 0;  // offset of the first event
constexpr uint16_t kTuneLoopWord = 2;   // where the stream goes on after kStreamEnd
constexpr uint16_t kTuneHeaderBytes = 4;
// An AdLib tune's patch n lies at kTuneHeaderBytes + kPatchBytes × n.
constexpr uint16_t kPatchBytes = 11;

// The control bytes both formats share.
constexpr uint8_t kStreamEnd = 0x00;          // go on at the loop offset
constexpr uint8_t kStreamLongestWait = 0x7F;  // 01h..7Fh: wait that many ticks
constexpr uint8_t kStreamCall = 0xF0;         // lo hi: call the section at that tune offset
constexpr uint8_t kStreamReturn = 0xF1;       // back behind the last call

// AdLib events: the kind in the high nibble, the voice in the low one.
constexpr uint8_t kEventKindMask = 0xF0;
constexpr uint8_t kEventVoiceMask = 0x0F;
constexpr uint8_t kAdlibKeyOff = 0x80;
constexpr uint8_t kAdlibKeyOn = 0x90;     // lo hi: F-number and block
constexpr uint8_t kAdlibLevel = 0xA0;     // level: the carrier's level register
constexpr uint8_t kAdlibPatch = 0xC0;     // n: patch n of the header
constexpr uint8_t kAdlibRhythm = 0xD0;    // bits: strike these drums
constexpr uint8_t kAdlibRegister = 0xE0;  // register value: any chip register

// Roland events: MIDI channel messages as they stand, and raw bytes.
constexpr uint8_t kRolandRaw = 0xF2;  // n, then n bytes sent unchanged

// The OPL2 registers: per operator (plus the operator's number), per voice
// (plus the voice) and the rhythm section.
constexpr uint8_t kOplWaveformSelect = 0x01;
constexpr uint8_t kOplWaveformSelectOn = 0x20;
constexpr uint8_t kOplCharacter = 0x20;
constexpr uint8_t kOplLevel = 0x40;
constexpr uint8_t kOplAttackDecay = 0x60;
constexpr uint8_t kOplSustainRelease = 0x80;
constexpr uint8_t kOplFNumber = 0xA0;
constexpr uint8_t kOplKeyBlock = 0xB0;
constexpr uint8_t kOplKeyOnBit = 0x20;
constexpr uint8_t kOplRhythm = 0xBD;
constexpr uint8_t kOplRhythmOn = 0x20;
constexpr uint8_t kOplFeedback = 0xC0;
constexpr uint8_t kOplWaveform = 0xE0;
constexpr uint8_t kOplRegisterEnd = 0xF6;  // one past the last register

// MIDI status bytes, the channel in the low nibble.
constexpr uint8_t kMidiNoteOff = 0x80;
constexpr uint8_t kMidiNoteOn = 0x90;
constexpr uint8_t kMidiController = 0xB0;
constexpr uint8_t kMidiProgram = 0xC0;
constexpr uint8_t kMidiExclusive = 0xF0;  // the first status that is no channel message
constexpr uint8_t kMidiExclusiveEnd = 0xF7;

static_assert(kStreamLongestWait < kMidiNoteOff, "every status and event byte is above the waits");
static_assert(kStreamCall >= kMidiExclusive && kStreamReturn >= kMidiExclusive && kRolandRaw >= kMidiExclusive,
              "the stream's own bytes are no MIDI channel message");

}  // namespace drivers
