/*
 * Finds a capture format by a file name's ending. The lookup, the kind test and the text for
 * messages all read the one table, so a new row reaches each of them.
 */
#include "host/common/capture.h"

#include <array>

#include "shared/ascii/ascii.h"

namespace host {
namespace {

constexpr std::array kFormats = {
    CaptureFormat{".gif", "an animated GIF of every frame", CaptureKind::kGif},
    CaptureFormat{".mp4", "a film with sound for players, phones and browsers (needs ffmpeg)", CaptureKind::kMp4},
    CaptureFormat{".mkv", "every frame and the sound losslessly, for archiving (needs ffmpeg)", CaptureKind::kMkv},
    CaptureFormat{".wav", "the music as 16-bit stereo PCM", CaptureKind::kWav},
    CaptureFormat{".dro", "the AdLib card's register writes (DOSBox Raw OPL 2.0)", CaptureKind::kDro},
    CaptureFormat{".mid", "the bytes sent to the Roland card (Standard MIDI File)", CaptureKind::kMid},
    CaptureFormat{".srt", "the headlines as SubRip subtitles, also in the window", CaptureKind::kSrt, true},
    CaptureFormat{".vtt", "the headlines as WebVTT subtitles, also in the window", CaptureKind::kVtt, true},
};

}  // namespace

std::span<const CaptureFormat> CaptureFormats() { return kFormats; }

// The first matching row wins, so an ending that is the tail of another has to stand after it.
// "SHOW.WAV" finds the ".wav" row.
const CaptureFormat* FindCaptureFormat(std::string_view path) {
  for (const CaptureFormat& format : kFormats) {
    if (ascii::EndsFolded(path, format.ending)) return &format;
  }
  return nullptr;
}

bool IsCaptureOf(std::string_view path, CaptureKind kind) {
  const CaptureFormat* format = FindCaptureFormat(path);
  // An unknown ending gives null, which is of no kind.
  return format != nullptr && format->kind == kind;
}

std::string CaptureEndings() {
  std::string text = "a file name ending in ";
  for (size_t i = 0; i < kFormats.size(); ++i) {
    // With eight rows, commas go before the second to the seventh and " or " before the eighth.
    if (i > 0) text += i + 1 == kFormats.size() ? " or " : ", ";
    text += kFormats[i].ending;
  }
  return text;
}

}  // namespace host
