#include "host/headless/headless_host.h"

#include "host/common/standard_error.h"
#include "pc/pc.h"

namespace host {

void HeadlessHost::WaitForInterrupt(pc::Pc& pc) {
  keys_.Deliver(pc, pc.vga().current_frame());
  now_ = (now_ / pc::kPitClocksPerTick + 1) * pc::kPitClocksPerTick;
  pc.RaiseTimerInterrupt();
}

bool HeadlessHost::InRetrace(pc::Pc&) {
  // Alternate: every wait for a retrace sees its end and its start at once.
  retrace_ = !retrace_;
  return retrace_;
}

void HeadlessHost::OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) {
  for (FrameSink* sink : sinks_) sink->Frame(pc, frame);
}

void HeadlessHost::OnKeyboardPoll(pc::Pc& pc) { keys_.Deliver(pc, pc.vga().current_frame()); }

void HeadlessHost::OnPrint(std::string_view text) { PrintToStandardError(text); }

void HeadlessHost::OnTerminate(pc::Pc& pc, int code) {
  for (FrameSink* sink : sinks_) sink->End(pc, code);
}

}  // namespace host
