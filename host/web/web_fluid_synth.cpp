// FluidSynth in the page: the same interface as the native host's
// (host/fluidsynth/fluid_synth.h), played by FluidSynth compiled for the web
// (npm's js-synthesizer), which the page's synth.js starts before a show
// that plays Roland music (PageStartSynth, from web_session.cpp); the
// messages' kinds are those of page_protocol.json. Its SoundFont is the
// one the visitor picked (a file in the page's file system, --soundfont) or
// the page's own copy of Debian's TimGM6mb.
#include <emscripten.h>

#include <cstdio>
#include <memory>

#include "host/fluidsynth/fluid_synth.h"
#include "host/fluidsynth/soundfont_files.h"
#include "host/web/page_protocol.h"

// clang-format off
EM_JS(int, PageSynthReady, (), { return Module.page.synth ? 1 : 0; });
EM_JS(void, PageSynthMessage, (int kind, int channel, int a, int b), {
  Module.page.synth.message(kind, channel, a, b);
});
EM_JS(void, PageSynthSysex, (const uint8_t* data, int length), {
  Module.page.synth.sysex(HEAPU8.subarray(data, data + length));
});
EM_JS(void, PageSynthRender, (int16_t* out, int frames), {
  HEAP16.set(Module.page.synth.render(frames), out >> 1);
});
// clang-format on

namespace host {
namespace {

// The page's own SoundFont, beside it on its server.
constexpr const char* kPageSoundFont = "TimGM6mb.sf2";

using page::kChannelPressure, page::kControlChange, page::kKeyPressure, page::kNoteOff, page::kNoteOn, page::kPitchBend,
    page::kProgramChange;

class PageFluidSynth : public pc::MidiSynth {
 public:
  void Render(int16_t* out, uint32_t frames) override { PageSynthRender(out, static_cast<int>(frames)); }
  void NoteOff(uint8_t channel, uint8_t key) override { PageSynthMessage(kNoteOff, channel, key, 0); }
  void NoteOn(uint8_t channel, uint8_t key, uint8_t velocity) override {
    PageSynthMessage(kNoteOn, channel, key, velocity);
  }
  void KeyPressure(uint8_t channel, uint8_t key, uint8_t value) override {
    PageSynthMessage(kKeyPressure, channel, key, value);
  }
  void ControlChange(uint8_t channel, uint8_t control, uint8_t value) override {
    PageSynthMessage(kControlChange, channel, control, value);
  }
  void ProgramChange(uint8_t channel, uint8_t program) override {
    PageSynthMessage(kProgramChange, channel, program, 0);
  }
  void ChannelPressure(uint8_t channel, uint8_t value) override {
    PageSynthMessage(kChannelPressure, channel, value, 0);
  }
  void PitchBend(uint8_t channel, uint16_t value) override { PageSynthMessage(kPitchBend, channel, value, 0); }
  void SystemExclusive(std::span<const uint8_t> data) override {
    PageSynthSysex(data.data(), static_cast<int>(data.size()));
  }
};

}  // namespace

std::string FindSoundFont(const std::string& preferred, std::string_view list) {
  if (std::string named = FirstNamedSoundFont(preferred, list); !named.empty()) return named;
  return kPageSoundFont;
}

bool IsSoundFont(const std::string& path) {
  // A SoundFont is a RIFF file of form "sfbk".
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char head[12] = {};
  bool found = std::fread(head, 1, sizeof head, file) == sizeof head && std::string_view(head, 4) == "RIFF" &&
               std::string_view(head + 8, 4) == "sfbk";
  std::fclose(file);
  return found;
}

pc::MidiSynthFactory FluidSynthFactory(std::string, std::string) {
  return [](uint32_t) -> std::unique_ptr<pc::MidiSynth> {
    if (PageSynthReady() == 0) {
      std::fprintf(stderr, "intro: FluidSynth did not start in this page; Roland music is silent\n");
      return nullptr;
    }
    return std::make_unique<PageFluidSynth>();
  };
}

}  // namespace host
