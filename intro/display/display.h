// Frame pacing and presentation: the timer hook that counts ticks and drives
// the music, the waits for the tick and the retrace, the palette upload and
// the compare-and-write blit of BackBuffer to video memory.
#pragma once

#include <array>
#include <cstdint>

#include "pc/host.h"
#include "pc/memory.h"
#include "pc/screen.h"

namespace intro {

struct Program;

// Bytes First to End - 1 of one 320-byte row; empty when End is not above First.
struct RowSpan {
  uint16_t First = 0;
  uint16_t End = 0;

  bool Empty() const { return End <= First; }
  // Grows to the smallest span that also covers `other`.
  void Cover(RowSpan other) {
    if (other.Empty()) return;
    if (Empty()) {
      *this = other;
      return;
    }
    if (other.First < First) First = other.First;
    if (other.End > End) End = other.End;
  }
};

using ScreenRowSpans = std::array<RowSpan, pc::kScreenHeight>;

struct DisplayState {
  uint16_t TickCount = 0;          // ticks not yet consumed by WaitForTick
  pc::FarPtr SavedTimerHandler;
  pc::FarPtr TimerTickAddress;     // the far address of TimerTick's vector entry
  // Set once a wait has run into its bound: the reason was said then.
  bool TickWaitGaveUp = false;
  bool RetraceWaitGaveUp = false;

  // What the frame steps know of BackBuffer's pixels from one call to the
  // next, so that a frame restores, compares and writes only the rows and
  // columns that the ticker moved: where BackBuffer may differ from
  // PictureStore, and where it may differ from ScreenShadow. The records hold
  // while BackBuffer, PictureStore and ScreenShadow have been opened for
  // writing exactly as often as counted here; when anything else has opened
  // one, the next step does the whole screen and starts the records afresh.
  uint64_t BackBufferOpenings = 0;
  uint64_t PictureStoreOpenings = 0;
  uint64_t ScreenShadowOpenings = 0;
  bool PictureDamageKnown = false;
  ScreenRowSpans PictureDamage{};
  bool ScreenDamageKnown = false;
  ScreenRowSpans ScreenDamage{};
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

// For the other steps that write BackBuffer's pixels through
// BackBuffer.Untracked(): first CheckFrameRecords, which forgets the records
// when a buffer was opened since they were taken, then NoteFrameWrite for
// each span written.
void CheckFrameRecords(Program& p);
void NoteFrameWrite(Program& p, uint16_t row, RowSpan span);

}  // namespace intro
