#include "host/headless/headless_host.h"

#include "pc/pc.h"

namespace host {
namespace {

// Ticks between looks for a request to end: in virtual time a few hundred
// ticks pass in a millisecond, and each look costs a system call.
constexpr uint32_t kWaitsPerEndCheck = 16;

}  // namespace

void HeadlessHost::WaitForInterrupt(pc::Pc& pc) {
  DeliverKeys(pc);
  if (++waits_ % kWaitsPerEndCheck == 0) EndIfAsked(pc);
  now_ = (now_ / pc::kPitClocksPerTick + 1) * pc::kPitClocksPerTick;
  pc.RaiseTimerInterrupt();
}

bool HeadlessHost::InRetrace(pc::Pc&) {
  // Alternate: every wait for a retrace sees its end and its start at once.
  retrace_ = !retrace_;
  return retrace_;
}

}  // namespace host
