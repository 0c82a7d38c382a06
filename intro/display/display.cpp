#include "intro/display/display.h"

#include <cstdio>
#include <cstring>

#include "intro/frame/program.h"

namespace intro {

void HookTimer(Program& p) {
  p.display.SavedTimerHandler = p.pc.dos().GetVector(pc::kTimerVector);
  p.pc.dos().SetVector(pc::kTimerVector, p.display.TimerTickAddress);
  p.frame.TimerHooked = true;
}

void UnhookTimer(Program& p) {
  p.pc.dos().SetVector(pc::kTimerVector, p.display.SavedTimerHandler);
  p.frame.TimerHooked = false;
}

void TimerTick(Program& p) {
  p.display.TickCount = static_cast<uint16_t>(p.display.TickCount + 1);
  p.pc.CallInterruptHandler(p.display.SavedTimerHandler);
  if (p.sound.MusicEnabled != 0) DriverTick(p);
}

namespace {

// Says once, on standard error, why the show no longer waits as it should.
void GiveUpWaiting(bool& gave_up, const char* why) {
  if (gave_up) return;
  gave_up = true;
  std::fprintf(stderr, "intro: %s; the show goes on without waiting\n", why);
}

}  // namespace

void WaitForTick(Program& p) {
  // The CPU halts until the next interrupt instead of spinning. Ticks that
  // never reach TickCount (a timer vector that no longer leads here) cost
  // a few ticks of PC time, then the frame goes on; once that has happened,
  // a tick's time is the most any later wait takes.
  uint64_t start = p.pc.host().Now();
  uint64_t limit = p.display.TickWaitGaveUp ? pc::kPitClocksPerTick : kTickWaitLimit;
  while (p.display.TickCount == 0) {
    if (p.pc.host().Now() - start >= limit) {
      GiveUpWaiting(p.display.TickWaitGaveUp, "no timer tick reaches the program");
      break;
    }
    p.pc.Idle();
  }
  p.display.TickCount = 0;
}

void WaitForRetrace(Program& p) {
  uint16_t crtc_base = p.pc.memory().Read16(pc::FarPtr{pc::kBiosDataSegment, pc::kBdaCrtcBase});
  auto status_port = static_cast<uint16_t>((crtc_base & 0xFF00) | static_cast<uint8_t>(crtc_base + 6));
  // Let a retrace already under way pass, then catch the start of the next.
  // A register that never changes (a CRTC base that names no VGA) ends the
  // wait after a few ticks of PC time or many reads, whichever comes first.
  uint64_t start = p.pc.host().Now();
  uint32_t polls = 0;
  auto in_retrace = [&] { return (p.pc.In(status_port) & pc::kRetraceBit) != 0; };
  auto too_long = [&] {
    if (++polls < kRetracePollLimit && p.pc.host().Now() - start < kRetraceWaitLimit) return false;
    GiveUpWaiting(p.display.RetraceWaitGaveUp, "the display's status register shows no vertical retrace");
    return true;
  };
  while (in_retrace()) {
    if (too_long()) return;
  }
  while (!in_retrace()) {
    if (too_long()) return;
  }
}

void UploadPalette(Program& p) {
  p.pc.Out(pc::kDacWriteIndexPort, 0);
  p.pc.Cli();
  // One block transfer of all 768 components.
  p.pc.OutString(pc::kDacDataPort, p.CurrentPalette);
  p.pc.Sti();
}

void BlitChanged(Program& p) {
  pc::Vga& vga = p.pc.vga();
  const uint8_t* back = p.BackBuffer.data();
  uint8_t* shadow = p.ScreenShadow.data();
  // Words are compared and written one by one. A row, and within a row a
  // run of 16 words, that did not change is recognised in one comparison,
  // so that the still parts of the picture cost little.
  constexpr uint32_t kRow = pc::kScreenWidth;
  constexpr uint32_t kRun = 32;
  for (uint32_t row = 0; row < kPixelBytes; row += kRow) {
    if (std::memcmp(back + row, shadow + row, kRow) == 0) continue;
    for (uint32_t run = row; run < row + kRow; run += kRun) {
      if (std::memcmp(back + run, shadow + run, kRun) == 0) continue;
      for (uint32_t offset = run; offset < run + kRun; offset += 2) {
        uint16_t word;
        uint16_t seen;
        std::memcpy(&word, back + offset, 2);
        std::memcpy(&seen, shadow + offset, 2);
        if (word != seen) {
          vga.WriteVideo16(offset, word);
          std::memcpy(shadow + offset, &word, 2);
        }
      }
    }
  }
}

void PresentFrame(Program& p) {
  WaitForTick(p);
  WaitForRetrace(p);
  UploadPalette(p);
  BlitChanged(p);
}

void RestorePicture(Program& p) { std::memcpy(p.BackBuffer.data(), p.PictureStore.data(), kPixelBytes); }

void KeepPicture(Program& p) { std::memcpy(p.PictureStore.data(), p.BackBuffer.data(), kPixelBytes); }

}  // namespace intro
