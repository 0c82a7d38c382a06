// Real time for the live host: the timer's ticks on an absolute schedule
// from the monotonic clock, and a virtual 70.086 Hz display whose vertical
// retrace the input status register follows.
#pragma once

#include <cstdint>

namespace host {

// Nanoseconds of the monotonic clock.
int64_t MonotonicNanoseconds();
// Sleeps until the monotonic clock reaches `deadline_ns`.
void SleepUntil(int64_t deadline_ns);

// Tick n is due at start + n × 65536 / 1193182 s, computed from n each time,
// so that rounding never accumulates into drift.
class TickSchedule {
 public:
  explicit TickSchedule(int64_t start_ns = 0) : start_ns_(start_ns) {}
  int64_t start_ns() const { return start_ns_; }
  // Moves the whole schedule later (the show was paused for `ns`).
  void Shift(int64_t ns) { start_ns_ += ns; }
  uint64_t next_tick() const { return next_tick_; }
  int64_t DueTime(uint64_t tick) const;
  int64_t NextDue() const { return DueTime(next_tick_); }
  void Advance() { ++next_tick_; }
  // After a stall (the process stopped, a debugger) the ticks further back
  // than `keep` are given up: the schedule moves on so that at most `keep`
  // are due at `now_ns`. Returns how many were given up.
  uint64_t Skip(int64_t now_ns, uint64_t keep);
  // PIT clocks since `start`.
  static uint64_t PitClocks(int64_t elapsed_ns);

 private:
  int64_t start_ns_;
  uint64_t next_tick_ = 1;
};

// The VGA's mode 13h timing: 25.175 MHz dot clock, 800 × 449 per frame
// (70.086 Hz); the vertical sync pulse, which bit 3 of the input status
// register shows, lasts lines 412 and 413.
constexpr int64_t kVgaFrameNs = 14'268'123;  // 800 × 449 / 25.175 MHz
constexpr int64_t kVgaRetraceNs = kVgaFrameNs * 2 / 449;

class RetraceClock {
 public:
  explicit RetraceClock(int64_t start_ns = 0) : start_ns_(start_ns) {}
  void Shift(int64_t ns) { start_ns_ += ns; }
  bool InRetrace(int64_t now_ns) const;
  // The first instant after `now_ns` at which InRetrace changes.
  int64_t NextChange(int64_t now_ns) const;
  // The start of the retrace that `now_ns` lies in or, outside one, of the last.
  int64_t RetraceStart(int64_t now_ns) const;

 private:
  int64_t start_ns_;
};

}  // namespace host
