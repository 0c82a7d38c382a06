// Captures the show as an MP4 through Debian's ffmpeg program: every
// presented frame as raw RGB on a pipe at the PC timer's exact rate of
// 1193182/65536 frames per second, scaled by ffmpeg with nearest-neighbour
// sampling to 1280x960 (4:3) and encoded as RGB H.264, and, when a sound
// source is attached, the show's audio as 16-bit stereo on a second pipe.
// ffmpeg is started directly, never through a shell.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/common/capture.h"
#include "host/common/frame_sink.h"
#include "host/common/frame_timing.h"
#include "pc/audio_sink.h"

namespace host {

constexpr int kMp4Width = 1280;
constexpr int kMp4Height = 960;

class Mp4Capture : public Capture, public FrameSink, public pc::AudioSink {
 public:
  // `program` is the ffmpeg to run (looked up in PATH).
  explicit Mp4Capture(std::string program = "ffmpeg") : program_(std::move(program)) {}
  ~Mp4Capture() override;
  Mp4Capture(const Mp4Capture&) = delete;
  Mp4Capture& operator=(const Mp4Capture&) = delete;

  // Starts ffmpeg writing `path`; an audio rate of 0 makes a film without
  // sound. False with the reason in `error` when it cannot start, for one
  // when ffmpeg is not installed.
  bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) override;
  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void End(pc::Pc& pc, int code) override;
  void Samples(std::span<const int16_t> interleaved) override;
  // Ends the input and waits for ffmpeg; false with the reason when a write
  // failed or ffmpeg did not finish cleanly.
  bool Close(std::string& error) override;
  FrameSink* frames() override { return this; }
  pc::AudioSink* audio() override { return audio_rate_ != 0 ? this : nullptr; }
  uint64_t frames_written() const { return frames_written_; }

  // The arguments ffmpeg is run with.
  static std::vector<std::string> Arguments(const std::string& path, uint32_t audio_rate);

 private:
  bool WriteAll(int fd, const void* bytes, size_t count);
  uint64_t AudioFramesFor(uint64_t ticks) const;
  void PadAudio(uint64_t up_to_frames, uint64_t slack);

  std::string program_;
  pid_t child_ = -1;
  int video_fd_ = -1;
  int audio_fd_ = -1;
  uint32_t audio_rate_ = 0;
  std::string error_;
  FrameTiming timing_;
  uint64_t clocks_ = 0;
  uint64_t frames_written_ = 0;
  uint64_t audio_frames_ = 0;
  std::array<uint8_t, 320 * 200 * 3> rgb_{};
};

}  // namespace host
