// What the virtual PC needs from the computer it runs on. The headless host
// answers in virtual time; the live host with a real clock, window and keys.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/pit.h"
#include "pc/screen.h"

namespace pc {

class Pc;

// One presented frame as the display saw it: from the start of the vertical
// retrace that the program waited for up to the next such wait.
struct FrameRecord {
  uint32_t index = 0;                       // counted from 0
  std::span<const uint8_t> video;           // the 64000 bytes of video memory
  std::span<const uint8_t> dac_bytes;       // bytes written to the DAC data port in the frame
  const Palette* dac;                       // the DAC's 256 entries after the frame
  uint32_t words_written = 0;               // 16-bit writes to video memory in the frame
};

// Callbacks may come while x86 code runs (a driver reading a port, a tick
// that a driver's own interrupt reached): then pc.cpu().running() is true.
// Such a callback never throws and never ends the program, since the CPU
// library's C frames lie between it and the program. A host that wants the
// show to end meanwhile calls pc.cpu().Stop(pc::CpuResult::kEndRequested)
// and ends it (pc.Terminate) at its next callback outside x86 code; the CPU
// also holds back any exception that escapes a callback until it has
// returned, but that is a safety net, not a way to end.
class Host {
 public:
  virtual ~Host() = default;

  // The CPU halts until an interrupt comes: return once at least one has
  // been raised (or a host event asks the program to stop).
  virtual void WaitForInterrupt(Pc& pc) = 0;
  // A chance, at the program's calls into the PC, to deliver timer ticks
  // that came due and to take in host events (keys, a closed window).
  virtual void Poll(Pc&) {}
  // Bit 3 of the VGA input status register.
  virtual bool InRetrace(Pc& pc) = 0;
  // PIT clocks since power-on.
  virtual uint64_t Now() const = 0;

  virtual void OnVideoMode(Pc&, uint8_t /*mode*/) {}
  virtual void OnFrame(Pc&, const FrameRecord&) {}
  // The program is about to read the keyboard (key check or key read);
  // Poll follows at once, so host events need not be taken in here.
  virtual void OnKeyboardPoll(Pc&) {}
  // Text printed through DOS.
  virtual void OnPrint(std::string_view text) = 0;
  // The program ends with `code`; the last frame was already reported.
  virtual void OnTerminate(Pc&, int /*code*/) {}
};

}  // namespace pc
