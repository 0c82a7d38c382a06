// Sound output through an SDL audio device: the sound devices hand over each
// tick's samples; a ring buffer keeps a short lead over the device's pulls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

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
  // Device pulls that found fewer samples than they needed, while playing.
  uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  // Sample pairs dropped because the queue ran ahead of the device's clock.
  uint64_t dropped() const { return dropped_; }

 private:
  static void Pull(void* self, uint8_t* stream, int bytes);
  bool Open();
  size_t Queued() const;
  void Push(std::span<const int16_t> interleaved);

  // Sample pairs the device takes per pull (10 ms), and the lead kept
  // ahead of it: two pulls and a margin for the tick's wake-up jitter.
  static constexpr int kPullFrames = 441;
  static constexpr size_t kLeadFrames = 3 * 441;
  // Beyond a tick (2423 pairs) more than the lead, the queue has run ahead.
  static constexpr size_t kHighFrames = kLeadFrames + 2 * 2423;
  static constexpr size_t kRingFrames = 16384;

  uint32_t device_ = 0;
  void* alsa_ = nullptr;  // the ALSA library, held while its error printer is silenced
  bool failed_ = false;
  std::array<int16_t, 2 * kRingFrames> ring_{};
  // Frames written and read, counted from the start; the producer is the
  // main line, the consumer SDL's audio thread.
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<bool> playing_{false};
  std::atomic<uint64_t> underruns_{0};
  uint64_t dropped_ = 0;
};

}  // namespace host
