/*
 * Passes stereo frames from one producer thread to one consumer thread without a lock. Push writes
 * samples and advances `written_`; Pull copies them out and advances `read_`. Both counters only
 * grow, their difference is the queue's length, and the slot is the count modulo the ring size.
 * `playing_` is set by Push after a lead of silence and cleared by Pull when the queue runs dry.
 */
#include "host/live/audio_ring.h"

#include <algorithm>
#include <cstring>

namespace host {

size_t AudioRing::Queued() const {
  return static_cast<size_t>(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
}

void AudioRing::Store(std::span<const int16_t> interleaved) {
  uint64_t at = written_.load(std::memory_order_relaxed);
  size_t frames = interleaved.size() / 2;
  for (size_t i = 0; i < frames; ++i) {
    size_t slot = static_cast<size_t>((at + i) % kRingFrames) * 2;
    ring_[slot] = interleaved[2 * i];
    ring_[slot + 1] = interleaved[2 * i + 1];
  }
  // Published only after the samples are in place: the release pairs with Pull's acquire, so the
  // consumer never reads a slot before it is filled.
  written_.store(at + frames, std::memory_order_release);
}

void AudioRing::Push(std::span<const int16_t> interleaved) {
  if (!playing_.load(std::memory_order_acquire)) {
    // A short lead of silence first, so that the output never waits for a tick.
    static constexpr std::array<int16_t, 2 * kLeadFrames> kSilence{};
    Store(kSilence);
    playing_.store(true, std::memory_order_release);
  }
  size_t queued = Queued();
  // The limit is 1323 + 4846 = 6169 frames. With 6000 queued there is room for 169, so a tick of
  // 2423 loses its last 2254.
  size_t room = kHighFrames > queued ? kHighFrames - queued : 0;
  size_t frames = std::min(room, interleaved.size() / 2);
  dropped_ += interleaved.size() / 2 - frames;
  Store(interleaved.first(frames * 2));
}

void AudioRing::Pull(std::span<int16_t> out) {
  size_t wanted = out.size() / 2;
  uint64_t at = read_.load(std::memory_order_relaxed);
  size_t have = static_cast<size_t>(written_.load(std::memory_order_acquire) - at);
  size_t frames = std::min(wanted, have);
  for (size_t i = 0; i < frames; ++i) {
    size_t slot = static_cast<size_t>((at + i) % kRingFrames) * 2;
    out[2 * i] = ring_[slot];
    out[2 * i + 1] = ring_[slot + 1];
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(2 * frames), out.end(), int16_t{0});
  read_.store(at + frames, std::memory_order_release);
  // Clearing `playing_` makes a gap count once: further pulls give silence without adding to the
  // underruns until Push starts again.
  if (frames < wanted && playing_.load(std::memory_order_acquire)) {
    underruns_.fetch_add(1, std::memory_order_relaxed);
    // Start over with a fresh lead when the samples come again.
    playing_.store(false, std::memory_order_release);
  }
}

}  // namespace host
