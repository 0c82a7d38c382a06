// Captures the show losslessly for archives and for anyone who wants to
// encode it again: every presented frame at 320x200 in its own colours
// (FFV1, the DAC's 6-bit components widened to 8 bits as everywhere), each
// from its true time on, shown at 4:3, and the music as
// FLAC, and the headlines as a subtitle track (not shown by default), in a
// Matroska file. One ffmpeg does the encoding: the frames and the
// sound go to it as they come, raw, in a Matroska stream of our own on a
// pipe (raw video on a pipe carries no times), and it writes the file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/capture_file.h"
#include "host/capture/cues.h"
#include "host/capture/frame_timing.h"
#include "host/common/frame_sink.h"
#include "host/process/child_process.h"
#include "pc/audio_sink.h"

namespace host {

class MkvCapture : public Capture, public FrameSink, public pc::AudioSink, public CueListener {
 public:
  // `program` is the ffmpeg to run (looked up in PATH).
  explicit MkvCapture(std::string program = "ffmpeg") : program_(std::move(program)) {}
  // Without Close, ffmpeg is stopped and the file removed.
  ~MkvCapture() override;
  MkvCapture(const MkvCapture&) = delete;
  MkvCapture& operator=(const MkvCapture&) = delete;

  // Creates the file and starts ffmpeg; an audio rate of 0 makes a film
  // without sound.
  bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) override;
  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void End(pc::Pc&, int) override {}
  void Samples(std::span<const int16_t> interleaved) override;
  // A cue goes into the stream once its end is known, behind the frames of
  // its time; ffmpeg puts it in its place.
  void CueEnded(const Cue& cue) override;
  // Ends the stream and waits for ffmpeg to finish the file; false with the
  // reason when something failed on the way, and then the file is removed.
  // After the show's end ended a wait, ffmpeg has two seconds to finish.
  bool Close(std::string& error) override;
  FrameSink* frames() override { return this; }
  pc::AudioSink* audio() override { return audio_rate_ != 0 ? this : nullptr; }

  // The ffmpeg run: the stream on its standard input, the file on its
  // descriptor 3, encoding with `threads` threads.
  static std::vector<std::string> Arguments(int threads);
  // The stream's start: its header and the tracks, the subtitles' in
  // `subtitle_language` (none when it is empty).
  static std::vector<uint8_t> StreamHeader(uint32_t audio_rate, std::string_view subtitle_language);
  // One frame from `time` for `length` (microseconds), its picture as
  // three planes of 8-bit G, B and R.
  static std::vector<uint8_t> VideoBlock(std::span<const uint8_t> planes, uint64_t time, uint64_t length);
  // A cue's text (UTF-8) from `time` for `length` (microseconds).
  static std::vector<uint8_t> SubtitleBlock(std::string_view text, uint64_t time, uint64_t length);
  // Sound from `time` (microseconds): 16-bit stereo, interleaved.
  static std::vector<uint8_t> AudioBlock(std::span<const int16_t> interleaved, uint64_t time);

 private:
  void Send(const std::vector<uint8_t>& bytes);
  void Fail(const std::string& error);
  void Abandon();

  std::string program_;
  CaptureFile file_;
  ChildProcess ffmpeg_;
  int log_ = -1;
  int interrupt_fd_ = -1;
  uint32_t audio_rate_ = 0;
  std::string error_;
  // The show went on no further for this film: the interrupt descriptor
  // ended a wait. The frames so far make the film.
  bool stopped_ = false;
  FrameClock clock_;
  uint64_t audio_frames_ = 0;
  uint64_t frames_ = 0;
  std::vector<uint8_t> planes_;
};

}  // namespace host
