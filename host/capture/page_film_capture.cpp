#include "host/capture/page_film_capture.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "pc/host.h"
#include "pc/pc.h"
#include "shared/ascii/ascii.h"

// The worker's side (host/web/record.js and film.js). The waits give the
// worker its turn: the encoders hand over what they made meanwhile.
// clang-format off
EM_ASYNC_JS(int, PageFilmOpen, (const char* kind, int rate, char* said, int room), {
  const line = await Module.page.film.open(UTF8ToString(kind), rate);
  stringToUTF8(line, said, room);
  return line ? 0 : 1;
});
EM_JS(void, PageFilmPicture, (const uint8_t* planes, int bytes, double timestamp, double duration, int key,
                              int quantizer), {
  Module.page.film.picture(HEAPU8.subarray(planes, planes + bytes), timestamp, duration, key !== 0, quantizer);
});
EM_JS(int, PageFilmFull, (), { return Module.page.film.full() ? 1 : 0; });
EM_ASYNC_JS(void, PageFilmRoomForMore, (), { await Module.page.film.roomForMore(); });
EM_JS(void, PageFilmSamples, (const int16_t* samples, int count), {
  Module.page.film.samples(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
EM_ASYNC_JS(int, PageFilmFinish, (const char* path, char* said, int room), {
  const line = await Module.page.film.finish(UTF8ToString(path));
  stringToUTF8(line, said, room);
  return line ? 0 : 1;
});
EM_JS(void, PageFilmAbandon, (), { Module.page.film.abandon(); });
// clang-format on

namespace host {
namespace {

// Stereo frames the sound may lag behind the pictures before silence fills in.
constexpr uint64_t kAudioSlack = 4096;

// A line from the worker's side.
using Said = std::array<char, 512>;

uint64_t AudioFramesFor(uint64_t ticks, uint32_t rate) { return ticks * rate * pc::kPitClocksPerTick / pc::kPitHz; }

// PIT clocks as whole microseconds, the encoders' time base, as the native films have it.
double Microseconds(uint64_t clocks) { return static_cast<double>(MicrosecondsOf(clocks)); }

}  // namespace

PageFilmCapture::~PageFilmCapture() { Abandon(); }

void PageFilmCapture::Abandon() {
  if (encoding_) PageFilmAbandon();
  encoding_ = false;
  if (file_.is_open()) file_.Remove();
}

bool PageFilmCapture::Open(const std::string& path, const CaptureSettings& settings, std::string& error) {
  Abandon();
  audio_rate_ = settings.audio_rate;
  if (!file_.Open(path, settings.interrupt_fd, error)) return false;
  std::string kind = path.substr(path.rfind('.') + 1);
  std::transform(kind.begin(), kind.end(), kind.begin(), ascii::Lower);
  Said said{};
  if (PageFilmOpen(kind.c_str(), static_cast<int>(audio_rate_), said.data(), static_cast<int>(said.size())) == 0) {
    error = "cannot record '" + path + "': " + said.data();
    PageFilmAbandon();
    file_.Remove();
    return false;
  }
  encoding_ = true;
  return true;
}

void PageFilmCapture::Frame(pc::Pc& pc, const pc::FrameRecord& frame) {
  if (!encoding_) return;
  clocks_ += timing_.Length(pc.host().Now());
  // The film runs at one picture per tick: a frame that stayed up for
  // several ticks lasts as many, counted from the run's start so that nothing drifts.
  uint64_t ticks = (clocks_ + pc::kPitClocksPerTick / 2) / pc::kPitClocksPerTick;
  if (ticks <= frames_written_) return;
  // The sound of these ticks goes first.
  if (audio_rate_ != 0) PadAudio(AudioFramesFor(ticks, audio_rate_), kAudioSlack);
  // The picture before, once more, is not encoded again: the one sent lasts
  // until the next (the muxer takes each picture's length from the next one's
  // time), but for the key frames, which come every kFilmKeyFrames ticks.
  bool again = frames_written_ > 0 && frame.video.size() == now_.video.size() &&
               std::equal(frame.video.begin(), frame.video.end(), now_.video.begin()) && *frame.dac == now_.dac;
  if (!again) {
    before_ = now_;
    std::copy_n(frame.video.begin(), std::min(frame.video.size(), now_.video.size()), now_.video.begin());
    now_.dac = *frame.dac;
    UpdateFilmFrame(frames_written_ > 0 ? &before_ : nullptr, now_, film_, nullptr);
  }
  for (; frames_written_ < ticks; ++frames_written_) {
    held_ = again && frames_written_ % kFilmKeyFrames != 0;
    if (!held_) Send(frames_written_);
    again = true;
  }
}

void PageFilmCapture::Send(uint64_t tick) {
  // Frames whose colours are fading are coded coarser, where the encoder
  // takes a quantizer.
  bool fading = now_.dac != last_dac_;
  last_dac_ = now_.dac;
  uint64_t start = tick * pc::kPitClocksPerTick;
  double timestamp = Microseconds(start);
  PageFilmPicture(film_.data(), static_cast<int>(film_.size()), timestamp,
                  Microseconds(start + pc::kPitClocksPerTick) - timestamp, tick % kFilmKeyFrames == 0 ? 1 : 0,
                  fading ? kFilmFadeQuantizer : kFilmQuantizer);
  // Memory stays bounded: the show waits while the encoder has enough.
  if (PageFilmFull() != 0) PageFilmRoomForMore();
}

void PageFilmCapture::PadAudio(uint64_t up_to_frames, uint64_t slack) {
  // The sound source renders every tick ahead of the picture; silence fills
  // in only where it has fallen behind, such as a run without a sound card.
  if (audio_frames_ + slack >= up_to_frames) return;
  static constexpr std::array<int16_t, 2048> kSilence{};
  while (audio_frames_ < up_to_frames) {
    uint64_t frames = std::min<uint64_t>(up_to_frames - audio_frames_, kSilence.size() / 2);
    PageFilmSamples(kSilence.data(), static_cast<int>(frames * 2));
    audio_frames_ += frames;
  }
}

void PageFilmCapture::Samples(std::span<const int16_t> interleaved) {
  if (!encoding_) return;
  PageFilmSamples(interleaved.data(), static_cast<int>(interleaved.size()));
  audio_frames_ += interleaved.size() / 2;
}

void PageFilmCapture::End(pc::Pc&, int) {
  // The last picture held lasts to the film's end: it is sent once more at
  // the last tick, whose length the muxer takes from it.
  if (encoding_ && held_) Send(frames_written_ - 1);
  held_ = false;
  // The sound lasts as long as the pictures.
  if (encoding_ && audio_rate_ != 0) PadAudio(AudioFramesFor(frames_written_, audio_rate_), 0);
}

bool PageFilmCapture::Close(std::string& error) {
  error.clear();
  if (!file_.is_open()) return true;
  std::string path = file_.path();
  if (!encoding_ || frames_written_ == 0) {
    // A run that ended before its first frame leaves no film; the run says why.
    Abandon();
    return true;
  }
  encoding_ = false;
  if (!file_.Close(error)) {
    PageFilmAbandon();
    std::remove(path.c_str());
    return false;
  }
  Said said{};
  if (PageFilmFinish(path.c_str(), said.data(), static_cast<int>(said.size())) == 0) {
    error = "the film '" + path + "' could not be made: " + said.data();
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace host
