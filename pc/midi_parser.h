// Splits a MIDI byte stream, as a sound card's UART receives it, into
// messages: running status, real-time bytes anywhere in the stream, note-on
// with velocity 0 as note-off, and system exclusive messages.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pc {

class MidiReceiver {
 public:
  virtual ~MidiReceiver() = default;
  virtual void NoteOff(uint8_t channel, uint8_t key) = 0;
  virtual void NoteOn(uint8_t channel, uint8_t key, uint8_t velocity) = 0;
  virtual void KeyPressure(uint8_t channel, uint8_t key, uint8_t value) = 0;
  virtual void ControlChange(uint8_t channel, uint8_t control, uint8_t value) = 0;
  virtual void ProgramChange(uint8_t channel, uint8_t program) = 0;
  virtual void ChannelPressure(uint8_t channel, uint8_t value) = 0;
  // `value` 0..16383, 8192 is the centre.
  virtual void PitchBend(uint8_t channel, uint16_t value) = 0;
  // The bytes between F0h and the end of the message, without either.
  virtual void SystemExclusive(std::span<const uint8_t> data) = 0;
  // Timing clock, start, continue, stop, active sensing, reset (F8h..FFh).
  virtual void Realtime(uint8_t) {}
};

class MidiParser {
 public:
  // System exclusive messages longer than this are dropped whole.
  static constexpr size_t kSysexBytes = 512;

  explicit MidiParser(MidiReceiver& receiver) : receiver_(receiver) {}
  void Feed(uint8_t byte);
  void Reset();

 private:
  void EndSysex();
  void Dispatch();

  MidiReceiver& receiver_;
  uint8_t status_ = 0;  // running status; 0 when none
  std::array<uint8_t, 2> data_{};
  uint8_t have_ = 0;
  uint8_t need_ = 0;
  bool in_sysex_ = false;
  bool sysex_overflow_ = false;
  size_t sysex_length_ = 0;
  std::array<uint8_t, kSysexBytes> sysex_{};
};

}  // namespace pc
