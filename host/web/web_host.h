// The page hosts: the show compiled to WebAssembly, in a web page. In real
// time the page is a live host like the window: its events are the page's
// keys, Pause (also while the tab is hidden) and a request to end; frames go
// to the canvas and sound to Web Audio. In virtual time (the page's test
// mode) it is the headless host, giving the page a turn now and then, with
// a summary of the sound in place of its output. Every wait gives the page its
// turn (emscripten_sleep); the page's side lives in page.js, reached only
// from web_host.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "host/capture/cues.h"
#include "host/common/scene_counter.h"
#include "host/headless/headless_host.h"
#include "host/live/live_host.h"
#include "pc/audio_sink.h"
#include "pc/screen.h"

namespace host {

// What the page's checks compare with the native sound: the stream's CRC-32
// (zlib's) over the bytes a WAV file's data holds, and each tick's loudness
// (the RMS of its samples; the sound hardware hands over a tick at a time).
class SoundSummary : public pc::AudioSink {
 public:
  // Room for a long show, so that nothing is allocated while it plays.
  SoundSummary() { loudness_.reserve(1 << 14); }
  void Samples(std::span<const int16_t> interleaved) override;
  uint32_t crc() const { return crc_; }
  const std::vector<float>& loudness() const { return loudness_; }

 private:
  uint32_t crc_ = 0;
  std::vector<float> loudness_;
};

// Hands each tick's samples to the page's Web Audio output.
class WebAudioOutput : public pc::AudioSink {
 public:
  void Samples(std::span<const int16_t> interleaved) override;
};

// Tells the page each headline as it enters the screen and once it has
// left, for its transcript, its voice and its checks.
class PageCues : public CueListener {
 public:
  void CueStarted(const Cue& cue) override;
  void CueEnded(const Cue& cue) override;
};

class WebHost : public LiveHost {
 public:
  WebHost() = default;
  pc::AudioSink& audio() { return audio_; }

  void OnPrint(std::string_view text) override;
  void OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) override;

 protected:
  void PumpEvents(pc::Pc& pc) override;
  void Present(std::span<const uint8_t> video, const pc::Palette& dac) override;
  void PictureShown(bool shown) override;
  void WaitForEvent(int timeout_ms) override;
  void SleepUntil(int64_t deadline_ns) override;
  void PauseChanged(bool paused) override;

 private:
  void ReportStatus(bool paused) const;

  // The frame on the canvas as ImageData takes it (RGBA).
  std::array<uint32_t, pc::kScreenBytes> rgba_{};
  WebAudioOutput audio_;
  // Keys the show's BIOS buffer took, for the page's status.
  uint32_t keys_taken_ = 0;
  SceneCounter scenes_;
};

class WebVirtualHost : public HeadlessHost {
 public:
  WebVirtualHost();
  pc::AudioSink& audio() { return sound_; }
  const SoundSummary& sound() const { return sound_; }

  void WaitForInterrupt(pc::Pc& pc) override;
  void OnPrint(std::string_view text) override;
  void OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) override;

 private:
  int64_t last_turn_ = 0;
  SceneCounter scenes_;
  SoundSummary sound_;
};

}  // namespace host
