#include "host/common/host_base.h"

#include "host/common/standard_error.h"
#include "pc/cpu.h"
#include "pc/pc.h"

namespace host {

int HostBase::ReleaseEndSignals() {
  int signal = signals_.Take();
  signals_.Release();
  return signal;
}

void HostBase::OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) {
  for (FrameSink* sink : sinks_) sink->Frame(pc, frame);
}

void HostBase::OnPrint(std::string_view text) { PrintToStandardError(text); }

void HostBase::OnTerminate(pc::Pc& pc, int code) {
  for (FrameSink* sink : sinks_) sink->End(pc, code);
}

void HostBase::DeliverKeys(pc::Pc& pc) { keys_.Deliver(pc, pc.vga().current_frame()); }

void HostBase::EndIfAsked(pc::Pc& pc) {
  if (ending_) return;
  // The signal is taken as it is acted on: from here the descriptor is
  // readable again only for a second one, which cuts short what the first
  // let finish (a film's last chunks, a wait for a slow reader).
  if (signals_.Came()) {
    signals_.Take();
    end_requested_ = true;
  }
  if (!end_requested_) return;
  if (pc.cpu().running()) {
    pc.cpu().Stop(pc::CpuResult::kEndRequested);
    return;
  }
  ending_ = true;
  if (end_handler_) end_handler_();
  pc.Terminate(0);
}

}  // namespace host
