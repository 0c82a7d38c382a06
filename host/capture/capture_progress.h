// One line of progress on a terminal while a capture runs: the show time
// captured so far, the scene and the multiple of real time, rewritten in
// place a few times a second; once the captures are finished, the line ends
// with every output's path and size. The session adds it only when standard
// error is a terminal, so a log or a pipe never sees it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/capture/frame_timing.h"
#include "host/common/frame_sink.h"
#include "host/common/scene_counter.h"

namespace host {

class CaptureProgress : public FrameSink {
 public:
  using Clock = std::chrono::steady_clock;

  // Writes to `fd`; `outputs` are the files named at the end. `now` is the
  // wall clock (a test sets its own).
  CaptureProgress(int fd, std::vector<std::string> outputs, std::function<Clock::time_point()> now = Clock::now);

  // Whether a progress line belongs on `fd`: only a terminal gets one.
  static bool Wanted(int fd);

  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void End(pc::Pc& pc, int code) override;
  // The captures are closed: the last line, with each output's path and size.
  void Finish();

  // "1:23.4 of the show, scene 3, 25.1x real time"
  std::string Status() const;

 private:
  void Show(const std::string& line);

  int fd_;
  std::vector<std::string> outputs_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  Clock::time_point shown_;
  FrameTiming timing_;
  uint64_t clocks_ = 0;
  SceneCounter scenes_;
  bool finished_ = false;
};

}  // namespace host
