/*
 * Open creates the file and keeps a pointer to the cue track, which the capture doesn't own; Close
 * reads it, so the track has to live until then.
 */
#include "host/capture/subtitle_capture.h"

#include "host/capture/cues.h"

namespace host {

SubtitleCapture::~SubtitleCapture() {
  if (file_.is_open()) file_.Remove();
}

bool SubtitleCapture::Open(const std::string& path, const CaptureSettings& settings, std::string& error) {
  cues_ = settings.cues;
  return file_.Open(path, settings.interrupt_fd, error);
}

bool SubtitleCapture::Close(std::string& error) {
  error.clear();
  if (!file_.is_open()) return true;
  // A run without a cue track has no headlines to write down.
  std::vector<Cue> cues = cues_ ? cues_->Cues() : std::vector<Cue>();
  std::string text = form_ == Form::kSubRip ? SrtFile(cues) : VttFile(cues);
  file_.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // Write's outcome isn't looked at; this result decides whether the file stays.
  if (file_.Close(error)) return true;
  file_.Remove();
  return false;
}

}  // namespace host
