#include "host/sdl/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

// ALSA prints its own lines ("ALSA lib ...") when it finds no card; the
// one line that says the show goes on silent is enough.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void* SilenceAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (alsa == nullptr) return nullptr;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler != nullptr) set_handler(&QuietAlsa);
  return alsa;
}

}  // namespace

SdlAudioOutput::~SdlAudioOutput() {
  Close();
  if (alsa_ != nullptr) dlclose(alsa_);
}

void SdlAudioOutput::Pause(bool paused) {
  if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SdlAudioOutput::Close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioOutput::Open() {
  if (alsa_ == nullptr) alsa_ = SilenceAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "intro: no sound output (%s); the show goes on silent\n", SDL_GetError());
    failed_ = true;
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(pc::kAudioRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = AudioRing::kPullFrames;
  want.callback = &SdlAudioOutput::Pull;
  want.userdata = this;
  // SDL converts to whatever the device takes, so the stream stays as it is.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device_ == 0) {
    std::fprintf(stderr, "intro: no sound output (%s); the show goes on silent\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    failed_ = true;
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudioOutput::Samples(std::span<const int16_t> interleaved) {
  if (failed_) return;
  // The sound cards send silence on every tick; a show without music never
  // makes a sound, and so never opens a device.
  if (device_ == 0 && std::all_of(interleaved.begin(), interleaved.end(), [](int16_t v) { return v == 0; })) return;
  if (device_ == 0 && !Open()) return;
  ring_.Push(interleaved);
}

void SdlAudioOutput::Pull(void* self, uint8_t* stream, int bytes) {
  auto* out = reinterpret_cast<int16_t*>(stream);
  static_cast<SdlAudioOutput*>(self)->ring_.Pull({out, static_cast<size_t>(bytes) / sizeof(int16_t)});
}

}  // namespace host
