#include "intro/display/display.h"

#include <array>
#include <bit>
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

namespace {

constexpr uint32_t kScreenRow = pc::kScreenWidth;

void BlitWord(pc::Vga& vga, const uint8_t* back, uint8_t* shadow, uint32_t offset) {
  uint16_t word;
  uint16_t seen;
  std::memcpy(&word, back + offset, 2);
  std::memcpy(&seen, shadow + offset, 2);
  if (word != seen) {
    vga.WriteVideo16(offset, word);
    std::memcpy(shadow + offset, &word, 2);
  }
}

// Eight bytes at `at` as a number whose byte i is bits 8i to 8i + 7, on
// either byte order, so that 16-bit lane k is the word at byte 2k.
uint64_t LoadLittle64(const uint8_t* at) {
  uint64_t value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

// Brings the words from byte `begin` up to `end` (both even) of video memory
// and ScreenShadow up to date with BackBuffer. Four words are compared in
// one go and the differing ones marked, a bit per word, without a branch,
// since in the ticker's rows about every other group differs and a guess
// that fails costs more than the comparison; then the marked words of 16
// groups go to video memory. The shadow takes each group whole.
void BlitSpan(pc::Vga& vga, const uint8_t* back, uint8_t* shadow, uint32_t begin, uint32_t end) {
  constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  constexpr uint64_t kLaneBits = 0x0001000100010001ull;
  // Moves bits 0, 16, 32 and 48 to bits 48 to 51, with nothing carried into them.
  constexpr uint64_t kGatherLanes = 0x0001000200040008ull;
  uint32_t at = begin;
  while (at + 8 <= end) {
    // Bit b: the word at byte `first` + 2 b.
    uint32_t first = at;
    uint64_t differing = 0;
    for (uint32_t group = 0; group < 16 && at + 8 <= end; ++group, at += 8) {
      uint64_t differ = LoadLittle64(back + at) ^ LoadLittle64(shadow + at);
      std::memcpy(shadow + at, back + at, 8);
      uint64_t lanes = ((((differ | differ >> 8) & kLowBytes) + kLowBytes) >> 8) & kLaneBits;
      differing |= ((lanes * kGatherLanes) >> 48) << (4 * group);
    }
    vga.WriteVideoWords(first, differing, back);
  }
  for (; at < end; at += 2) BlitWord(vga, back, shadow, at);
}

}  // namespace

void CheckFrameRecords(Program& p) {
  DisplayState& d = p.display;
  if (p.BackBuffer.openings() != d.BackBufferOpenings) {
    d.PictureDamageKnown = false;
    d.ScreenDamageKnown = false;
  }
  if (p.PictureStore.openings() != d.PictureStoreOpenings) d.PictureDamageKnown = false;
  if (p.ScreenShadow.openings() != d.ScreenShadowOpenings) d.ScreenDamageKnown = false;
  d.BackBufferOpenings = p.BackBuffer.openings();
  d.PictureStoreOpenings = p.PictureStore.openings();
  d.ScreenShadowOpenings = p.ScreenShadow.openings();
}

void NoteFrameWrite(Program& p, uint16_t row, RowSpan span) {
  DisplayState& d = p.display;
  if (d.PictureDamageKnown) d.PictureDamage[row].Cover(span);
  if (d.ScreenDamageKnown) d.ScreenDamage[row].Cover(span);
}

void BlitChanged(Program& p) {
  CheckFrameRecords(p);
  DisplayState& d = p.display;
  pc::Vga& vga = p.pc.vga();
  const uint8_t* back = p.BackBuffer.Untracked().data();
  uint8_t* shadow = p.ScreenShadow.Untracked().data();
  if (!d.ScreenDamageKnown) {
    // The whole screen; a row that did not change is recognised in one comparison.
    for (uint32_t row = 0; row < kPixelBytes; row += kScreenRow) {
      if (std::memcmp(back + row, shadow + row, kScreenRow) != 0) BlitSpan(vga, back, shadow, row, row + kScreenRow);
    }
  } else {
    // Only where the frame steps wrote since the last blit, in whole words.
    for (uint32_t y = 0; y < d.ScreenDamage.size(); ++y) {
      RowSpan span = d.ScreenDamage[y];
      if (span.Empty()) continue;
      uint32_t row = y * kScreenRow;
      BlitSpan(vga, back, shadow, row + (span.First & ~1u), row + ((span.End + 1u) & ~1u));
    }
  }
  d.ScreenDamage = {};
  d.ScreenDamageKnown = true;
}

void PresentFrame(Program& p) {
  WaitForTick(p);
  WaitForRetrace(p);
  UploadPalette(p);
  BlitChanged(p);
}

void RestorePicture(Program& p) {
  CheckFrameRecords(p);
  DisplayState& d = p.display;
  uint8_t* back = p.BackBuffer.Untracked().data();
  const uint8_t* store = p.PictureStore.Untracked().data();
  if (!d.PictureDamageKnown) {
    std::memcpy(back, store, kPixelBytes);
    d.ScreenDamageKnown = false;
  } else {
    // Only what was laid over the picture since it was last whole.
    for (size_t y = 0; y < d.PictureDamage.size(); ++y) {
      RowSpan span = d.PictureDamage[y];
      if (span.Empty()) continue;
      size_t at = y * kScreenRow + span.First;
      std::memcpy(back + at, store + at, size_t{span.End} - span.First);
      if (d.ScreenDamageKnown) d.ScreenDamage[y].Cover(span);
    }
  }
  d.PictureDamage = {};
  d.PictureDamageKnown = true;
}

void KeepPicture(Program& p) {
  CheckFrameRecords(p);
  std::memcpy(p.PictureStore.Untracked().data(), p.BackBuffer.Untracked().data(), kPixelBytes);
  p.display.PictureDamage = {};
  p.display.PictureDamageKnown = true;
}

}  // namespace intro
