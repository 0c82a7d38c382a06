/*
 * Turns a capture kind into a new capture object for that format, which the caller owns and still
 * has to open.
 */
#include "host/capture/capture_formats.h"

#include "host/capture/dro_writer.h"
#include "host/capture/gif_capture.h"
#include "host/capture/midi_file_writer.h"
#include "host/capture/mkv_capture.h"
#include "host/capture/mp4_capture.h"
#include "host/capture/wav_writer.h"

namespace host {

std::unique_ptr<Capture> MakeCapture(CaptureKind kind) {
  switch (kind) {
    case CaptureKind::kGif: return std::make_unique<GifCapture>();
    case CaptureKind::kMp4: return std::make_unique<Mp4Capture>();
    case CaptureKind::kMkv: return std::make_unique<MkvCapture>();
    case CaptureKind::kWav: return std::make_unique<WavWriter>();
    case CaptureKind::kDro: return std::make_unique<DroWriter>();
    case CaptureKind::kMid: return std::make_unique<MidiFileWriter>();
  }
  // Reached only by a value outside the cases; without a default, compilers that check enum
  // switches can report a missing kind.
  return nullptr;
}

}  // namespace host
