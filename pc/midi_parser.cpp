#include "pc/midi_parser.h"

namespace pc {
namespace {

constexpr uint8_t kSysexStart = 0xF0;
constexpr uint8_t kSysexEnd = 0xF7;
constexpr uint8_t kFirstRealtime = 0xF8;

// Data bytes that follow a status byte.
uint8_t DataBytes(uint8_t status) {
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    case 0xF0:
      // Song position takes two bytes; time code quarter frame and song
      // select take one; tune request none.
      if (status == 0xF2) return 2;
      if (status == 0xF1 || status == 0xF3) return 1;
      return 0;
    default: return 2;
  }
}

}  // namespace

void MidiParser::Reset() {
  status_ = 0;
  have_ = need_ = 0;
  in_sysex_ = sysex_overflow_ = false;
  sysex_length_ = 0;
}

void MidiParser::EndSysex() {
  if (!sysex_overflow_) receiver_.SystemExclusive(std::span<const uint8_t>(sysex_.data(), sysex_length_));
  in_sysex_ = false;
  sysex_overflow_ = false;
  sysex_length_ = 0;
}

void MidiParser::Feed(uint8_t byte) {
  // Real-time bytes may come between any two bytes and change nothing else.
  if (byte >= kFirstRealtime) {
    receiver_.Realtime(byte);
    return;
  }
  if (byte & 0x80) {
    // Any status byte ends a system exclusive message.
    if (in_sysex_) EndSysex();
    if (byte == kSysexEnd) return;
    if (byte == kSysexStart) {
      in_sysex_ = true;
      status_ = 0;
      return;
    }
    status_ = byte;
    have_ = 0;
    need_ = DataBytes(byte);
    if (need_ == 0) {
      // Tune request and the undefined system common bytes carry nothing.
      status_ = 0;
    }
    return;
  }
  if (in_sysex_) {
    if (sysex_length_ < sysex_.size()) {
      sysex_[sysex_length_++] = byte;
    } else {
      sysex_overflow_ = true;
    }
    return;
  }
  // A data byte without a status to belong to is dropped.
  if (status_ == 0) return;
  data_[have_++] = byte;
  if (have_ < need_) return;
  have_ = 0;
  Dispatch();
  // System common messages leave no running status behind.
  if (status_ >= 0xF0) status_ = 0;
}

void MidiParser::Dispatch() {
  uint8_t channel = status_ & 0x0F;
  switch (status_ & 0xF0) {
    case 0x80: receiver_.NoteOff(channel, data_[0]); break;
    case 0x90:
      if (data_[1] == 0) {
        receiver_.NoteOff(channel, data_[0]);
      } else {
        receiver_.NoteOn(channel, data_[0], data_[1]);
      }
      break;
    case 0xA0: receiver_.KeyPressure(channel, data_[0], data_[1]); break;
    case 0xB0: receiver_.ControlChange(channel, data_[0], data_[1]); break;
    case 0xC0: receiver_.ProgramChange(channel, data_[0]); break;
    case 0xD0: receiver_.ChannelPressure(channel, data_[0]); break;
    case 0xE0: receiver_.PitchBend(channel, static_cast<uint16_t>(data_[0] | (data_[1] << 7))); break;
    default: break;  // system common: nothing for a synthesizer
  }
}

}  // namespace pc
