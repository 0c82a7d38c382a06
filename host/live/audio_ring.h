// The sound stream on its way to an output that pulls it on a clock of its
// own (a sound card, a browser's audio thread): the show hands over each
// tick's samples, the output takes them in pulls of its size, and the ring
// keeps a short lead between the two. The producer is the show's main
// line, the consumer the output's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

class AudioRing {
 public:
  // Sample pairs the output takes per pull (10 ms at 44.1 kHz), and the
  // lead kept ahead of it: two pulls and a margin for a tick's wake-up jitter.
  static constexpr size_t kPullFrames = 441;
  static constexpr size_t kLeadFrames = 3 * kPullFrames;

  // Producer: a tick's stereo samples. When the queue has run a tick ahead
  // of the output (its clock runs a little fast or slow against ours), the
  // excess of this tick is dropped.
  void Push(std::span<const int16_t> interleaved);
  // Consumer: fills `out` (stereo), with silence where the show has not
  // caught up; such a pull counts as an underrun, and the next samples
  // come after a fresh lead.
  void Pull(std::span<int16_t> out);

  // Pulls that found fewer samples than they needed, while playing.
  uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  // Sample pairs dropped because the queue ran ahead of the output's clock.
  uint64_t dropped() const { return dropped_; }

 private:
  // Beyond a tick (2423 pairs) more than the lead, the queue has run ahead.
  static constexpr size_t kHighFrames = kLeadFrames + 2 * 2423;
  static constexpr size_t kRingFrames = 16384;

  size_t Queued() const;
  void Store(std::span<const int16_t> interleaved);

  std::array<int16_t, 2 * kRingFrames> ring_{};
  // Frames written and read, counted from the start.
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<bool> playing_{false};
  std::atomic<uint64_t> underruns_{0};
  uint64_t dropped_ = 0;
};

}  // namespace host
