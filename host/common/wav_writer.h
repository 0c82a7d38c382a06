// An audio sink that writes the stream as a 16-bit stereo PCM WAV file.
// The header's sizes are filled in when the writer is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "host/common/capture.h"
#include "pc/audio_sink.h"

namespace host {

class WavWriter : public Capture, public pc::AudioSink {
 public:
  WavWriter() = default;
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file for a stream at `settings.audio_rate`; false (with the
  // reason in `error`) when it cannot.
  bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) override;
  void Samples(std::span<const int16_t> interleaved) override;
  // Completes the header; false with the reason when a write failed on the way.
  bool Close(std::string& error) override;
  pc::AudioSink* audio() override { return this; }
  uint64_t frames() const { return frames_; }

 private:
  void Write(const uint8_t* bytes, size_t count);

  std::FILE* file_ = nullptr;
  uint32_t rate_ = pc::kAudioRate;
  uint64_t frames_ = 0;
  std::string path_;
  std::string error_;
};

}  // namespace host
