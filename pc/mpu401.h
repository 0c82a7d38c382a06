// The Roland MPU-401 at 330h (data) and 331h (status and command), in the
// UART mode that games use: reset (FFh, acknowledged with FEh), UART mode
// (3Fh), and the status bits for "ready to receive" and "data available".
// Its MIDI byte stream is parsed here and played on FluidSynth with a
// General MIDI SoundFont, through a gate that bounds what a tick's messages
// may cost the synthesizer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/midi_gate.h"
#include "pc/midi_parser.h"
#include "pc/pc.h"
#include "pc/sound_hardware.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;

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

// Finds the General MIDI SoundFont: `preferred` (the --soundfont option),
// then the first file of `list` (SDL_SOUNDFONTS: names separated by
// semicolons), then FluidSynth's synth.default-soundfont, then
// /usr/share/sounds/sf2/default-GM.sf2. Empty when none of them exists.
std::string FindSoundFont(const std::string& preferred, std::string_view list = {});
// Whether `path` is a regular file that FluidSynth takes for a SoundFont.
bool IsSoundFont(const std::string& path);

class Mpu401 : public SoundDevice, private MidiReceiver {
 public:
  Mpu401(SoundTimeline& timeline, uint32_t rate, std::string soundfont);
  ~Mpu401() override;

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  bool Sounding() const override { return synth_ != nullptr; }
  uint16_t first_port() const override { return kMpuDataPort; }
  uint16_t last_port() const override { return kMpuStatusPort; }
  bool uart() const { return uart_; }
  const MidiGate& gate() const { return gate_; }

 protected:
  void Generate(int16_t* out, uint32_t frames) override;

 private:
  void Command(uint8_t command);
  void Answer(uint8_t byte);
  // Creates the synthesizer at the first MIDI byte; false when it cannot.
  bool OpenSynth();

  void NoteOff(uint8_t channel, uint8_t key) override;
  void NoteOn(uint8_t channel, uint8_t key, uint8_t velocity) override;
  void KeyPressure(uint8_t channel, uint8_t key, uint8_t value) override;
  void ControlChange(uint8_t channel, uint8_t control, uint8_t value) override;
  void ProgramChange(uint8_t channel, uint8_t program) override;
  void ChannelPressure(uint8_t channel, uint8_t value) override;
  void PitchBend(uint8_t channel, uint16_t value) override;
  void SystemExclusive(std::span<const uint8_t> data) override;

  SoundTimeline& timeline_;
  uint32_t rate_;
  std::string soundfont_;
  MidiGate gate_{*this};
  MidiParser parser_{gate_};
  bool uart_ = false;
  std::array<uint8_t, 16> answers_{};
  uint8_t answer_head_ = 0;
  uint8_t answer_count_ = 0;
  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;
  bool synth_failed_ = false;
};

}  // namespace pc
