#include "host/capture/capture.h"

#include <array>

#include "host/capture/dro_writer.h"
#include "host/capture/gif_capture.h"
#include "host/capture/midi_file_writer.h"
#include "host/capture/mkv_capture.h"
#include "host/capture/mp4_capture.h"
#include "host/capture/subtitle_capture.h"
#include "host/capture/wav_writer.h"
#include "shared/ascii/ascii.h"

namespace host {
namespace {

template <typename Format>
std::unique_ptr<Capture> Make() {
  return std::make_unique<Format>();
}

template <SubtitleCapture::Form form>
std::unique_ptr<Capture> MakeSubtitles() {
  return std::make_unique<SubtitleCapture>(form);
}

// The films run ffmpeg and x264, which only the native build links: in the
// page their rows make nothing.
template <typename Film>
constexpr auto MakeFilm() -> std::unique_ptr<Capture> (*)() {
#ifdef INTRO_FILM_CAPTURES
  return &Make<Film>;
#else
  return nullptr;
#endif
}

constexpr std::array kFormats = {
    CaptureFormat{".gif", "an animated GIF of every frame", &Make<GifCapture>},
    CaptureFormat{".mp4", "a film with sound for players, phones and browsers (needs ffmpeg)", MakeFilm<Mp4Capture>()},
    CaptureFormat{".mkv", "every frame and the sound losslessly, for archiving (needs ffmpeg)", MakeFilm<MkvCapture>()},
    CaptureFormat{".wav", "the music as 16-bit stereo PCM", &Make<WavWriter>},
    CaptureFormat{".dro", "the AdLib card's register writes (DOSBox Raw OPL 2.0)", &Make<DroWriter>, false, "opl2",
                  "writes an OPL2"},
    CaptureFormat{".mid", "the bytes sent to the Roland card (Standard MIDI File)", &Make<MidiFileWriter>, false,
                  "mpu401", "sends MIDI"},
    CaptureFormat{".srt", "the headlines as SubRip subtitles, also in the window",
                  &MakeSubtitles<SubtitleCapture::Form::kSubRip>, true},
    CaptureFormat{".vtt", "the headlines as WebVTT subtitles, also in the window",
                  &MakeSubtitles<SubtitleCapture::Form::kWebVtt>, true},
};

}  // namespace

std::span<const CaptureFormat> CaptureFormats() { return kFormats; }

const CaptureFormat* FindCaptureFormat(std::string_view path) {
  for (const CaptureFormat& format : kFormats) {
    if (ascii::EndsFolded(path, format.ending)) return &format;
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
