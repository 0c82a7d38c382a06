// Where the sound devices' output goes: one stream of interleaved 16-bit
// stereo samples, handed over tick by tick in the PC's time.
#pragma once

#include <cstdint>
#include <span>

namespace pc {

constexpr uint32_t kAudioRate = 44100;

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // `frames` stereo sample pairs: left, right, left, right, ...
  virtual void Samples(std::span<const int16_t> interleaved) = 0;
};

}  // namespace pc
