#include "host/fluidsynth/fluid_synth.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "host/fluidsynth/fluid_library.h"
#include "host/fluidsynth/soundfont_files.h"
#include "pc/audio_sink.h"
#include "shared/printable/printable.h"

namespace host {
namespace {

constexpr const char* kFallbackSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
// GS resets name device 10h; FluidSynth honours them only with this id.
constexpr int kSysexDeviceId = 16;
// The synthesizer's output level: General MIDI songs sit well below full scale.
constexpr double kSynthGain = 0.6;

// The synthesizer of one MPU-401, with its settings and the library it came from.
class FluidSynth : public pc::MidiSynth {
 public:
  // Takes over `settings` and `synth`, which must not be null; the destructor deletes both.
  FluidSynth(std::shared_ptr<const FluidLibrary> library, fluid_settings_t* settings, fluid_synth_t* synth)
      : fluid_(std::move(library)), settings_(settings), synth_(synth) {}
  ~FluidSynth() override {
    // The synthesizer depends on its settings until it is deleted, so it goes first. `fluid_` is
    // released only after this body, which still calls through it.
    fluid_->delete_fluid_synth(synth_);
    fluid_->delete_fluid_settings(settings_);
  }
  FluidSynth(const FluidSynth&) = delete;
  FluidSynth& operator=(const FluidSynth&) = delete;

  void Render(int16_t* out, uint32_t frames) override {
    // Both channels go into one buffer: left from index 0, right from index 1, each in steps of 2.
    // Frame 3 lands in out[6] and out[7], so `out` needs room for 2 × frames samples.
    fluid_->fluid_synth_write_s16(synth_, static_cast<int>(frames), out, 0, 2, out, 1, 2);
  }
  void NoteOff(uint8_t channel, uint8_t key) override { fluid_->fluid_synth_noteoff(synth_, channel, key); }
  void NoteOn(uint8_t channel, uint8_t key, uint8_t velocity) override {
    fluid_->fluid_synth_noteon(synth_, channel, key, velocity);
  }
  void KeyPressure(uint8_t channel, uint8_t key, uint8_t value) override {
    fluid_->fluid_synth_key_pressure(synth_, channel, key, value);
  }
  void ControlChange(uint8_t channel, uint8_t control, uint8_t value) override {
    fluid_->fluid_synth_cc(synth_, channel, control, value);
  }
  void ProgramChange(uint8_t channel, uint8_t program) override {
    fluid_->fluid_synth_program_change(synth_, channel, program);
  }
  void ChannelPressure(uint8_t channel, uint8_t value) override {
    fluid_->fluid_synth_channel_pressure(synth_, channel, value);
  }
  void PitchBend(uint8_t channel, uint16_t value) override { fluid_->fluid_synth_pitch_bend(synth_, channel, value); }
  void SystemExclusive(std::span<const uint8_t> data) override {
    // No reply buffer is passed, so an answer to the message is dropped.
    fluid_->fluid_synth_sysex(synth_, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()),
                              nullptr, nullptr, nullptr, 0);
  }

