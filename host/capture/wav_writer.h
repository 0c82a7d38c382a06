// An audio sink that writes the stream as a 16-bit stereo PCM WAV file.
// Until the writer is closed the header says the data runs to the end of
// the file, so that a file cut short, or one written into a pipe, still
// plays to its end; closing fills in the true sizes where the file can be
// written at any place.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/capture/capture.h"
#include "host/capture/capture_file.h"
#include "pc/audio_sink.h"

namespace host {

class WavWriter : public Capture, public pc::AudioSink {
 public:
  WavWriter() = default;
  // Without Close, the file is removed.
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file for a stream at `settings.audio_rate`; false (with the
  // reason in `error`) when it cannot.
  bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) override;
  void Samples(std::span<const int16_t> interleaved) override;
  // Completes the header; false with the reason when a write failed on the
  // way, and then the file is removed.
  bool Close(std::string& error) override;
  pc::AudioSink* audio() override { return this; }
  // Stereo frames written so far.
  uint64_t sound_frames() const { return frames_; }

 private:
  CaptureFile file_;
  uint32_t rate_ = pc::kAudioRate;
  uint64_t frames_ = 0;
};

}  // namespace host
