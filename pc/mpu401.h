// The Roland MPU-401 at 330h (data) and 331h (status and command), in the
// UART mode that games use: reset (FFh, acknowledged with FEh), UART mode
// (3Fh), and the status bits for "ready to receive" and "data available".
// Its MIDI byte stream is parsed here and handed, message by message at its
// time, to the host's MIDI synthesizer, through a gate that bounds what a
// tick's messages may cost it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pc/midi_gate.h"
#include "pc/midi_parser.h"
#include "pc/midi_synth.h"
#include "pc/pc.h"
#include "pc/sound_hardware.h"

namespace pc {

constexpr uint16_t kMpuDataPort = 0x330;
constexpr uint16_t kMpuStatusPort = 0x331;
constexpr uint8_t kMpuReset = 0xFF;
constexpr uint8_t kMpuUartMode = 0x3F;
constexpr uint8_t kMpuAcknowledge = 0xFE;
// Status bits, active low: bit 6 clear = ready to receive a byte,
// bit 7 clear = a byte waits at the data port.
constexpr uint8_t kMpuStatusOutputBusy = 0x40;
constexpr uint8_t kMpuStatusInputEmpty = 0x80;

class Mpu401 : public SoundDevice, private MidiReceiver {
 public:
  static constexpr std::string_view kName = "mpu401";
  // The register its MIDI bytes are written to, for the write observer.
  static constexpr uint8_t kMidiOutRegister = 0;
  static constexpr std::array<PortRange, 1> kPorts = {{{kMpuDataPort, kMpuStatusPort}}};

  Mpu401(SoundTimeline& timeline, uint32_t rate, MidiSynthFactory synth);
  ~Mpu401() override;

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  bool Sounding() const override { return synth_ != nullptr; }
  std::span<const PortRange> ports() const override { return kPorts; }
  std::string_view name() const override { return kName; }
  bool uart() const { return uart_; }
  const MidiGate& gate() const { return gate_; }

 protected:
  void Generate(int16_t* out, uint32_t frames) override;

 private:
  void Command(uint8_t command);
  void Answer(uint8_t byte);
  // Makes the synthesizer at the first MIDI byte; false when there is none.
  bool OpenSynth();

  void NoteOff(uint8_t channel, uint8_t key) override;
  void NoteOn(uint8_t channel, uint8_t key, uint8_t velocity) override;
  void KeyPressure(uint8_t channel, uint8_t key, uint8_t value) override;
  void ControlChange(uint8_t channel, uint8_t control, uint8_t value) override;
  void ProgramChange(uint8_t channel, uint8_t program) override;
  void ChannelPressure(uint8_t channel, uint8_t value) override;
  void PitchBend(uint8_t channel, uint16_t value) override;
  void SystemExclusive(std::span<const uint8_t> data) override;
  void Realtime(uint8_t byte) override;

  SoundTimeline& timeline_;
  uint32_t rate_;
  MidiSynthFactory make_synth_;
  MidiGate gate_{*this};
  MidiParser parser_{gate_};
  bool uart_ = false;
  std::array<uint8_t, 16> answers_{};
  uint8_t answer_head_ = 0;
  uint8_t answer_count_ = 0;
  std::unique_ptr<MidiSynth> synth_;
  bool synth_failed_ = false;
};

}  // namespace pc
