#include "pc/mpu401.h"

#include <fluidsynth.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace pc {
namespace {

constexpr const char* kFallbackSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
// GS resets name device 10h; FluidSynth honours them only with this id.
constexpr int kSysexDeviceId = 16;
// The synthesizer's output level: General MIDI songs sit well below full scale.
constexpr double kSynthGain = 0.6;

bool IsFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::string FindSoundFont(const std::string& preferred, std::string_view list) {
  if (IsFile(preferred)) return preferred;
  // SDL's mixer takes a list separated by semicolons; the first file found wins.
  while (!list.empty()) {
    size_t end = list.find(';');
    std::string candidate(list.substr(0, end));
    if (IsFile(candidate)) return candidate;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  fluid_settings_t* settings = new_fluid_settings();
  std::string found;
  char* setting = nullptr;
  if (settings && fluid_settings_dupstr(settings, "synth.default-soundfont", &setting) == FLUID_OK && setting) {
    if (IsFile(setting)) found = setting;
    fluid_free(setting);
  }
  if (settings) delete_fluid_settings(settings);
  if (!found.empty()) return found;
  if (IsFile(kFallbackSoundFont)) return kFallbackSoundFont;
  return {};
}

bool IsSoundFont(const std::string& path) {
  if (!IsFile(path)) return false;
  // The answer is ours to report; FluidSynth's own complaint is held back.
  fluid_log_function_t previous = fluid_set_log_function(FLUID_ERR, nullptr, nullptr);
  bool found = fluid_is_soundfont(path.c_str()) != 0;
  fluid_set_log_function(FLUID_ERR, previous, nullptr);
  return found;
}

Mpu401::Mpu401(SoundTimeline& timeline, uint32_t rate, std::string soundfont)
    : timeline_(timeline), rate_(rate), soundfont_(std::move(soundfont)) {}

Mpu401::~Mpu401() {
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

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
  if (observer_) observer_->MidiByte(timeline_.Now(), value);
  if (!synth_ && !OpenSynth()) return;
  CatchUp(timeline_.Position(), timeline_.Listening());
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
  synth_failed_ = true;
  if (soundfont_.empty()) {
    std::fprintf(stderr,
                 "intro: no General MIDI SoundFont found (try --soundfont FILE.sf2); Roland music is silent\n");
    return false;
  }
  // FluidSynth reports its notes on standard error; keep only its errors.
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  settings_ = new_fluid_settings();
  if (!settings_) return false;
  fluid_settings_setnum(settings_, "synth.sample-rate", rate_);
  fluid_settings_setnum(settings_, "synth.gain", kSynthGain);
  fluid_settings_setint(settings_, "synth.device-id", kSysexDeviceId);
  fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
  synth_ = new_fluid_synth(settings_);
  if (!synth_) return false;
  if (fluid_synth_sfload(synth_, soundfont_.c_str(), 1) == FLUID_FAILED) {
    std::fprintf(stderr, "intro: cannot load SoundFont '%s'; Roland music is silent\n", soundfont_.c_str());
    delete_fluid_synth(synth_);
    synth_ = nullptr;
    return false;
  }
  synth_failed_ = false;
  return true;
}

void Mpu401::Generate(int16_t* out, uint32_t frames) {
  if (!synth_) {
    std::fill(out, out + 2 * frames, int16_t{0});
    return;
  }
  fluid_synth_write_s16(synth_, static_cast<int>(frames), out, 0, 2, out, 1, 2);
}

void Mpu401::NoteOff(uint8_t channel, uint8_t key) { fluid_synth_noteoff(synth_, channel, key); }
void Mpu401::NoteOn(uint8_t channel, uint8_t key, uint8_t velocity) {
  fluid_synth_noteon(synth_, channel, key, velocity);
}
void Mpu401::KeyPressure(uint8_t channel, uint8_t key, uint8_t value) {
  fluid_synth_key_pressure(synth_, channel, key, value);
}
void Mpu401::ControlChange(uint8_t channel, uint8_t control, uint8_t value) {
  fluid_synth_cc(synth_, channel, control, value);
}
void Mpu401::ProgramChange(uint8_t channel, uint8_t program) { fluid_synth_program_change(synth_, channel, program); }
void Mpu401::ChannelPressure(uint8_t channel, uint8_t value) {
  fluid_synth_channel_pressure(synth_, channel, value);
}
void Mpu401::PitchBend(uint8_t channel, uint16_t value) { fluid_synth_pitch_bend(synth_, channel, value); }
void Mpu401::SystemExclusive(std::span<const uint8_t> data) {
  fluid_synth_sysex(synth_, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), nullptr,
                    nullptr, nullptr, 0);
}

}  // namespace pc
