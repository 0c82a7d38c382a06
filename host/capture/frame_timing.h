// How long each presented frame stayed on the screen, in PIT clocks, from
// the host clock at the moments the frames are reported. A frame is
// reported when the next one begins, so the time between two reports is the
// length of the later frame; the first and the last frame of a run count
// one tick each.
#pragma once

#include <cstdint>

#include "pc/host.h"

namespace host {

class FrameTiming {
 public:
  uint64_t Length(uint64_t now) {
    uint64_t length = seen_ && now > last_ ? now - last_ : pc::kPitClocksPerTick;
    seen_ = true;
    last_ = now;
    return length;
  }

 private:
  bool seen_ = false;
  uint64_t last_ = 0;
};

// The start of each presented frame from the run's start, in PIT clocks:
// the lengths of the frames before it added up.
class FrameClock {
 public:
  // The frame reported at host time `now`: its start; end() is then its end.
  uint64_t Take(uint64_t now) {
    uint64_t start = end_;
    end_ += timing_.Length(now);
    return start;
  }
  uint64_t end() const { return end_; }

 private:
  FrameTiming timing_;
  uint64_t end_ = 0;
};

// PIT clocks as whole microseconds, the films' time base, rounded; and as
// whole milliseconds of that, as ffmpeg rounds the films' frame times for
// Matroska and the subtitle files write them.
constexpr uint64_t MicrosecondsOf(uint64_t clocks) { return (clocks * 1'000'000 + pc::kPitHz / 2) / pc::kPitHz; }
constexpr uint64_t MillisecondsOf(uint64_t clocks) { return (MicrosecondsOf(clocks) + 500) / 1000; }

// Turns frame lengths into whole hundredths of a second for GIF delays. The
// running total is rounded, not each frame, so a tick of 5.49 hundredths
// alternates between 5 and 6 and the whole run keeps its true length.
class HundredthsClock {
 public:
  uint32_t Advance(uint64_t clocks) {
    clocks_ += clocks;
    uint64_t total = (clocks_ * 100 + pc::kPitHz / 2) / pc::kPitHz;
    auto step = static_cast<uint32_t>(total - hundredths_);
    hundredths_ = total;
    return step;
  }

 private:
  uint64_t clocks_ = 0;
  uint64_t hundredths_ = 0;
};

}  // namespace host
