#include "host/capture/capture.h"

#include <array>
#include <type_traits>

#include "host/capture/dro_writer.h"
#include "host/capture/gif_capture.h"
#include "host/capture/midi_file_writer.h"
#include "host/capture/mkv_capture.h"
#include "host/capture/mp4_capture.h"
#include "host/capture/page_film_capture.h"
#include "host/capture/subtitle_capture.h"
#include "host/capture/wav_writer.h"
#include "shared/ascii/ascii.h"

namespace host {
namespace {

// Which captures a program makes. The native one makes every one. The
// page's two programs compile this file themselves: the recording worker's
// makes every one that needs no other program, its films encoded by the
// browser; the page's own makes none, as it records nothing itself, and so
// links no writer and no giflib.
enum class Program { kNative, kPageRecorder, kPage };
#if !defined(__EMSCRIPTEN__)
constexpr Program kProgram = Program::kNative;
#elif defined(INTRO_PAGE_RECORDER)
constexpr Program kProgram = Program::kPageRecorder;
#else
constexpr Program kProgram = Program::kPage;
#endif

using Maker = std::unique_ptr<Capture> (*)();

// What makes a capture of each kind.
template <typename Format>
struct Made {
  static std::unique_ptr<Capture> Make() { return std::make_unique<Format>(); }
};
template <SubtitleCapture::Form form>
struct Subtitles {
  static std::unique_ptr<Capture> Make() { return std::make_unique<SubtitleCapture>(form); }
};

// A capture that needs no other program, made by `Making`.
template <typename Making>
constexpr Maker Writes() {
  if constexpr (kProgram != Program::kPage) return &Making::Make;
  return nullptr;
}

// A film: natively `Native`, which runs ffmpeg (and x264); in the recording
// worker the browser's encoders, where `browser` says they make it too.
template <typename Native, bool browser>
constexpr Maker Films() {
  if constexpr (kProgram == Program::kNative && !std::is_void_v<Native>) return &Made<Native>::Make;
  if constexpr (kProgram == Program::kPageRecorder && browser) return &Made<PageFilmCapture>::Make;
  return nullptr;
}

constexpr auto kFormats = std::to_array<CaptureFormat>({
    {".gif", "an animated GIF of every frame", Writes<Made<GifCapture>>()},
    {".mp4", "a film with sound for players, phones and browsers (needs ffmpeg)", Films<Mp4Capture, true>()},
    {".mkv", "every frame and the sound losslessly, for archiving (needs ffmpeg)", Films<MkvCapture, false>()},
#ifdef __EMSCRIPTEN__
    {".webm", "a film with sound as VP9 and Opus, for a browser that encodes no H.264", Films<void, true>()},
#endif
    {".wav", "the music as 16-bit stereo PCM", Writes<Made<WavWriter>>()},
    {".dro", "the AdLib card's register writes (DOSBox Raw OPL 2.0)", Writes<Made<DroWriter>>(), false, "opl2",
     "writes an OPL2"},
    {".mid", "the bytes sent to the Roland card (Standard MIDI File)", Writes<Made<MidiFileWriter>>(), false, "mpu401",
     "sends MIDI"},
    {".srt", "the headlines as SubRip subtitles, also in the window",
     Writes<Subtitles<SubtitleCapture::Form::kSubRip>>(), true},
    {".vtt", "the headlines as WebVTT subtitles, also in the window",
     Writes<Subtitles<SubtitleCapture::Form::kWebVtt>>(), true},
});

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
