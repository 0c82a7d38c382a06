// Sound output through an SDL audio device: the sound devices hand over each
// tick's samples into a ring, which the device's thread pulls from.
#pragma once

#include <cstdint>
#include <span>

#include "host/live/audio_ring.h"
#include "pc/audio_sink.h"

namespace host {

class SdlAudioOutput : public pc::AudioSink {
 public:
  SdlAudioOutput() = default;
  ~SdlAudioOutput() override;
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

  // The device opens with the first sound, so that a show without music
  // never opens one. When none can be opened, the show goes on silent.
  void Samples(std::span<const int16_t> interleaved) override;
  void Close();
  // Stops and restarts the device's pulls (the show paused), so that a
  // pause counts no underruns.
  void Pause(bool paused);

  bool open() const { return device_ != 0; }
  bool failed() const { return failed_; }
  uint64_t underruns() const { return ring_.underruns(); }
  uint64_t dropped() const { return ring_.dropped(); }

 private:
  static void Pull(void* self, uint8_t* stream, int bytes);
  bool Open();

  uint32_t device_ = 0;
  void* alsa_ = nullptr;  // the ALSA library, held while its error printer is silenced
  bool failed_ = false;
  AudioRing ring_;
};

}  // namespace host
