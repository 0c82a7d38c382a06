// Captures the show as an MP4 that plays wherever films play, browsers and
// phones included: H.264 High at 4:2:0 with 8 bits, tagged BT.709 of the
// limited range, AAC sound, the index before the data (it starts at once
// on the web); its pictures are those of film_frame.h.
// The pictures go in chunks of a few seconds to encoders (x264, in threads
// of this program, one for each processor it may run on); Debian's ffmpeg
// program encodes the sound as it comes and, at the end, joins the chunks,
// the sound and the headlines' cues (a text track, not shown by default) at
// the PC timer's exact rate of 1193182/65536 frames per second. ffmpeg is
// started directly, never through a shell; the pieces wait in files without
// names, which vanish with the program however it ends.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/capture_file.h"
#include "host/capture/cues.h"
#include "host/capture/film_frame.h"
#include "host/capture/frame_timing.h"
#include "host/common/frame_sink.h"
#include "host/process/child_process.h"
#include "pc/audio_sink.h"
#include "pc/screen.h"

namespace host {

class Mp4Capture : public Capture, public FrameSink, public pc::AudioSink {
 public:
  using Picture = FilmPicture;

  // `program` is the ffmpeg to run (looked up in PATH).
  explicit Mp4Capture(std::string program = "ffmpeg") : program_(std::move(program)) {}
  // Without Close, the encoders are stopped and the file is removed.
  ~Mp4Capture() override;
  Mp4Capture(const Mp4Capture&) = delete;
  Mp4Capture& operator=(const Mp4Capture&) = delete;

  // Creates the file and starts ffmpeg for the sound; an audio rate of 0
  // makes a film without sound. False with the reason in `error` when it
  // cannot, for one when ffmpeg is not installed.
  bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) override;
  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void End(pc::Pc& pc, int code) override;
  void Samples(std::span<const int16_t> interleaved) override;
  // Encodes what is left, joins the chunks and the sound and writes the
  // film; false with the reason when something failed, and then the file
  // is removed. A wait here that the interrupt descriptor ends leaves a
  // film that cannot be finished: it is removed too.
  bool Close(std::string& error) override;
  FrameSink* frames() override { return this; }
  pc::AudioSink* audio() override { return audio_rate_ != 0 ? this : nullptr; }
  uint64_t frames_written() const { return frames_written_; }

  // x264's settings for one chunk of `frames` frames, as name=value pairs
  // of its own syntax. Each frame's quantizer is set as it is handed over:
  // three steps coarser where its colours differ from the frame's before.
  static std::vector<std::pair<std::string, std::string>> EncoderOptions(size_t frames);
  // The arguments of the ffmpeg runs. The sound takes 16-bit stereo on its
  // standard input and writes AAC into the file on its descriptor 3.
  static std::vector<std::string> SoundArguments(uint32_t audio_rate);
  // The join reads the chunks, one after the other, from its descriptor 4,
  // the sound (when there is one) and the headlines' cues as SubRip (when
  // there is a language for them) from the next ones, and writes the film
  // into the file on its descriptor 3, the cues as a text track.
  static std::vector<std::string> JoinArguments(bool sound, std::string_view subtitle_language = "");
  // The encoders to run at once on `processors`: one encoder of one thread
  // does the most for the processor time it takes. Beyond two processors
  // one is left to the show, whose sound the encoders cannot do without;
  // on two, the show's share is small enough to take from both.
  static int Encoders(int processors) { return processors <= 2 ? std::max(processors, 1) : processors - 1; }

 private:
  // Frames on their way to one encoder, which runs in a thread of its own.
  struct Chunk {
    std::vector<std::shared_ptr<const Picture>> frames;
    std::vector<bool> fading;
    std::thread encoder;
    std::vector<uint8_t> stream;  // the H.264 it made
    int done[2] = {-1, -1};       // the encoder writes a byte here when it is done
    std::string error;
  };

  // Encodes the chunk's frames into its stream, until `abort_fd` is readable.
  static void Encode(Chunk& chunk, int abort_fd);
  void SendChunk();
  // Waits for the oldest chunk; false when the interrupt descriptor came first.
  bool FinishOldest();
  void Fail(const std::string& error);
  // Stops every encoder and the sound's, and waits for them.
  void StopAll();
  void Abandon();
  uint64_t AudioFramesFor(uint64_t ticks) const;
  // The cues as SubRip in a file without a name, read from its start; -1
  // with the reason when it cannot be written.
  int SubtitleFile(std::span<const Cue> cues, std::string& reason) const;
  void PadAudio(uint64_t up_to_frames, uint64_t slack);
  void WriteSound(const void* bytes, size_t count);
  std::string Reason(const std::string& what, const ChildStatus& status) const;

  std::string program_;
  CaptureFile file_;
  int interrupt_fd_ = -1;
  // Written to give up: the encoders stop when it becomes readable.
  int abort_[2] = {-1, -1};
  int log_ = -1;    // what every ffmpeg of this film says, a file without a name
  int video_ = -1;  // the chunks' H.264, one after the other
  int encoders_ = 1;
  uint32_t audio_rate_ = 0;
  ChildProcess sound_encoder_;
  int sound_ = -1;  // the AAC it writes
  std::string error_;
  // The show went on no further for this film: the interrupt descriptor
  // ended a wait. The frames so far make the film.
  bool stopped_ = false;
  // Why the sound's encoder stopped taking the sound, if it did.
  std::string sound_refused_;
  FrameClock clock_;
  const CueTrack* cues_ = nullptr;
  uint64_t frames_written_ = 0;
  uint64_t audio_frames_ = 0;
  std::unique_ptr<Chunk> filling_;
  std::deque<std::unique_ptr<Chunk>> encoding_;
  // The colours of the last frame, which the next one is compared with.
  pc::Palette last_dac_{};
};

}  // namespace host
