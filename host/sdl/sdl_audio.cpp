#include "host/sdl/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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
  want.samples = kPullFrames;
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

size_t SdlAudioOutput::Queued() const {
  return static_cast<size_t>(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
}

void SdlAudioOutput::Push(std::span<const int16_t> interleaved) {
  uint64_t at = written_.load(std::memory_order_relaxed);
  size_t frames = interleaved.size() / 2;
  for (size_t i = 0; i < frames; ++i) {
    size_t slot = static_cast<size_t>((at + i) % kRingFrames) * 2;
    ring_[slot] = interleaved[2 * i];
    ring_[slot + 1] = interleaved[2 * i + 1];
  }
  written_.store(at + frames, std::memory_order_release);
}

void SdlAudioOutput::Samples(std::span<const int16_t> interleaved) {
  if (failed_) return;
  // The sound cards send silence on every tick; a show without music never
  // makes a sound, and so never opens a device.
  if (device_ == 0 && std::all_of(interleaved.begin(), interleaved.end(), [](int16_t v) { return v == 0; })) return;
  if (device_ == 0 && !Open()) return;
  if (!playing_.load(std::memory_order_acquire)) {
    // A short lead of silence first, so that the device never waits for a tick.
    static constexpr std::array<int16_t, 2 * kLeadFrames> kSilence{};
    Push(kSilence);
    playing_.store(true, std::memory_order_release);
  }
  size_t room = kHighFrames > Queued() ? kHighFrames - Queued() : 0;
  size_t frames = std::min(room, interleaved.size() / 2);
  // The device's clock runs a little fast or slow against ours: when the
  // queue has run a tick ahead, the excess of this tick is dropped.
  dropped_ += interleaved.size() / 2 - frames;
  Push(interleaved.first(frames * 2));
}

void SdlAudioOutput::Pull(void* self_pointer, uint8_t* stream, int bytes) {
  auto& self = *static_cast<SdlAudioOutput*>(self_pointer);
  auto* out = reinterpret_cast<int16_t*>(stream);
  size_t wanted = static_cast<size_t>(bytes) / (2 * sizeof(int16_t));
  uint64_t at = self.read_.load(std::memory_order_relaxed);
  size_t have = static_cast<size_t>(self.written_.load(std::memory_order_acquire) - at);
  size_t frames = std::min(wanted, have);
  for (size_t i = 0; i < frames; ++i) {
    size_t slot = static_cast<size_t>((at + i) % kRingFrames) * 2;
    out[2 * i] = self.ring_[slot];
    out[2 * i + 1] = self.ring_[slot + 1];
  }
  std::memset(out + 2 * frames, 0, (wanted - frames) * 2 * sizeof(int16_t));
  self.read_.store(at + frames, std::memory_order_release);
  if (frames < wanted && self.playing_.load(std::memory_order_acquire)) {
    self.underruns_.fetch_add(1, std::memory_order_relaxed);
    // Start over with a fresh lead when the samples come again.
    self.playing_.store(false, std::memory_order_release);
  }
}

}  // namespace host
