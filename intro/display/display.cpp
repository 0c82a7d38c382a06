#include "intro/display/display.h"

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

void WaitForTick(Program& p) {
  // The CPU halts until the next interrupt instead of spinning.
  while (p.display.TickCount == 0) p.pc.Idle();
  p.display.TickCount = 0;
}

void WaitForRetrace(Program& p) {
  uint16_t crtc_base = p.pc.memory().Read16(pc::FarPtr{pc::kBiosDataSegment, pc::kBdaCrtcBase});
  auto status_port = static_cast<uint16_t>((crtc_base & 0xFF00) | static_cast<uint8_t>(crtc_base + 6));
  // Let a retrace already under way pass, then catch the start of the next.
  while (p.pc.In(status_port) & pc::kRetraceBit) {
  }
  while (!(p.pc.In(status_port) & pc::kRetraceBit)) {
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
  constexpr uint32_t kRow = 320;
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
