// The page host: the show compiled to WebAssembly, in a web page. Real time
// works as in the window host: ticks on an absolute schedule from the page's
// monotonic clock, the retrace from a virtual VGA display, keys from the
// page into the BIOS buffer, sound to Web Audio, Pause (also while the tab is
// hidden) shifting the schedule so that no tick is lost. Virtual time works
// as the headless host, as fast as it can, with the sound's CRC-32 in place
// of its output. Waits give the page its turn (emscripten_sleep); the page's
// side lives in page.js, reached only from this file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/common/frame_sink.h"
#include "host/common/key_schedule.h"
#include "host/sdl/layout.h"
#include "host/sdl/live_clock.h"
#include "pc/audio_sink.h"
#include "pc/host.h"

namespace host {

struct WebHostSettings {
  // Virtual time, as fast as it can, no sound output: the page's test mode.
  bool virtual_time = false;
};

// The sound stream's CRC-32 (zlib's) over the bytes a WAV file's data holds.
class SoundCrc : public pc::AudioSink {
 public:
  void Samples(std::span<const int16_t> interleaved) override;
  uint32_t value() const { return crc_; }

 private:
  uint32_t crc_ = 0;
};

// Hands each tick's samples to the page's Web Audio output.
class WebAudioOutput : public pc::AudioSink {
 public:
  void Samples(std::span<const int16_t> interleaved) override;
};

class WebHost : public pc::Host {
 public:
  explicit WebHost(WebHostSettings settings);

  // What ends the show when the page asks: it runs at the program's next
  // wait for a tick or key check, and leaves through the program's common
  // exit (it does not return).
  void SetEndHandler(std::function<void()> handler) { end_handler_ = std::move(handler); }
  void AddSink(FrameSink& sink) { sinks_.push_back(&sink); }
  KeySchedule& keys() { return keys_; }
  // Where the sound goes: Web Audio in real time, the CRC in virtual time.
  pc::AudioSink& audio();
  uint32_t sound_crc() const { return crc_.value(); }
  uint64_t lost_ticks() const { return lost_ticks_; }

  void WaitForInterrupt(pc::Pc& pc) override;
  void Poll(pc::Pc& pc) override;
  bool InRetrace(pc::Pc& pc) override;
  uint64_t Now() const override;
  void OnVideoMode(pc::Pc& pc, uint8_t mode) override;
  void OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void OnKeyboardPoll(pc::Pc& pc) override;
  void OnPrint(std::string_view text) override;
  void OnTerminate(pc::Pc& pc, int code) override;

 private:
  bool DeliverDueTicks(pc::Pc& pc, int64_t now);
  void PumpEvents(pc::Pc& pc);
  // Pause: the show and its sound stand still until the page resumes; the
  // tick schedule then moves on by the time paused, so no tick is lost.
  void HoldWhilePaused(pc::Pc& pc);
  void EndIfAsked(pc::Pc& pc);
  void PresentIfNew(pc::Pc& pc, int64_t frame);
  // Virtual time: gives the page a turn now and then, so that it stays alive.
  void YieldNowAndThen(pc::Pc& pc);
  void ReportStatus(pc::Pc& pc);

  WebHostSettings settings_;
  // Virtual time: the PIT clock, and the retrace that alternates.
  uint64_t virtual_now_ = 0;
  bool virtual_retrace_ = true;
  int64_t last_yield_ = 0;

  TickSchedule ticks_;
  RetraceClock retrace_;
  bool last_retrace_ = false;
  uint64_t lost_ticks_ = 0;
  bool paused_ = false;
  bool end_requested_ = false;
  bool ending_ = false;
  bool text_mode_ = false;
  int64_t presented_frame_ = -1;
  std::function<void()> end_handler_;

  // The frame last shown, as the page's canvas takes it (RGBA), and as the
  // VGA held it, for the page to read back.
  std::array<uint8_t, kPictureWidth * kPictureHeight> shown_video_{};
  std::array<uint8_t, 768> shown_dac_{};
  std::array<uint32_t, kPictureWidth * kPictureHeight> rgba_{};

  std::vector<FrameSink*> sinks_;
  KeySchedule keys_;
  SoundCrc crc_;
  WebAudioOutput web_audio_;
};

}  // namespace host
