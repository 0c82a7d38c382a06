/*
 * Meters MIDI messages on their way to a synthesizer. Each message is charged a cost against an
 * allowance that starts afresh when SetTick sees a new tick, and is then passed on whole or
 * dropped and counted. Synthesizer resets, whether system exclusive or the FFh byte, take a second
 * path that also drops a repeat of the last reset if nothing was admitted in between.
 */
#include "pc/midi_gate.h"

#include <algorithm>

namespace pc {
namespace {

constexpr uint8_t kUniversalNonRealtime = 0x7E;
constexpr uint8_t kGeneralMidi = 0x09;
constexpr uint8_t kRoland = 0x41;
constexpr uint8_t kGsModel = 0x42;
constexpr uint8_t kDataSet = 0x12;
constexpr uint8_t kYamaha = 0x43;
constexpr uint8_t kXgModel = 0x4C;
constexpr uint8_t kResetAllControllers = 121;
constexpr uint8_t kSystemReset = 0xFF;

}  // namespace

// Expects the bytes without the F0h and F7h frame, since the exact lengths tested leave no room
// for them.
bool IsSynthesizerReset(std::span<const uint8_t> data) {
  // 7E dev 09 01|02|03: General MIDI System On, Off, GM2 System On.
  if (data.size() == 4 && data[0] == kUniversalNonRealtime && data[2] == kGeneralMidi) {
    return data[3] >= 0x01 && data[3] <= 0x03;
  }
  // 41 dev 42 12 40 00 7F 00|7F sum: the GS reset (mode set).
  if (data.size() == 9 && data[0] == kRoland && data[2] == kGsModel && data[3] == kDataSet) {
    return data[4] == 0x40 && data[5] == 0x00 && data[6] == 0x7F;
  }
  // 43 1n 4C 00 00 7E|7F 00: XG System On, the factory reset.
  if (data.size() == 7 && data[0] == kYamaha && (data[1] & 0xF0) == 0x10 && data[2] == kXgModel) {
    return data[3] == 0x00 && data[4] == 0x00 && (data[5] == 0x7E || data[5] == 0x7F) && data[6] == 0x00;
  }
  return false;
}

void MidiGate::SetTick(uint64_t tick) {
  // Repeating the current tick must not refill the allowance. The remembered reset outlives a tick
  // change.
  if (tick == tick_) return;
  tick_ = tick;
  spent_ = 0;
}

bool MidiGate::Admit(uint32_t cost) {
  // Landing exactly on the allowance passes. A refusal charges nothing, so with 5 left a cost of 6
  // is dropped but a later 5 fits.
  if (spent_ + cost > kTickAllowance) {
    ++dropped_;
    return false;
  }
  spent_ += cost;
  // Whatever gets through may change the synthesizer's state, so the next reset is no longer a
  // repeat.
  last_reset_length_ = 0;
  return true;
}

bool MidiGate::AdmitReset(std::span<const uint8_t> message) {
  bool repeated =
      last_reset_length_ == message.size() && std::equal(message.begin(), message.end(), last_reset_.begin());
  if (repeated) {
    ++dropped_;
    return false;
  }
  if (!Admit(kResetCost)) return false;
  // Must follow Admit, which has just zeroed this length.
  last_reset_length_ = std::min(message.size(), last_reset_.size());
  std::copy_n(message.begin(), last_reset_length_, last_reset_.begin());
  return true;
}

void MidiGate::NoteOff(uint8_t channel, uint8_t key) {
  if (Admit(kKeyCost)) synth_.NoteOff(channel, key);
}

void MidiGate::NoteOn(uint8_t channel, uint8_t key, uint8_t velocity) {
  if (Admit(kNoteOnCost)) synth_.NoteOn(channel, key, velocity);
}

void MidiGate::KeyPressure(uint8_t channel, uint8_t key, uint8_t value) {
  if (Admit(kKeyCost)) synth_.KeyPressure(channel, key, value);
}

void MidiGate::ControlChange(uint8_t channel, uint8_t control, uint8_t value) {
  if (Admit(control == kResetAllControllers ? kControllerResetCost : kChannelCost)) {
    synth_.ControlChange(channel, control, value);
  }
}

void MidiGate::ProgramChange(uint8_t channel, uint8_t program) {
  if (Admit(kKeyCost)) synth_.ProgramChange(channel, program);
}

void MidiGate::ChannelPressure(uint8_t channel, uint8_t value) {
  if (Admit(kChannelCost)) synth_.ChannelPressure(channel, value);
}

void MidiGate::PitchBend(uint8_t channel, uint16_t value) {
  if (Admit(kChannelCost)) synth_.PitchBend(channel, value);
}

void MidiGate::SystemExclusive(std::span<const uint8_t> data) {
  // The division rounds down; the added 1 keeps short messages from being free.
  bool admitted =
      IsSynthesizerReset(data) ? AdmitReset(data) : Admit(1 + static_cast<uint32_t>(data.size() / kSysexBytesPerCost));
  if (admitted) synth_.SystemExclusive(data);
}

void MidiGate::Realtime(uint8_t byte) {
  uint8_t message[] = {byte};
  if (byte == kSystemReset ? AdmitReset(message) : Admit(kKeyCost)) synth_.Realtime(byte);
}

}  // namespace pc
