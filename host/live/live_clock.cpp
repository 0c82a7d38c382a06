/*
 * Derives the show's time from the monotonic clock: due times for timer ticks, counts of PIT
 * clocks, and the phase of a display whose frames repeat from a start instant. Each answer is
 * computed in integers from the distance to that start. Of the class methods here only Skip
 * changes state, so the others can be called in any order.
 */
#include "host/live/live_clock.h"

#include <cerrno>
#include <ctime>

#include "pc/host.h"

namespace host {

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void SleepUntil(int64_t deadline_ns) {
  timespec until{};
  until.tv_sec = deadline_ns / 1'000'000'000;
  until.tv_nsec = deadline_ns % 1'000'000'000;
  // An absolute deadline: a wake-up that comes late does not delay the next.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

int64_t TickSchedule::DueTime(uint64_t tick) const {
  using Wide = unsigned __int128;
  // In 64 bits this product would overflow after some 281,000 ticks, about 4.3 hours.
  Wide ns = Wide{tick} * pc::kPitClocksPerTick * 1'000'000'000u / pc::kPitHz;
  return start_ns_ + static_cast<int64_t>(ns);
}

uint64_t TickSchedule::Skip(int64_t now_ns, uint64_t keep) {
  if (now_ns < start_ns_) return 0;
  using Wide = unsigned __int128;
  // The last tick due at now_ns, then back by `keep`.
  auto due =
      static_cast<uint64_t>(Wide(now_ns - start_ns_) * pc::kPitHz / (Wide{pc::kPitClocksPerTick} * 1'000'000'000u));
  // With keep 4, next tick 10 and due 20, the first kept is 17: seven are given up and 17 to 20
  // remain.
  if (due < next_tick_ + keep) return 0;
  uint64_t first_kept = due - keep + 1;
  uint64_t skipped = first_kept - next_tick_;
  next_tick_ = first_kept;
  return skipped;
}

uint64_t TickSchedule::PitClocks(int64_t elapsed_ns) {
  if (elapsed_ns <= 0) return 0;
  using Wide = unsigned __int128;
  return static_cast<uint64_t>(Wide(elapsed_ns) * pc::kPitHz / 1'000'000'000u);
}

bool RetraceClock::InRetrace(int64_t now_ns) const {
  int64_t phase = (now_ns - start_ns_) % kVgaFrameNs;
  if (phase < 0) phase += kVgaFrameNs;
  return phase < kVgaRetraceNs;
}

int64_t RetraceClock::RetraceStart(int64_t now_ns) const {
  int64_t elapsed = now_ns - start_ns_;
  // Division truncates towards zero, so a negative elapsed is biased to round down: -1 gives frame
  // -1, not 0.
  int64_t frame = elapsed >= 0 ? elapsed / kVgaFrameNs : (elapsed - kVgaFrameNs + 1) / kVgaFrameNs;
  return start_ns_ + frame * kVgaFrameNs;
}

int64_t RetraceClock::NextChange(int64_t now_ns) const {
  int64_t frame_start = RetraceStart(now_ns);
  int64_t retrace_end = frame_start + kVgaRetraceNs;
  return now_ns < retrace_end ? retrace_end : frame_start + kVgaFrameNs;
}

}  // namespace host
