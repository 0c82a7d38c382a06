#include "host/live/live_host.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <optional>

#include "host/process/waits.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "pc/vga.h"
#include "shared/printable/printable.h"

namespace host {
namespace {

// Ticks overdue by more than this (a stopped process, a debugger) are given
// up rather than delivered in one burst.
constexpr uint64_t kCatchUpTicks = 4;
// While paused, a signal is seen within this many milliseconds.
constexpr int kPausedWakeMs = 100;

}  // namespace

struct LiveHost::TimingLog {
  static constexpr size_t kCapacity = 1 << 16;
  struct Tick {
    int64_t due;
    int64_t raised;
  };
  struct Frame {
    int64_t tick_due;  // the tick that let the frame begin
    int64_t retrace;   // the retrace start it waited for
    int64_t ready;     // the program halted with the frame written
    int64_t shown;     // the platform had it
  };
  std::array<Tick, kCapacity> ticks;
  std::array<Frame, kCapacity> frames;
  size_t tick_count = 0;
  size_t frame_count = 0;
};

LiveHost::LiveHost(std::string timing_log) : timing_log_path_(std::move(timing_log)) {
  int64_t start = MonotonicNanoseconds();
  ticks_ = TickSchedule(start);
  retrace_ = RetraceClock(start);
  if (!timing_log_path_.empty()) timing_ = std::make_unique<TimingLog>();
}

LiveHost::~LiveHost() = default;

uint64_t LiveHost::Now() const { return TickSchedule::PitClocks(MonotonicNanoseconds() - ticks_.start_ns()); }

void LiveHost::Pump(pc::Pc& pc) {
  PumpEvents(pc);
  if (paused_) HoldWhilePaused(pc);
  EndIfAsked(pc);
}

void LiveHost::HoldWhilePaused(pc::Pc& pc) {
  int64_t from = MonotonicNanoseconds();
  PauseChanged(true);
  while (paused_ && !EndAsked()) {
    WaitForEvent(kPausedWakeMs);
    PumpEvents(pc);
  }
  paused_ = false;
  int64_t held = MonotonicNanoseconds() - from;
  ticks_.Shift(held);
  retrace_.Shift(held);
  PauseChanged(false);
}

bool LiveHost::DeliverDueTicks(pc::Pc& pc, int64_t now) {
  if (now < ticks_.NextDue()) return false;
  lost_ticks_ += ticks_.Skip(now, kCatchUpTicks);
  while (ticks_.NextDue() <= now) {
    int64_t due = ticks_.NextDue();
    ticks_.Advance();
    releasing_tick_ = due;
    if (timing_ && timing_->tick_count < TimingLog::kCapacity) {
      timing_->ticks[timing_->tick_count++] = {due, MonotonicNanoseconds()};
    }
    pc.RaiseTimerInterrupt();
  }
  return true;
}

void LiveHost::WaitForInterrupt(pc::Pc& pc) {
  // The program halts here with its frame written: the picture is complete.
  PresentIfNew(pc, pc.vga().current_frame(), MonotonicNanoseconds());
  for (;;) {
    DeliverKeys(pc);
    Pump(pc);
    if (DeliverDueTicks(pc, MonotonicNanoseconds())) return;
    SleepUntil(ticks_.NextDue());
  }
}

void LiveHost::Poll(pc::Pc& pc) {
  Pump(pc);
  DeliverDueTicks(pc, MonotonicNanoseconds());
}

bool LiveHost::InRetrace(pc::Pc& pc) {
  int64_t now = MonotonicNanoseconds();
  bool retrace = retrace_.InRetrace(now);
  if (retrace == last_retrace_) {
    // A wait for the other state: sleep until it comes, letting the ticks
    // that fall due meanwhile in at their times and taking in events and
    // signals at each wake-up. The change is reported even if the wake-up
    // came after the short retrace was over.
    int64_t change = retrace_.NextChange(now);
    for (;;) {
      Pump(pc);
      int64_t due = ticks_.NextDue();
      if (due >= change) break;
      SleepUntil(due);
      DeliverDueTicks(pc, MonotonicNanoseconds());
    }
    SleepUntil(change);
    retrace = !retrace;
    if (retrace) retrace_seen_ = change;
  } else if (retrace) {
    retrace_seen_ = retrace_.RetraceStart(now);
  }
  last_retrace_ = retrace;
  return retrace;
}

bool LiveHost::PressKey(pc::Pc& pc, int hid_usage, KeyModifiers modifiers, int layout_character) {
  // While paused the show takes no keys.
  if (paused_) return false;
  std::optional<PcKey> key = TranslateKey(hid_usage, modifiers, layout_character);
  return key && pc.bios().PushKey(key->scan_code, key->character);
}

void LiveHost::PresentIfNew(pc::Pc& pc, int64_t frame, int64_t now) {
  if (frame <= presented_frame_ || text_mode_ || !Showing()) return;
  presented_frame_ = frame;
  std::memcpy(shown_video_.data(), pc.vga().video(), shown_video_.size());
  shown_dac_ = pc.vga().dac();
  Present(shown_video_, shown_dac_);
  if (timing_ && timing_->frame_count < TimingLog::kCapacity) {
    timing_->frames[timing_->frame_count++] = {releasing_tick_, retrace_seen_, now, MonotonicNanoseconds()};
  }
}

void LiveHost::OnVideoMode(pc::Pc&, uint8_t mode) {
  text_mode_ = mode != pc::kMode320x200x256;
  PictureShown(!text_mode_);
}

void LiveHost::OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) {
  HostBase::OnFrame(pc, frame);
  // A frame the program never halted after (its work ran past the next
  // tick) is shown now, as the next retrace begins: still whole.
  PresentIfNew(pc, frame.index, MonotonicNanoseconds());
}

void LiveHost::OnTerminate(pc::Pc& pc, int code) {
  HostBase::OnTerminate(pc, code);
  WriteTimingLog();
}

void LiveHost::WriteTimingLog() const {
  if (!timing_) return;
  std::string text;
  char line[128];
  int64_t start = ticks_.start_ns();
  for (size_t i = 0; i < timing_->tick_count; ++i) {
    const TimingLog::Tick& t = timing_->ticks[i];
    std::snprintf(line, sizeof line, "tick %" PRId64 " %" PRId64 "\n", t.due - start, t.raised - start);
    text += line;
  }
  for (size_t i = 0; i < timing_->frame_count; ++i) {
    const TimingLog::Frame& f = timing_->frames[i];
    std::snprintf(line, sizeof line, "frame %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n", f.tick_due - start,
                  f.retrace - start, f.ready - start, f.shown - start);
    text += line;
  }
  std::snprintf(line, sizeof line, "lost %" PRIu64 "\n", lost_ticks_);
  text += line;
  DescribeTiming(text);
  // A FIFO waits for its reader, and a signal ends the wait.
  std::string error;
  int reason = 0;
  int fd = OpenOutput(timing_log_path_, end_signal_fd(), reason);
  if (fd < 0) {
    error = reason == EINTR ? "stopped while waiting for its reader" : std::strerror(reason);
  } else {
    std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (WriteSome(fd, rest, end_signal_fd(), error) == WriteOutcome::kInterrupted) {
      error = "stopped by a signal before its reader took it all";
    }
    if (close(fd) != 0 && error.empty()) error = std::strerror(errno);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "intro: cannot write timing log '%s': %s\n", printable::Escape(timing_log_path_).c_str(),
                 error.c_str());
  }
}

}  // namespace host
