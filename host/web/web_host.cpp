#include "host/web/web_host.h"

#include <emscripten.h>
#include <zlib.h>

#include <cstring>

#include "host/common/standard_error.h"
#include "host/sdl/keymap.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/pc.h"
#include "pc/vga.h"

// The page's side (page.js), as `Module.page`. Pointers are byte offsets
// into the module's memory.
// clang-format off
EM_JS(int, PageNextEvent, (), { return Module.page.nextEvent(); });
EM_JS(void, PagePresent, (const uint32_t* rgba, const uint8_t* video, const uint8_t* dac, int frame), {
  Module.page.present(HEAPU8.subarray(rgba, rgba + 256000), HEAPU8.subarray(video, video + 64000),
                      HEAPU8.subarray(dac, dac + 768), frame);
});
EM_JS(void, PageBlank, (), { Module.page.blank(); });
EM_JS(void, PageSamples, (const int16_t* samples, int count), {
  Module.page.samples(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
EM_JS(void, PageSoundPaused, (int paused), { Module.page.soundPaused(paused !== 0); });
EM_JS(void, PageStatus, (int frames, double lost_ticks, int paused), {
  Module.page.status(frames, lost_ticks, paused !== 0);
});
EM_JS(void, PagePrint, (const char* text, int length), { Module.page.print(UTF8ToString(text, length)); });
// clang-format on

namespace host {
namespace {

// Ticks overdue by more than this (a stalled tab, a debugger) are given up
// rather than delivered in one burst.
constexpr uint64_t kCatchUpTicks = 4;
// In virtual time the page gets a turn after this much of its own time.
constexpr int64_t kVirtualSliceNs = 50'000'000;
// While paused the page is asked for news this often.
constexpr int kPausedPollMs = 50;

// What page.js queues, one int each: the kind in the top byte.
constexpr int kEventKey = 1;    // modifiers << 16 | HID usage << 8 | layout character
constexpr int kEventPause = 2;  // bit 0: paused
constexpr int kEventEnd = 3;
constexpr int kModifierShift = 1, kModifierCtrl = 2, kModifierAlt = 4, kModifierCapsLock = 8, kModifierNumLock = 16;

void SleepUntilNs(int64_t deadline) {
  int64_t now = MonotonicNanoseconds();
  // The page's timers count whole milliseconds; a wake-up a little early
  // comes back here through the caller's loop.
  int64_t ms = deadline > now ? (deadline - now + 999'999) / 1'000'000 : 0;
  emscripten_sleep(static_cast<unsigned>(ms));
}

}  // namespace

void SoundCrc::Samples(std::span<const int16_t> interleaved) {
  // WebAssembly is little-endian: the samples' bytes are the WAV data's bytes.
  crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(interleaved.data()),
                                     static_cast<uInt>(interleaved.size_bytes())));
}

void WebAudioOutput::Samples(std::span<const int16_t> interleaved) {
  PageSamples(interleaved.data(), static_cast<int>(interleaved.size()));
}

WebHost::WebHost(WebHostSettings settings) : settings_(settings) {
  int64_t start = MonotonicNanoseconds();
  ticks_ = TickSchedule(start);
  retrace_ = RetraceClock(start);
  last_yield_ = start;
}

pc::AudioSink& WebHost::audio() {
  if (settings_.virtual_time) return crc_;
  return web_audio_;
}

uint64_t WebHost::Now() const {
  if (settings_.virtual_time) return virtual_now_;
  return TickSchedule::PitClocks(MonotonicNanoseconds() - ticks_.start_ns());
}

bool WebHost::DeliverDueTicks(pc::Pc& pc, int64_t now) {
  if (now < ticks_.NextDue()) return false;
  lost_ticks_ += ticks_.Skip(now, kCatchUpTicks);
  while (ticks_.NextDue() <= now) {
    ticks_.Advance();
    pc.RaiseTimerInterrupt();
  }
  return true;
}

void WebHost::WaitForInterrupt(pc::Pc& pc) {
  if (settings_.virtual_time) {
    keys_.Deliver(pc, pc.vga().current_frame());
    YieldNowAndThen(pc);
    virtual_now_ = (virtual_now_ / pc::kPitClocksPerTick + 1) * pc::kPitClocksPerTick;
    pc.RaiseTimerInterrupt();
    return;
  }
  // The program halts here with its frame written: the picture is complete.
  PresentIfNew(pc, pc.vga().current_frame());
  for (;;) {
    keys_.Deliver(pc, pc.vga().current_frame());
    PumpEvents(pc);
    EndIfAsked(pc);
    if (DeliverDueTicks(pc, MonotonicNanoseconds())) return;
    SleepUntilNs(ticks_.NextDue());
  }
}

void WebHost::Poll(pc::Pc& pc) {
  if (settings_.virtual_time) return;
  PumpEvents(pc);
  EndIfAsked(pc);
  DeliverDueTicks(pc, MonotonicNanoseconds());
}

bool WebHost::InRetrace(pc::Pc& pc) {
  if (settings_.virtual_time) {
    // Every wait for a retrace sees its end and its start at once.
    virtual_retrace_ = !virtual_retrace_;
    return virtual_retrace_;
  }
  int64_t now = MonotonicNanoseconds();
  bool retrace = retrace_.InRetrace(now);
  if (pc.cpu().running()) {
    // A driver reading the register gets the state of the moment, and the
    // page never gets a turn under x86 code.
    last_retrace_ = retrace;
    return retrace;
  }
  if (retrace == last_retrace_) {
    // A wait for the other state: sleep until it comes, letting the ticks
    // that fall due meanwhile in at their times. The change is reported
    // even if the wake-up came after the short retrace was over.
    int64_t change = retrace_.NextChange(now);
    for (;;) {
      PumpEvents(pc);
      EndIfAsked(pc);
      int64_t due = ticks_.NextDue();
      if (due >= change) break;
      SleepUntilNs(due);
      DeliverDueTicks(pc, MonotonicNanoseconds());
    }
    SleepUntilNs(change);
    retrace = !retrace;
  }
  last_retrace_ = retrace;
  return retrace;
}

void WebHost::PumpEvents(pc::Pc& pc) {
  for (int event = PageNextEvent(); event != 0; event = PageNextEvent()) {
    int kind = event >> 24 & 0xFF;
    if (kind == kEventEnd) {
      end_requested_ = true;
    } else if (kind == kEventPause) {
      paused_ = (event & 1) != 0;
    } else if (kind == kEventKey && !paused_ && !settings_.virtual_time) {
      // While paused the show takes no keys.
      int modifiers = event >> 16 & 0xFF;
      KeyModifiers held;
      held.shift = (modifiers & kModifierShift) != 0;
      held.ctrl = (modifiers & kModifierCtrl) != 0;
      held.alt = (modifiers & kModifierAlt) != 0;
      held.caps_lock = (modifiers & kModifierCapsLock) != 0;
      held.num_lock = (modifiers & kModifierNumLock) != 0;
      if (auto key = TranslateKey(event >> 8 & 0xFF, held, event & 0xFF)) {
        pc.bios().PushKey(key->scan_code, key->character);
      }
    }
  }
  // The page gets its turns while paused only outside x86 code.
  if (paused_ && !pc.cpu().running()) HoldWhilePaused(pc);
}

void WebHost::HoldWhilePaused(pc::Pc& pc) {
  int64_t from = MonotonicNanoseconds();
  PageSoundPaused(1);
  ReportStatus(pc);
  while (paused_ && !end_requested_) {
    emscripten_sleep(kPausedPollMs);
    for (int event = PageNextEvent(); event != 0; event = PageNextEvent()) {
      int kind = event >> 24 & 0xFF;
      if (kind == kEventEnd) end_requested_ = true;
      if (kind == kEventPause) paused_ = (event & 1) != 0;
    }
  }
  paused_ = false;
  int64_t held = MonotonicNanoseconds() - from;
  ticks_.Shift(held);
  retrace_.Shift(held);
  PageSoundPaused(0);
  ReportStatus(pc);
}

void WebHost::EndIfAsked(pc::Pc& pc) {
  if (!end_requested_ || ending_) return;
  if (pc.cpu().running()) {
    // Under x86 code nothing may unwind: the call stops, and the show ends
    // at the next wait or key check in the program's own code.
    pc.cpu().Stop(pc::CpuResult::kEndRequested);
    return;
  }
  ending_ = true;
  if (end_handler_) end_handler_();
  pc.Terminate(0);
}

void WebHost::YieldNowAndThen(pc::Pc& pc) {
  int64_t now = MonotonicNanoseconds();
  if (now - last_yield_ < kVirtualSliceNs) return;
  ReportStatus(pc);
  emscripten_sleep(0);
  last_yield_ = MonotonicNanoseconds();
  for (int event = PageNextEvent(); event != 0; event = PageNextEvent()) {
    if ((event >> 24 & 0xFF) == kEventEnd) end_requested_ = true;
  }
  EndIfAsked(pc);
}

void WebHost::ReportStatus(pc::Pc& pc) {
  PageStatus(static_cast<int>(pc.vga().frames()), static_cast<double>(lost_ticks_), paused_ ? 1 : 0);
}

void WebHost::OnKeyboardPoll(pc::Pc& pc) {
  keys_.Deliver(pc, pc.vga().current_frame());
  if (settings_.virtual_time) return;
  PumpEvents(pc);
  EndIfAsked(pc);
}

void WebHost::PresentIfNew(pc::Pc& pc, int64_t frame) {
  if (frame <= presented_frame_ || text_mode_) return;
  presented_frame_ = frame;
  std::memcpy(shown_video_.data(), pc.vga().video(), shown_video_.size());
  shown_dac_ = pc.vga().dac();
  // ImageData's bytes are R, G, B, A: little-endian words A << 24 | B << 16 | G << 8 | R.
  std::array<uint32_t, 256> colours;
  for (size_t i = 0; i < colours.size(); ++i) {
    colours[i] = 0xFF000000u | uint32_t{pc::WidenDacComponent(shown_dac_[3 * i + 2])} << 16 |
                 uint32_t{pc::WidenDacComponent(shown_dac_[3 * i + 1])} << 8 |
                 pc::WidenDacComponent(shown_dac_[3 * i]);
  }
  for (size_t i = 0; i < rgba_.size(); ++i) rgba_[i] = colours[shown_video_[i]];
  PagePresent(rgba_.data(), shown_video_.data(), shown_dac_.data(), static_cast<int>(frame));
  ReportStatus(pc);
}

void WebHost::OnVideoMode(pc::Pc&, uint8_t mode) {
  text_mode_ = mode != pc::kMode320x200x256;
  if (text_mode_) PageBlank();
}

void WebHost::OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) {
  for (FrameSink* sink : sinks_) sink->Frame(pc, frame);
  if (settings_.virtual_time) return;
  // A frame the program never halted after (its work ran past the next
  // tick) is shown now, as the next retrace begins: still whole.
  PresentIfNew(pc, frame.index);
}

void WebHost::OnPrint(std::string_view text) {
  PrintToStandardError(text);
  PagePrint(text.data(), static_cast<int>(text.size()));
}

void WebHost::OnTerminate(pc::Pc& pc, int code) {
  for (FrameSink* sink : sinks_) sink->End(pc, code);
  ReportStatus(pc);
}

}  // namespace host
