#include "host/common/capture.h"

#include <algorithm>
#include <array>

#include "host/common/dro_writer.h"
#include "host/common/gif_capture.h"
#include "host/common/midi_file_writer.h"
#include "host/common/mp4_capture.h"
#include "host/common/wav_writer.h"

namespace host {
namespace {

template <typename T>
std::unique_ptr<Capture> Make() {
  return std::make_unique<T>();
}

constexpr std::array kFormats = {
    CaptureFormat{".gif", "an animated GIF of every frame", &Make<GifCapture>},
    CaptureFormat{".mp4", "a film with sound, through ffmpeg", &Make<Mp4Capture>},
    CaptureFormat{".wav", "the music as 16-bit stereo PCM", &Make<WavWriter>},
    CaptureFormat{".dro", "the AdLib card's register writes (DOSBox Raw OPL 2.0)", &Make<DroWriter>},
    CaptureFormat{".mid", "the bytes sent to the Roland card (Standard MIDI File)", &Make<MidiFileWriter>},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWith(std::string_view path, std::string_view ending) {
  return path.size() > ending.size() &&
         std::equal(ending.rbegin(), ending.rend(), path.rbegin(), [](char e, char p) { return e == Lower(p); });
}

}  // namespace

std::span<const CaptureFormat> CaptureFormats() { return kFormats; }

const CaptureFormat* FindCaptureFormat(std::string_view path) {
  for (const CaptureFormat& format : kFormats) {
    if (EndsWith(path, format.ending)) return &format;
  }
  return nullptr;
}

std::string CaptureEndings() {
  std::string text = "a file name ending in ";
  for (size_t i = 0; i < kFormats.size(); ++i) {
    if (i > 0) text += i + 1 == kFormats.size() ? " or " : ", ";
    text += kFormats[i].ending;
  }
  return text;
}

}  // namespace host
