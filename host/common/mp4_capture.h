// Captures the show as an MP4 through Debian's ffmpeg program. The pictures
// go in chunks of a few seconds to several ffmpeg encoders at once, each
// scaling its frames with nearest-neighbour sampling to 1280x960 (4:3) and
// encoding them as RGB H.264; the sound, when a sound source is attached,
// goes as 16-bit stereo on a pipe to one more ffmpeg that encodes it as it
// comes. At the end one more run joins the chunks and the sound into the
// MP4, at the PC timer's exact rate of 1193182/65536 frames per second.
// ffmpeg is always started directly, never through a shell; the chunks wait
// in a private temporary directory that is removed at the end.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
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

  // Starts ffmpeg for the sound; an audio rate of 0 makes a film without
  // sound. False with the reason in `error` when it cannot start, for one
  // when ffmpeg is not installed.
  bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) override;
  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void End(pc::Pc& pc, int code) override;
  void Samples(std::span<const int16_t> interleaved) override;
  // Encodes what is left, joins the chunks and the sound into the file and
  // waits for every ffmpeg; false with the reason when one failed.
  bool Close(std::string& error) override;
  FrameSink* frames() override { return this; }
  pc::AudioSink* audio() override { return audio_rate_ != 0 ? this : nullptr; }
  uint64_t frames_written() const { return frames_written_; }

  // The arguments of the ffmpeg runs: one chunk of pictures, the sound, and
  // the join of both into `path`.
  // `fading` says of each frame of the chunk whether its colours differ
  // from the frame's before.
  static std::vector<std::string> ChunkArguments(const std::string& chunk, const std::vector<bool>& fading);
  // x264's zones for the runs of fading frames, in its own syntax.
  static std::string FadeZones(const std::vector<bool>& fading);
  static std::vector<std::string> SoundArguments(const std::string& sound, uint32_t audio_rate);
  static std::vector<std::string> JoinArguments(const std::string& video, const std::string& sound,
                                                const std::string& path);

 private:
  // One picture as the program left it: video memory and the DAC.
  struct Picture {
    std::array<uint8_t, 64000> video;
    std::array<uint8_t, 768> dac;
  };
  // Frames on their way to one encoder, which a thread of their own feeds.
  struct Chunk {
    pid_t child = -1;
    int fd = -1;
    std::vector<std::shared_ptr<const Picture>> frames;
    std::vector<bool> fading;
    std::thread feeder;
    std::string error;
  };

  void SendChunk();
  void FinishOldest();
  void Fail(const std::string& error);
  uint64_t AudioFramesFor(uint64_t ticks) const;
  void PadAudio(uint64_t up_to_frames, uint64_t slack);
  std::string Scratch(const std::string& name) const { return directory_ + "/" + name; }

  std::string program_;
  std::string path_;
  std::string directory_;
  uint32_t audio_rate_ = 0;
  pid_t audio_child_ = -1;
  int audio_fd_ = -1;
  std::string error_;
  FrameTiming timing_;
  uint64_t clocks_ = 0;
  uint64_t frames_written_ = 0;
  uint64_t audio_frames_ = 0;
  int chunks_started_ = 0;
  std::unique_ptr<Chunk> filling_;
  std::deque<std::unique_ptr<Chunk>> encoding_;
  bool closed_ = false;
  // The colours of the last frame, which the next one is compared with.
  std::array<uint8_t, 768> last_dac_{};
};

}  // namespace host
