#include "host/headless/headless_host.h"

#include <cstdio>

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

void PrintToStandardError(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace host
