// What watches the presented frames of a run: the frame log and the captures.
#pragma once

#include "pc/host.h"

namespace host {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void Frame(pc::Pc& pc, const pc::FrameRecord& frame) = 0;
  // The run ended with `code`; the last frame was already seen.
  virtual void End(pc::Pc& pc, int code) = 0;
};

}  // namespace host
