// The headless host: virtual time, no window, no sound device. The timer
// fires exactly once whenever the program waits for it, a retrace comes at
// once, and every presented frame goes to the run's frame sinks.
#pragma once

#include <cstdint>
#include <vector>

#include "host/common/frame_sink.h"
#include "host/common/key_schedule.h"
#include "pc/host.h"

namespace host {

class HeadlessHost : public pc::Host {
 public:
  HeadlessHost() = default;

  void AddSink(FrameSink& sink) { sinks_.push_back(&sink); }
  KeySchedule& keys() { return keys_; }

  void WaitForInterrupt(pc::Pc& pc) override;
  bool InRetrace(pc::Pc& pc) override;
  uint64_t Now() const override { return now_; }
  void OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void OnKeyboardPoll(pc::Pc& pc) override;
  void OnPrint(std::string_view text) override;
  void OnTerminate(pc::Pc& pc, int code) override;

 private:
  uint64_t now_ = 0;
  bool retrace_ = true;
  std::vector<FrameSink*> sinks_;
  KeySchedule keys_;
};

}  // namespace host
