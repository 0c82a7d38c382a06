/*
 * Makes the capture object for a kind and hands its ownership to the caller, who still has to open
 * it. Both subtitle kinds share one class and differ only in the form given.
 */
#include "host/common/capture_formats.h"

#include "host/common/dro_writer.h"
#include "host/common/gif_capture.h"
#include "host/common/midi_file_writer.h"
#include "host/common/mkv_capture.h"
#include "host/common/mp4_capture.h"
#include "host/common/subtitle_capture.h"
#include "host/common/wav_writer.h"

namespace host {

std::unique_ptr<Capture> MakeCapture(CaptureKind kind) {
  // Without a default label, compiler warnings can point out a kind that has no case; a value
  // outside the cases falls through to null.
  switch (kind) {
    case CaptureKind::kGif: return std::make_unique<GifCapture>();
    case CaptureKind::kMp4: return std::make_unique<Mp4Capture>();
    case CaptureKind::kMkv: return std::make_unique<MkvCapture>();
    case CaptureKind::kWav: return std::make_unique<WavWriter>();
    case CaptureKind::kDro: return std::make_unique<DroWriter>();
    case CaptureKind::kMid: return std::make_unique<MidiFileWriter>();
    case CaptureKind::kSrt: return std::make_unique<SubtitleCapture>(SubtitleCapture::Form::kSubRip);
    case CaptureKind::kVtt: return std::make_unique<SubtitleCapture>(SubtitleCapture::Form::kWebVtt);
  }
  return nullptr;
}

}  // namespace host
