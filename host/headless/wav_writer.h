// An audio sink that writes the stream as a 16-bit stereo PCM WAV file.
// The header's sizes are filled in when the writer is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "pc/audio_sink.h"

namespace host {

class WavWriter : public pc::AudioSink {
 public:
  WavWriter() = default;
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file; false (with the reason in `error`) when it cannot.
  bool Open(const std::string& path, uint32_t rate, std::string& error);
  void Samples(std::span<const int16_t> interleaved) override;
  // Completes the header; false when a write failed on the way.
  bool Close();
  uint64_t frames() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  uint32_t rate_ = pc::kAudioRate;
  uint64_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace host