 private:
  std::shared_ptr<const FluidLibrary> fluid_;
  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
};

// Standard error goes to /dev/null while the libraries load a SoundFont:
// of a file they cannot load FluidSynth, and libinstpatch through GLib, say
// what they make of it in lines of their own, and the program says it in one.
class QuietStandardError {
 public:
  QuietStandardError() {
    int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0) return;
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (saved_ >= 0 && dup2(sink, STDERR_FILENO) < 0) {
      close(saved_);
      saved_ = -1;
    }
    close(sink);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// A synthesizer with its settings and `soundfont` loaded, as the show plays
// it; null when FluidSynth cannot make one or does not take the SoundFont.
std::unique_ptr<FluidSynth> LoadSynth(const std::shared_ptr<const FluidLibrary>& fluid, const std::string& soundfont,
                                      uint32_t rate) {
  // FluidSynth reports its notes on standard error; keep only its errors.
  fluid->fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid->fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid->fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  fluid_settings_t* settings = fluid->new_fluid_settings();
  if (settings == nullptr) return nullptr;
  fluid->fluid_settings_setnum(settings, "synth.sample-rate", rate);
  fluid->fluid_settings_setnum(settings, "synth.gain", kSynthGain);
  fluid->fluid_settings_setint(settings, "synth.device-id", kSysexDeviceId);
  fluid->fluid_settings_setint(settings, "synth.threadsafe-api", 0);
  fluid_synth_t* synth = fluid->new_fluid_synth(settings);
  if (synth == nullptr) {
    fluid->delete_fluid_settings(settings);
    return nullptr;
  }
  auto made = std::make_unique<FluidSynth>(fluid, settings, synth);
  int loaded = FLUID_FAILED;
  {
    QuietStandardError quiet;
    loaded = fluid->fluid_synth_sfload(synth, soundfont.c_str(), 1);
  }
  if (loaded == FLUID_FAILED) return nullptr;
  return made;
}

std::unique_ptr<pc::MidiSynth> MakeFluidSynth(const std::shared_ptr<const FluidLibrary>& fluid,
                                              const std::string& soundfont, uint32_t rate) {
  std::unique_ptr<FluidSynth> synth = LoadSynth(fluid, soundfont, rate);
  if (!synth) {
    std::fprintf(stderr, "intro: cannot load SoundFont '%s'; Roland music is silent\n",
                 printable::Escape(soundfont).c_str());
  }
  return synth;
}

}  // namespace

std::string FindSoundFont(const std::string& preferred, std::string_view list) {
  // A file the user named wins without the library being loaded. Only its existence is checked
  // here; whether it is a SoundFont shows when it is loaded.
  if (std::string named = FirstNamedSoundFont(preferred, list); !named.empty()) return named;
  std::string ignored;
  if (std::shared_ptr<const FluidLibrary> fluid = OpenFluidLibrary(ignored)) {
    fluid_settings_t* settings = fluid->new_fluid_settings();
    std::string found;
    char* setting = nullptr;
    if (settings && fluid->fluid_settings_dupstr(settings, "synth.default-soundfont", &setting) == FLUID_OK &&
        setting) {
      if (IsRegularFile(setting)) found = setting;
      // FluidSynth allocated this string, so its own fluid_free releases it, after `found` has
      // taken a copy.
      fluid->fluid_free(setting);
    }
    if (settings) fluid->delete_fluid_settings(settings);
    if (!found.empty()) return found;
  }
  if (IsRegularFile(kFallbackSoundFont)) return kFallbackSoundFont;
  return {};
}

bool IsSoundFont(const std::string& path) {
  if (!IsRegularFile(path)) return false;
  std::string ignored;
  std::shared_ptr<const FluidLibrary> fluid = OpenFluidLibrary(ignored);
  // Loaded whole, as the show would load it: a file that only starts like a
  // SoundFont (cut short, its presets damaged) is found out here.
  return fluid && LoadSynth(fluid, path, pc::kAudioRate) != nullptr;
}

pc::MidiSynthFactory FluidSynthFactory(std::string preferred, std::string list) {
  return [preferred = std::move(preferred), list = std::move(list)](uint32_t rate) -> std::unique_ptr<pc::MidiSynth> {
    // The search runs at each call, not when the factory is made, so it sees the files as they are
    // at that moment.
    std::string soundfont = FindSoundFont(preferred, list);
    if (soundfont.empty()) {
      std::fprintf(stderr,
                   "intro: no General MIDI SoundFont found (try --soundfont FILE.sf2); Roland music is silent\n");
      return nullptr;
    }
    std::string error;
    std::shared_ptr<const FluidLibrary> fluid = OpenFluidLibrary(error);
    if (!fluid) {
      std::fprintf(stderr, "intro: %s; Roland music is silent\n", error.c_str());
      return nullptr;
    }
    return MakeFluidSynth(fluid, soundfont, rate);
  };
}

}  // namespace host
