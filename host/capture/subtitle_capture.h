// The headlines as a subtitle file beside the films, SubRip (.srt) or
// WebVTT (.vtt): one cue per headline shown, on the films' clock. The file
// is made before the show, so a name that cannot be written fails first,
// and written whole from the run's cue track when the capture closes, so a
// show ended early leaves a whole file of the headlines so far.
#pragma once

#include <string>

#include "host/capture/capture.h"
#include "host/capture/capture_file.h"

namespace host {

class SubtitleCapture : public Capture {
 public:
  enum class Form { kSubRip, kWebVtt };
  explicit SubtitleCapture(Form form) : form_(form) {}
  // Without Close, the file is removed.
  ~SubtitleCapture() override;
  SubtitleCapture(const SubtitleCapture&) = delete;
  SubtitleCapture& operator=(const SubtitleCapture&) = delete;

  bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) override;
  bool Close(std::string& error) override;

 private:
  Form form_;
  CaptureFile file_;
  const CueTrack* cues_ = nullptr;
};

}  // namespace host
