// The real-time base of the window and the page: ticks from the monotonic
// clock on an absolute schedule, the retrace of a virtual VGA display,
// keys from the platform into the BIOS buffer, Pause, each frame shown as
// soon as the program has completed it, and, when asked for, a log of the
// times of every tick and frame. A window or a page derives from it and
// supplies its events, its way of showing a picture and of waiting.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "host/common/host_base.h"
#include "host/live/keymap.h"
#include "host/live/live_clock.h"
#include "pc/screen.h"

namespace host {

class LiveHost : public HostBase {
 public:
  // With a `timing_log` path, the times of every tick and presented frame
  // go to that file when the show ends.
  explicit LiveHost(std::string timing_log = {});
  ~LiveHost() override;

  void WaitForInterrupt(pc::Pc& pc) override;
  void Poll(pc::Pc& pc) override;
  bool InRetrace(pc::Pc& pc) override;
  uint64_t Now() const override;
  void OnVideoMode(pc::Pc& pc, uint8_t mode) override;
  void OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void OnTerminate(pc::Pc& pc, int code) override;

  uint64_t lost_ticks() const { return lost_ticks_; }
  bool paused() const { return paused_; }

 protected:
  // Takes in the platform's waiting events: keys go to PressKey, Pause to
  // SetPaused, a closed window to RequestEnd.
  virtual void PumpEvents(pc::Pc& pc) = 0;
  // Whether a frame can be seen now (a hidden window is sent nothing; once
  // back, it shows the next frame).
  virtual bool Showing() const { return true; }
  // Shows a composed frame.
  virtual void Present(std::span<const uint8_t> video, const pc::Palette& dac) = 0;
  // The picture goes (the program switched to text mode) or comes back.
  virtual void PictureShown(bool) {}
  // While paused: returns at the platform's next event, or after `timeout_ms`.
  virtual void WaitForEvent(int timeout_ms) = 0;
  // Sleeps until the monotonic clock reaches `deadline_ns`.
  virtual void SleepUntil(int64_t deadline_ns) { host::SleepUntil(deadline_ns); }
  virtual void PauseChanged(bool) {}
  // Lines of its own for the timing log (the renderer, the sound output).
  virtual void DescribeTiming(std::string&) const {}

  // A key of the show from the platform: into the BIOS buffer, unless
  // paused. Whether the buffer took it.
  bool PressKey(pc::Pc& pc, int hid_usage, KeyModifiers modifiers, int layout_character);
  // Pause stops the show and its sound until it is released; the tick
  // schedule then moves on by the time paused, so no tick is lost.
  void SetPaused(bool paused) { paused_ = paused; }
  // The frame last shown (for repainting and screenshots); -1 before the first.
  int64_t shown_frame() const { return presented_frame_; }
  std::span<const uint8_t> shown_video() const { return shown_video_; }
  const pc::Palette& shown_dac() const { return shown_dac_; }
  bool text_mode() const { return text_mode_; }

 private:
  struct TimingLog;

  // Platform events, the pause and a request to end, at every wait and poll.
  void Pump(pc::Pc& pc);
  void HoldWhilePaused(pc::Pc& pc);
  bool DeliverDueTicks(pc::Pc& pc, int64_t now);
  void PresentIfNew(pc::Pc& pc, int64_t frame, int64_t now);
  void WriteTimingLog() const;

  std::string timing_log_path_;
  std::unique_ptr<TimingLog> timing_;
  TickSchedule ticks_;
  RetraceClock retrace_;
  bool last_retrace_ = false;
  int64_t retrace_seen_ = 0;
  int64_t releasing_tick_ = 0;
  uint64_t lost_ticks_ = 0;
  int64_t presented_frame_ = -1;
  bool paused_ = false;
  bool text_mode_ = false;
  std::array<uint8_t, pc::kScreenBytes> shown_video_{};
  pc::Palette shown_dac_{};
};

}  // namespace host
