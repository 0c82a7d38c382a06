// Frame pacing and presentation: the timer hook that counts ticks and drives
// the music, the waits for the tick and the retrace, the palette upload and
// the compare-and-write blit of BackBuffer to video memory.
#pragma once

#include <cstdint>

#include "pc/host.h"
#include "pc/memory.h"

namespace intro {

struct Program;

struct DisplayState {
  uint16_t TickCount = 0;          // ticks not yet consumed by WaitForTick
  pc::FarPtr SavedTimerHandler;
  pc::FarPtr TimerTickAddress;     // the far address of TimerTick's vector entry
  // Set once a wait has run into its bound: the reason was said then.
  bool TickWaitGaveUp = false;
  bool RetraceWaitGaveUp = false;
};

// How long the waits go on before the show goes on without them: a few
// ticks of PC time, and for the retrace also a count of reads, since the
// headless host's clock stands still while the program polls.
constexpr uint64_t kTickWaitLimit = 3 * uint64_t{pc::kPitClocksPerTick};
constexpr uint64_t kRetraceWaitLimit = 3 * uint64_t{pc::kPitClocksPerTick};
constexpr uint32_t kRetracePollLimit = 1u << 16;

void HookTimer(Program& p);
void UnhookTimer(Program& p);
// The timer interrupt handler; entered on every tick, never called by the program.
void TimerTick(Program& p);
void WaitForTick(Program& p);
void WaitForRetrace(Program& p);
void UploadPalette(Program& p);
void BlitChanged(Program& p);
void PresentFrame(Program& p);
void RestorePicture(Program& p);
void KeepPicture(Program& p);

}  // namespace intro
