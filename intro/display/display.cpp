#include "intro/display/display.h"

#include <array>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Brings the words from byte `begin` up to `end` (both even) of video memory
// and ScreenShadow up to date with BackBuffer: a word that differs from the
// shadow is stored into video memory, the others are left as they are there.
// Each group of bytes is merged into video memory through a mask of its
// differing words, without a branch, since in the ticker's rows about every
// other group differs and a guess that fails costs more than the merge. The
// shadow takes each group whole.
void BlitSpan(pc::Vga& vga, const uint8_t* back, uint8_t* shadow, uint32_t begin, uint32_t end) {
  uint8_t* video = vga.video();
  uint32_t at = begin;
  uint32_t differing = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time; each 16-bit lane of `same` counts the groups
  // in which that word was unchanged.
  __m128i same = _mm_setzero_si128();
  uint32_t groups = 0;
  for (; at + 16 <= end; at += 16, ++groups) {
    __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back + at));
    __m128i seen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shadow + at));
    __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(video + at));
    __m128i equal = _mm_cmpeq_epi16(word, seen);
    __m128i merged = _mm_or_si128(_mm_and_si128(equal, old), _mm_andnot_si128(equal, word));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(video + at), merged);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(shadow + at), word);
    same = _mm_sub_epi16(same, equal);
  }
  // Lanes hold at most one count per group of a row: the sum fits 16 bits.
  same = _mm_add_epi16(same, _mm_srli_si128(same, 8));
  same = _mm_add_epi16(same, _mm_srli_si128(same, 4));
  same = _mm_add_epi16(same, _mm_srli_si128(same, 2));
  differing = 8 * groups - static_cast<uint32_t>(_mm_cvtsi128_si32(same) & 0xFFFF);
#else
  // Eight bytes at a time; the words are whole 16-bit lanes on either byte order.
  constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  constexpr uint64_t kLaneBits = 0x0001000100010001ull;
  for (; at + 8 <= end; at += 8) {
    uint64_t word;
    uint64_t seen;
    uint64_t old;
    std::memcpy(&word, back + at, sizeof word);
    std::memcpy(&seen, shadow + at, sizeof seen);
    std::memcpy(&old, video + at, sizeof old);
    uint64_t differ = word ^ seen;
    // Bit 16 k: lane k differs; the product adds the four bits in the top lane.
    uint64_t lanes = ((((differ | differ >> 8) & kLowBytes) + kLowBytes) >> 8) & kLaneBits;
    uint64_t mask = lanes * 0xFFFF;
    uint64_t merged = (old & ~mask) | (word & mask);
    std::memcpy(video + at, &merged, sizeof merged);
    std::memcpy(shadow + at, &word, sizeof word);
    differing += static_cast<uint32_t>((lanes * kLaneBits) >> 48);
  }
#endif
  vga.CountVideoWords(differing);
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
  if (p.watch.Watcher) p.watch.Watcher->FramePresented(p.watch.Composed);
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
