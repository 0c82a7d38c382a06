// The page's film (MP4 or WebM, by the file's ending), made in its recording
// worker: the pictures of film_frame.h, on the ticks of the timer as in the
// native MP4 (a picture that stays up lasts longer rather than being coded
// again, but for the key frames), and the sound go to the browser's encoders (WebCodecs,
// host/web/film.js), which the worker's page side reaches as
// Module.page.film; the finished film is written into the program's file
// system under the capture's name. Built for the page only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/capture_file.h"
#include "host/capture/film_frame.h"
#include "host/capture/frame_timing.h"
#include "host/common/frame_sink.h"
#include "pc/audio_sink.h"

namespace host {

class PageFilmCapture : public Capture, public FrameSink, public pc::AudioSink {
 public:
  PageFilmCapture() = default;
  // Without Close, the encoders are stopped and the file is removed.
  ~PageFilmCapture() override;
  PageFilmCapture(const PageFilmCapture&) = delete;
  PageFilmCapture& operator=(const PageFilmCapture&) = delete;

  // Creates the file and starts the browser's encoders; false with the
  // reason where the browser cannot encode such a film.
  bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) override;
  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void End(pc::Pc& pc, int code) override;
  void Samples(std::span<const int16_t> interleaved) override;
  // Encodes what is left and writes the film; false with the reason when
  // the encoders failed, and then the file is removed.
  bool Close(std::string& error) override;
  FrameSink* frames() override { return this; }
  pc::AudioSink* audio() override { return audio_rate_ != 0 ? this : nullptr; }

 private:
  // Hands the picture over for the tick `tick`.
  void Send(uint64_t tick);
  void PadAudio(uint64_t up_to_frames, uint64_t slack);
  void Abandon();

  CaptureFile file_;
  bool encoding_ = false;
  uint32_t audio_rate_ = 0;
  FrameTiming timing_;
  uint64_t clocks_ = 0;
  uint64_t frames_written_ = 0;
  uint64_t audio_frames_ = 0;
  // Whether the last tick's picture was the one before, not sent again.
  bool held_ = false;
  // The picture before, which the next one is made from, and the film frame.
  FilmPicture before_{};
  FilmPicture now_{};
  std::vector<uint8_t> film_;
  // The colours of the last picture, which the next one is compared with.
  pc::Palette last_dac_{};
};

}  // namespace host
