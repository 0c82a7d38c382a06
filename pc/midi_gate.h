// Bounds what one tick's MIDI messages may ask of the synthesizer that
// plays them, whichever it is: between the MIDI parser and the synthesizer,
// each message is charged what it asks for, a tick's messages may cost
// kTickAllowance in all, and those beyond it in the same tick are dropped.
// A reset that repeats the one just passed, with nothing between, would
// change nothing: it is dropped and costs nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pc/midi_parser.h"

namespace pc {

class MidiGate : public MidiReceiver {
 public:
  // What a message costs: one for a message that touches a key or a
  // setting, more for one that updates every sounding voice of a channel
  // or starts a voice, and most for a reset of the whole synthesizer
  // (about a hundred times a key's cost in FluidSynth).
  static constexpr uint32_t kKeyCost = 1;              // note-off, key pressure, program change
  static constexpr uint32_t kChannelCost = 2;          // a controller, channel pressure, pitch bend
  static constexpr uint32_t kNoteOnCost = 4;           // a voice starts, or steals another
  static constexpr uint32_t kControllerResetCost = 8;  // controller 121: every controller of a channel
  static constexpr uint32_t kResetCost = 32;           // GM, GM2, GS and XG resets, and the real-time reset
  // A system exclusive message other than a reset: one and one per 32 bytes.
  static constexpr uint32_t kSysexBytesPerCost = 32;
  // About 2 to 3 ms of FluidSynth's time in the dearest mix, a twentieth of a
  // tick; a tune that plays a few dozen messages a tick needs a tenth of it.
  static constexpr uint32_t kTickAllowance = 2048;

  explicit MidiGate(MidiReceiver& synth) : synth_(synth) {}

  // The messages that follow belong to tick `tick` of the PC's timer; a new
  // tick starts with the whole allowance.
  void SetTick(uint64_t tick);
  // Messages dropped since power-on, beyond the allowance or as repeated resets.
  uint64_t dropped() const { return dropped_; }

  void NoteOff(uint8_t channel, uint8_t key) override;
  void NoteOn(uint8_t channel, uint8_t key, uint8_t velocity) override;
  void KeyPressure(uint8_t channel, uint8_t key, uint8_t value) override;
  void ControlChange(uint8_t channel, uint8_t control, uint8_t value) override;
  void ProgramChange(uint8_t channel, uint8_t program) override;
  void ChannelPressure(uint8_t channel, uint8_t value) override;
  void PitchBend(uint8_t channel, uint16_t value) override;
  void SystemExclusive(std::span<const uint8_t> data) override;
  void Realtime(uint8_t byte) override;

 private:
  // Whether a message of `cost` fits what is left of the tick's allowance;
  // one that fits is charged, and a reset passed before it no longer
  // stands alone.
  bool Admit(uint32_t cost);
  // A reset: passed unless it repeats the reset just passed.
  bool AdmitReset(std::span<const uint8_t> message);

  MidiReceiver& synth_;
  uint64_t tick_ = 0;
  uint32_t spent_ = 0;
  uint64_t dropped_ = 0;
  // The last message passed, when it was a reset.
  std::array<uint8_t, 16> last_reset_{};
  size_t last_reset_length_ = 0;
};

// Whether a system exclusive message (without F0h and F7h) resets the whole
// synthesizer: GM System On or Off, GM2 System On, the GS reset or mode
// set, the XG System On or factory reset.
bool IsSynthesizerReset(std::span<const uint8_t> data);

}  // namespace pc
