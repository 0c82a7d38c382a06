// The headless host: virtual time, no window, no sound device. The timer
// fires exactly once whenever the program waits for it, a retrace comes at
// once, and every presented frame goes to the run's frame sinks.
#pragma once

#include <cstdint>

#include "host/common/host_base.h"

namespace host {

class HeadlessHost : public HostBase {
 public:
  HeadlessHost() = default;

  void WaitForInterrupt(pc::Pc& pc) override;
  bool InRetrace(pc::Pc& pc) override;
  uint64_t Now() const override { return now_; }

 private:
  uint64_t now_ = 0;
  uint32_t waits_ = 0;
  bool retrace_ = true;
};

}  // namespace host
