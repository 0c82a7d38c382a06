#include "pc/mpu401.h"

#include <algorithm>

namespace pc {

Mpu401::Mpu401(SoundTimeline& timeline, uint32_t rate, MidiSynthFactory synth)
    : timeline_(timeline), rate_(rate), make_synth_(std::move(synth)) {}

Mpu401::~Mpu401() = default;

uint8_t Mpu401::In(uint16_t port) {
  if (port == kMpuStatusPort) {
    // Always ready to receive; bit 7 clear while an answer waits.
    return answer_count_ ? 0x3F : static_cast<uint8_t>(kMpuStatusInputEmpty | 0x3F);
  }
  if (answer_count_ == 0) return 0xFF;
  uint8_t byte = answers_[answer_head_];
  answer_head_ = static_cast<uint8_t>((answer_head_ + 1) % answers_.size());
  --answer_count_;
  return byte;
}

void Mpu401::Out(uint16_t port, uint8_t value) {
  if (port == kMpuStatusPort) {
    Command(value);
    return;
  }
  // In intelligent mode the data port takes command arguments, which we do
  // not emulate; only UART mode passes bytes to the synthesizer.
  if (!uart_) return;
  if (observer_) observer_->Write(timeline_.Now(), kName, kMidiOutRegister, value);
  // Nothing listens: no synthesizer is made or fed.
  if (!timeline_.Listening()) return;
  if (!synth_ && !OpenSynth()) return;
  CatchUp(timeline_.Position(), true);
  gate_.SetTick(timeline_.Now() / kPitClocksPerTick);
  parser_.Feed(value);
}

void Mpu401::Answer(uint8_t byte) {
  if (answer_count_ == answers_.size()) return;
  answers_[(answer_head_ + answer_count_) % answers_.size()] = byte;
  ++answer_count_;
}

void Mpu401::Command(uint8_t command) {
  if (command == kMpuReset) {
    // From UART mode the reset returns to intelligent mode without an
    // acknowledge, as the card does; drivers send it twice for that reason.
    bool was_uart = uart_;
    uart_ = false;
    answer_count_ = 0;
    parser_.Reset();
    if (!was_uart) Answer(kMpuAcknowledge);
    return;
  }
  // UART mode takes no command but the reset.
  if (uart_) return;
  if (command == kMpuUartMode) uart_ = true;
  Answer(kMpuAcknowledge);
}

bool Mpu401::OpenSynth() {
  if (synth_failed_) return false;
  // Once: a card without a synthesizer stays silent for the rest of the run.
  synth_failed_ = true;
  if (make_synth_) synth_ = make_synth_(rate_);
  synth_failed_ = synth_ == nullptr;
  return synth_ != nullptr;
}

void Mpu401::Generate(int16_t* out, uint32_t frames) {
  if (!synth_) {
    std::fill(out, out + 2 * frames, int16_t{0});
    return;
  }
  synth_->Render(out, frames);
}

void Mpu401::NoteOff(uint8_t channel, uint8_t key) { synth_->NoteOff(channel, key); }
void Mpu401::NoteOn(uint8_t channel, uint8_t key, uint8_t velocity) { synth_->NoteOn(channel, key, velocity); }
void Mpu401::KeyPressure(uint8_t channel, uint8_t key, uint8_t value) { synth_->KeyPressure(channel, key, value); }
void Mpu401::ControlChange(uint8_t channel, uint8_t control, uint8_t value) {
  synth_->ControlChange(channel, control, value);
}
void Mpu401::ProgramChange(uint8_t channel, uint8_t program) { synth_->ProgramChange(channel, program); }
void Mpu401::ChannelPressure(uint8_t channel, uint8_t value) { synth_->ChannelPressure(channel, value); }
void Mpu401::PitchBend(uint8_t channel, uint16_t value) { synth_->PitchBend(channel, value); }
void Mpu401::SystemExclusive(std::span<const uint8_t> data) { synth_->SystemExclusive(data); }
void Mpu401::Realtime(uint8_t byte) { synth_->Realtime(byte); }

}  // namespace pc
