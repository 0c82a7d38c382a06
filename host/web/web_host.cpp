/*
 * Carries a running show's output to the browser page and brings the page's events back. Frames,
 * samples, text and cues go out through the small JavaScript calls at the top; events come in as
 * packed integers, polled one at a time until a zero says there are none left. WebHost acts on
 * end, pause and key events and turns each frame into RGBA, while WebVirtualHost looks only for a
 * request to end, between slices of work. The browser runs its own code during the
 * emscripten_sleep calls, so the waits are also what keeps the page responsive.
 */
#include "host/web/web_host.h"

#include <emscripten.h>
#include <zlib.h>

#include <cmath>

#include "host/live/live_clock.h"
#include "host/web/page_protocol.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "pc/vga.h"

// The page's side (show.js), as `Module.page`; views into the module's
// memory, their lengths given from here.
// clang-format off
EM_JS(int, PageNextEvent, (), { return Module.page.nextEvent(); });
// The three arrays are views, not copies: their contents change when the module next writes there.
// The colours are counted in 32-bit words, hence the factor of 4 to reach a byte length.
EM_JS(void, PagePresent, (const uint32_t* rgba, int rgba_words, const uint8_t* video, int video_bytes,
                          const uint8_t* dac, int dac_bytes, int frame), {
  Module.page.present(HEAPU8.subarray(rgba, rgba + 4 * rgba_words), HEAPU8.subarray(video, video + video_bytes),
                      HEAPU8.subarray(dac, dac + dac_bytes), frame);
});
EM_JS(void, PageBlank, (), { Module.page.blank(); });
// HEAP16 is indexed in 16-bit elements, so the byte address is halved: address 1000 is element
// 500.
EM_JS(void, PageSamples, (const int16_t* samples, int count), {
  Module.page.samples(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
EM_JS(void, PageSoundPaused, (int paused), { Module.page.soundPaused(paused !== 0); });
EM_JS(void, PageStatus, (int frames, double lost_ticks, int paused, int keys, int scene), {
  Module.page.status(frames, lost_ticks, paused !== 0, keys, scene);
});
EM_JS(void, PagePrint, (const char* text, int length), { Module.page.print(UTF8ToString(text, length)); });
EM_JS(void, PageCue, (int ended, double start_ms, double end_ms, const char* text, int length), {
  Module.page.cue(ended !== 0, start_ms, end_ms, UTF8ToString(text, length));
});
// clang-format on

namespace host {
namespace {

// In virtual time the page gets a turn after this much of its own time.
constexpr int64_t kVirtualSliceNs = 50'000'000;

// The fields of an event of the page (page_protocol.json).
int EventKind(int event) { return event >> page::kShiftKind & 0xFF; }
// The shift binds tighter than the mask, so this takes the eight bits starting at `shift`; the
// mask also drops any copies of the sign bit.
int EventField(int event, int shift) { return event >> shift & 0xFF; }

}  // namespace

// The CRC carries on from call to call, so it covers the stream as a whole, while the loudness
// list gains one entry per call.
void SoundSummary::Samples(std::span<const int16_t> interleaved) {
  // WebAssembly is little-endian: the samples' bytes are the WAV data's bytes.
  crc_ = static_cast<uint32_t>(
      crc32(crc_, reinterpret_cast<const Bytef*>(interleaved.data()), static_cast<uInt>(interleaved.size_bytes())));
  double sum = 0;
  for (int16_t sample : interleaved) sum += static_cast<double>(sample) * sample;
  // An empty block still adds an entry, 0, which avoids dividing by zero. Samples 100 and -100 sum
  // to 20000 squared, a mean of 10000 and a loudness of 100.
  loudness_.push_back(
      interleaved.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(interleaved.size()))));
}

void PageCues::CueStarted(const Cue& cue) {
  PageCue(0, static_cast<double>(cue.start_ms), static_cast<double>(cue.end_ms), cue.text.data(),
          static_cast<int>(cue.text.size()));
}

void PageCues::CueEnded(const Cue& cue) {
  PageCue(1, static_cast<double>(cue.start_ms), static_cast<double>(cue.end_ms), cue.text.data(),
          static_cast<int>(cue.text.size()));
}

void WebAudioOutput::Samples(std::span<const int16_t> interleaved) {
  PageSamples(interleaved.data(), static_cast<int>(interleaved.size()));
}

void WebHost::PumpEvents(pc::Pc& pc) {
  // Under x86 code the page never gets a turn (nothing there may unwind):
  // its events wait for the next call outside.
  if (pc.cpu().running()) return;
  for (int event = PageNextEvent(); event != 0; event = PageNextEvent()) {
    if (EventKind(event) == page::kEventEnd) {
      RequestEnd();
    } else if (EventKind(event) == page::kEventPause) {
      // Bit 0 carries the wanted state, so a repeated event asks for the same state again instead
      // of toggling.
      SetPaused((event & 1) != 0);
    } else if (EventKind(event) == page::kEventKey) {
      int held = EventField(event, page::kShiftModifiers);
      KeyModifiers modifiers;
      modifiers.shift = (held & page::kModifierShift) != 0;
      modifiers.ctrl = (held & page::kModifierCtrl) != 0;
      modifiers.alt = (held & page::kModifierAlt) != 0;
      modifiers.caps_lock = (held & page::kModifierCapsLock) != 0;
      modifiers.num_lock = (held & page::kModifierNumLock) != 0;
      // Only a key that PressKey accepts is counted and reported.
      if (PressKey(pc, EventField(event, page::kShiftUsage), modifiers, EventField(event, page::kShiftLayout))) {
        ++keys_taken_;
        ReportStatus(paused());
      }
    }
  }
}

void WebHost::Present(std::span<const uint8_t> video, const pc::Palette& dac) {
  // ImageData's bytes are R, G, B, A: little-endian words A << 24 | B << 16 | G << 8 | R.
  std::array<uint32_t, 256> colours;
  for (size_t i = 0; i < colours.size(); ++i) {
    // Each colour has three DAC components in the order red, green, blue: colour 2 reads entries
    // 6, 7 and 8. Alpha is always 255, so the picture is opaque.
    colours[i] = 0xFF000000u | uint32_t{pc::WidenDacComponent(dac[3 * i + 2])} << 16 |
                 uint32_t{pc::WidenDacComponent(dac[3 * i + 1])} << 8 | pc::WidenDacComponent(dac[3 * i]);
  }
  // Needs at least as many bytes in `video` as rgba_ has entries.
  for (size_t i = 0; i < rgba_.size(); ++i) rgba_[i] = colours[video[i]];
  PagePresent(rgba_.data(), static_cast<int>(rgba_.size()), video.data(), static_cast<int>(video.size()), dac.data(),
              static_cast<int>(dac.size()), static_cast<int>(shown_frame()));
  ReportStatus(false);
}

void WebHost::OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) {
  // Counted before the base class runs, so that a status sent from within it carries this frame's
  // scene.
  scenes_.Frame(pc.dos());
  LiveHost::OnFrame(pc, frame);
}

void WebHost::ReportStatus(bool paused) const {
  // The shown frame's number becomes a count by adding one.
  PageStatus(static_cast<int>(shown_frame() + 1), static_cast<double>(lost_ticks()), paused ? 1 : 0,
             static_cast<int>(keys_taken_), static_cast<int>(scenes_.scene()));
}

void WebHost::PictureShown(bool shown) {
  if (!shown) PageBlank();
}

void WebHost::WaitForEvent(int timeout_ms) { emscripten_sleep(static_cast<unsigned>(timeout_ms)); }

void WebHost::SleepUntil(int64_t deadline_ns) {
  // The page's timers count whole milliseconds; a wake-up a little early
  // comes back here through the caller's loop.
  int64_t now = MonotonicNanoseconds();
  // Rounds up, so a remainder under a millisecond still sleeps: 2,300,000 ns gives 3 ms. A
  // deadline already past gives 0, which still yields to the page.
  int64_t ms = deadline_ns > now ? (deadline_ns - now + 999'999) / 1'000'000 : 0;
  emscripten_sleep(static_cast<unsigned>(ms));
}

void WebHost::PauseChanged(bool paused) {
  PageSoundPaused(paused ? 1 : 0);
  ReportStatus(paused);
}

void WebHost::OnPrint(std::string_view text) {
  LiveHost::OnPrint(text);
  PagePrint(text.data(), static_cast<int>(text.size()));
}

WebVirtualHost::WebVirtualHost() : last_turn_(MonotonicNanoseconds()) {}

void WebVirtualHost::WaitForInterrupt(pc::Pc& pc) {
  int64_t now = MonotonicNanoseconds();
  if (now - last_turn_ >= kVirtualSliceNs) {
    PageStatus(static_cast<int>(pc.vga().frames()), 0, 0, 0, static_cast<int>(scenes_.scene()));
    emscripten_sleep(0);
    // Read again after the sleep, so the page's own time does not count towards the next slice.
    last_turn_ = MonotonicNanoseconds();
    // Other kinds of event are taken off the queue and dropped.
    for (int event = PageNextEvent(); event != 0; event = PageNextEvent()) {
      if (EventKind(event) == page::kEventEnd) RequestEnd();
    }
    EndIfAsked(pc);
  }
  HeadlessHost::WaitForInterrupt(pc);
}

void WebVirtualHost::OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) {
  scenes_.Frame(pc.dos());
  HeadlessHost::OnFrame(pc, frame);
}

void WebVirtualHost::OnPrint(std::string_view text) {
  HeadlessHost::OnPrint(text);
  PagePrint(text.data(), static_cast<int>(text.size()));
}

}  // namespace host
