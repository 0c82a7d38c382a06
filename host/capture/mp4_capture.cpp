#include "host/capture/mp4_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

// x264.h needs the fixed-width types declared before it.
#include <x264.h>

#include "pc/pc.h"
#include "pc/screen.h"
#include "pc/vga.h"

namespace host {

static_assert(kMacroblockUnchanged == X264_MBINFO_CONSTANT);

namespace {

// Stereo frames the sound may lag behind the pictures before silence fills in.
constexpr uint64_t kAudioSlack = 4096;
// Frames per chunk: each starts with a key frame. Smaller chunks leave less
// to encode once the show has ended, and each costs a key frame.
constexpr size_t kChunkFrames = kFilmKeyFrames;

const std::string kRate = std::to_string(pc::kPitHz) + "/" + std::to_string(pc::kPitClocksPerTick);

// A box of an MP4 file: its type, and where it, its contents and its end
// lie, counted from the same place as `at` below.
struct Box {
  uint64_t start = 0;
  uint64_t contents = 0;
  uint64_t end = 0;
  std::string type;
};

// The box whose header starts with `bytes` (8, or 16 for a 64-bit size),
// found at `at` of a stretch that ends at `limit`; false for one that does
// not fit there.
bool ParseBox(std::span<const uint8_t> bytes, uint64_t at, uint64_t limit, Box& box) {
  auto number = [&](size_t from, size_t count) {
    uint64_t value = 0;
    for (size_t i = from; i < from + count; ++i) value = value << 8 | bytes[i];
    return value;
  };
  if (bytes.size() < 8 || at + 8 > limit) return false;
  uint64_t size = number(0, 4);
  box = {at, at + 8, 0, std::string(reinterpret_cast<const char*>(&bytes[4]), 4)};
  if (size == 1) {
    if (bytes.size() < 16) return false;
    size = number(8, 8);
    box.contents = at + 16;
  } else if (size == 0) {
    size = limit - at;
  }
  box.end = at + size;
  return size >= box.contents - at && size <= limit - at;
}

// The boxes directly inside [from, limit) of `index`.
std::vector<Box> Children(const std::vector<uint8_t>& index, uint64_t from, uint64_t limit) {
  std::vector<Box> boxes;
  Box box;
  for (uint64_t at = from; at < limit; at = box.end) {
    std::span<const uint8_t> bytes(index.data() + at, static_cast<size_t>(std::min<uint64_t>(16, limit - at)));
    if (!ParseBox(bytes, at, limit, box) || box.end == at) break;
    boxes.push_back(box);
  }
  return boxes;
}

// Clears the "enabled" flag of every text track of the finished film in
// `fd`, so that players show the headlines only when asked to (ffmpeg
// enables the first track of every kind). False when the film's index
// cannot be read or written back.
bool DisableTextTracks(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  auto size = static_cast<uint64_t>(info.st_size);
  // The top-level boxes one header at a time, up to the index, which is read whole.
  Box moov;
  for (uint64_t at = 0; moov.type != "moov"; at = moov.end) {
    std::array<uint8_t, 16> header{};
    ssize_t got = pread(fd, header.data(), header.size(), static_cast<off_t>(at));
    if (got < 0 || !ParseBox(std::span(header.data(), static_cast<size_t>(got)), at, size, moov) || moov.end == at)
      return false;
  }
  std::vector<uint8_t> index(static_cast<size_t>(moov.end - moov.start));
  if (pread(fd, index.data(), index.size(), static_cast<off_t>(moov.start)) != static_cast<ssize_t>(index.size()))
    return false;
  for (const Box& trak : Children(index, moov.contents - moov.start, index.size())) {
    if (trak.type != "trak") continue;
    std::optional<Box> tkhd;
    bool text = false;
    for (const Box& child : Children(index, trak.contents, trak.end)) {
      if (child.type == "tkhd") tkhd = child;
      if (child.type != "mdia") continue;
      for (const Box& hdlr : Children(index, child.contents, child.end)) {
        // Version and flags, a predefined word, then the handler's type.
        if (hdlr.type != "hdlr" || hdlr.contents + 12 > hdlr.end) continue;
        std::string handler(reinterpret_cast<const char*>(&index[hdlr.contents + 8]), 4);
        text = handler == "sbtl" || handler == "text";
      }
    }
    if (!text || !tkhd || tkhd->contents + 4 > tkhd->end) continue;
    // The flags' last byte: bit 0 is "enabled".
    uint8_t flags = index[tkhd->contents + 3] & 0xFE;
    if (pwrite(fd, &flags, 1, static_cast<off_t>(moov.start + tkhd->contents + 3)) != 1) return false;
  }
  return true;
}

constexpr const char* kNoFfmpeg =
    "recording an MP4 needs the ffmpeg program, which is not installed (as root: apt-get install ffmpeg)";

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void ClosePair(int (&ends)[2]) {
  CloseIfOpen(ends[0]);
  CloseIfOpen(ends[1]);
}

// The sound's pipe: its writes wait in poll, where an interrupt can end
// the wait, and it holds some seconds of sound, so that they seldom wait.
void PrepareInput(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

std::string ChunkError(const std::string& reason) { return "encoding the film failed: " + reason; }

}  // namespace

Mp4Capture::~Mp4Capture() { Abandon(); }

std::vector<std::pair<std::string, std::string>> Mp4Capture::EncoderOptions(size_t frames) {
  // x264's fastest analysis, with the arithmetic coder, which makes the
  // film a quarter smaller for a tenth more time, and 8x8 transforms, which
  // make it High profile. A fixed quantizer without deblocking or
  // psycho-visual tuning keeps flat areas within a few steps of their
  // colour. Each chunk is one run of frames from a key frame on, without
  // B-frames, so that the chunks join as they are, one after the other.
  // Preset, quantizers and options were chosen by measuring time, size and
  // colour error over the whole demo show, in the film and in a browser.
  std::vector<std::pair<std::string, std::string>> options = {
      {"preset", "ultrafast"},
      {"tune", "psnr"},
      {"cabac", "1"},
      {"8x8dct", "1"},
      {"no-deblock", "1"},
      {"bframes", "0"},
      {"scenecut", "0"},
      {"keyint", std::to_string(std::max<size_t>(frames, 1))},
      {"qp", std::to_string(kFilmQuantizer)},
      {"threads", "1"},
      {"fps", kRate},
      {"colorprim", "bt709"},
      {"transfer", "bt709"},
      {"colormatrix", "bt709"},
      {"annexb", "1"},
      {"repeat-headers", "1"},
  };
  return options;
}

void Mp4Capture::Encode(Chunk& chunk, int abort_fd) {
  std::vector<std::pair<std::string, std::string>> options = EncoderOptions(chunk.frames.size());
  // The preset and tuning first, then the options over them.
  x264_param_t param;
  bool set = x264_param_default_preset(&param, options[0].second.c_str(), options[1].second.c_str()) == 0;
  for (const auto& [name, value] : options) {
    if (name != "preset" && name != "tune") set = set && x264_param_parse(&param, name.c_str(), value.c_str()) == 0;
  }
  param.i_width = kFilmWidth;
  param.i_height = kFilmHeight;
  param.i_csp = X264_CSP_I420;
  param.vui.b_fullrange = 0;
  param.analyse.b_mb_info = 1;
  param.i_log_level = X264_LOG_NONE;
  x264_t* encoder = set && x264_param_apply_profile(&param, "high") == 0 ? x264_encoder_open(&param) : nullptr;
  if (!encoder) {
    chunk.error = "the H.264 encoder refused its settings";
  } else {
    // One film frame, brought up to date from the picture before: x264
    // takes a copy of each frame as it is handed over. What did not change
    // is flagged, and x264 codes those macroblocks as skipped without
    // analysing them.
    std::vector<uint8_t> film;
    std::shared_ptr<const Picture> before;
    x264_picture_t in, out;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    in.img.i_stride[0] = kFilmWidth;
    in.img.i_stride[1] = in.img.i_stride[2] = kFilmWidth / 2;
    in.prop.mb_info_free = &std::free;
    // One call of the encoder (a null picture takes a delayed frame), its
    // output kept; false when it failed. The call comes first and the
    // NAL units are read after it.
    auto encode = [&](x264_picture_t* picture) {
      x264_nal_t* nals = nullptr;
      int count = 0;
      int bytes = x264_encoder_encode(encoder, &nals, &count, picture, &out);
      // The NAL units of one call lie one after the other in memory.
      if (bytes > 0 && count > 0) chunk.stream.insert(chunk.stream.end(), nals[0].p_payload, nals[0].p_payload + bytes);
      return bytes >= 0;
    };
    bool ok = true;
    constexpr size_t kMacroblocks = size_t{kFilmWidth / 16} * (kFilmHeight / 16);
    for (size_t i = 0; i < chunk.frames.size() && ok && !Readable(abort_fd); ++i) {
      // x264 frees the flags once it has used them; the first frame of a
      // chunk has none, having no frame before it.
      auto* flags = before ? static_cast<uint8_t*>(std::malloc(kMacroblocks)) : nullptr;
      UpdateFilmFrame(before.get(), *chunk.frames[i], film, flags);
      before = std::move(chunk.frames[i]);  // the one before the next; the rest need no memory
      in.img.plane[0] = film.data();
      in.img.plane[1] = film.data() + size_t{kFilmWidth} * kFilmHeight;
      in.img.plane[2] = in.img.plane[1] + size_t{kFilmWidth} * kFilmHeight / 4;
      in.i_pts = static_cast<int64_t>(i);
      in.prop.mb_info = flags;
      // Frames whose colours are fading are coded coarser.
      in.i_qpplus1 = (chunk.fading[i] ? kFilmFadeQuantizer : kFilmQuantizer) + 1;
      ok = encode(&in);
    }
    while (ok && x264_encoder_delayed_frames(encoder) > 0) ok = encode(nullptr);
    if (!ok) chunk.error = "the H.264 encoder failed";
    x264_encoder_close(encoder);
  }
  // What parsing the options allocated.
  x264_param_cleanup(&param);
  chunk.frames.clear();
  char byte = 1;
  (void)!write(chunk.done[1], &byte, 1);
}

std::vector<std::string> Mp4Capture::SoundArguments(uint32_t audio_rate) {
  // clang-format off
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
          "-f", "s16le", "-sample_rate", std::to_string(audio_rate), "-channels", "2", "-i", "pipe:0",
          "-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k", "-f", "mp4", "file:/proc/self/fd/3"};
  // clang-format on
}

std::vector<std::string> Mp4Capture::JoinArguments(bool sound, std::string_view subtitle_language) {
  // clang-format off
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                   "-f", "h264", "-framerate", kRate, "-i", "file:/proc/self/fd/4"};
  // clang-format on
  int next_fd = 5;
  if (sound) args.insert(args.end(), {"-i", "file:/proc/self/fd/" + std::to_string(next_fd++)});
  bool subtitles = !subtitle_language.empty();
  if (subtitles) args.insert(args.end(), {"-f", "srt", "-i", "file:/proc/self/fd/" + std::to_string(next_fd++)});
  args.insert(args.end(), {"-map", "0:v"});
  if (sound) args.insert(args.end(), {"-map", "1:a"});
  if (subtitles) args.insert(args.end(), {"-map", std::to_string(sound ? 2 : 1) + ":s"});
  // Frame n starts at exactly n ticks of the timer, in the timer's own
  // clock; the index goes before the data.
  args.insert(args.end(), {"-c", "copy", "-bsf:v",
                           "setts=ts=N*" + std::to_string(pc::kPitClocksPerTick) + ":duration=" +
                               std::to_string(pc::kPitClocksPerTick) + ":time_base=1/" + std::to_string(pc::kPitHz),
                           "-video_track_timescale", std::to_string(pc::kPitHz)});
  // The headlines as text, as QuickTime and browsers read it, not shown by default.
  if (subtitles) {
    args.insert(args.end(), {"-c:s", "mov_text", "-metadata:s:s:0", "language=" + std::string(subtitle_language),
                             "-disposition:s:0", "0"});
  }
  args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4", "file:/proc/self/fd/3"});
  return args;
}

int Mp4Capture::SubtitleFile(std::span<const Cue> cues, std::string& reason) const {
  int fd = AnonymousFile();
  std::string srt = SrtFile(cues);
  if (fd < 0 || !WriteFully(fd, srt.data(), srt.size(), interrupt_fd_, reason) || lseek(fd, 0, SEEK_SET) != 0) {
    if (reason.empty()) reason = std::strerror(errno);
    CloseIfOpen(fd);
    return -1;
  }
  return fd;
}

std::string Mp4Capture::Reason(const std::string& what, const ChildStatus& status) const {
  std::string said = LastLine(log_);
  return what + ": " + (said.empty() ? status.Describe("ffmpeg") : "ffmpeg: " + said);
}

bool Mp4Capture::Open(const std::string& path, const CaptureSettings& settings, std::string& error) {
  Abandon();
  error_.clear();
  stopped_ = false;
  sound_refused_.clear();
  audio_rate_ = settings.audio_rate;
  interrupt_fd_ = settings.interrupt_fd;
  cues_ = settings.cues;
  if (FindProgram(program_).empty()) {
    error = kNoFfmpeg;
    return false;
  }
  if (!file_.Open(path, interrupt_fd_, error)) return false;
  encoders_ = Encoders(AvailableProcessors());
  log_ = AnonymousFile();
  video_ = AnonymousFile();
  if (pipe2(abort_, O_CLOEXEC) != 0 || log_ < 0 || video_ < 0) {
    error = std::string("cannot prepare the film: ") + std::strerror(errno);
    Abandon();
    return false;
  }
  if (audio_rate_ != 0) {
    sound_ = AnonymousFile();
    ChildOptions options;
    options.args = SoundArguments(audio_rate_);
    options.args[0] = program_;
    options.input = ChildStream::Pipe();
    options.output = ChildStream::Null();
    options.error = ChildStream::Descriptor(log_);
    options.descriptors = {sound_};
    if (sound_ < 0) {
      error = std::string("cannot prepare the film's sound: ") + std::strerror(errno);
    } else if (sound_encoder_.Start(options, error)) {
      PrepareInput(sound_encoder_.input());
    }
    if (!sound_encoder_.running()) {
      Abandon();
      return false;
    }
  }
  filling_ = std::make_unique<Chunk>();
  return true;
}

void Mp4Capture::Fail(const std::string& error) {
  if (error_.empty() && !error.empty()) error_ = error;
}

void Mp4Capture::SendChunk() {
  Chunk& chunk = *filling_;
  if (pipe2(chunk.done, O_CLOEXEC) != 0) {
    Fail(ChunkError(std::strerror(errno)));
    return;
  }
  // The encoder starts once its frames are known, so that it can be told
  // which of them fade; it runs while the show goes on.
  chunk.encoder = std::thread(&Mp4Capture::Encode, std::ref(chunk), abort_[0]);
  encoding_.push_back(std::move(filling_));
  filling_ = std::make_unique<Chunk>();
}

bool Mp4Capture::FinishOldest() {
  Chunk& oldest = *encoding_.front();
  if (!WaitReady(oldest.done[0], POLLIN, interrupt_fd_)) return false;
  oldest.encoder.join();
  ClosePair(oldest.done);
  if (!oldest.error.empty()) Fail(ChunkError(oldest.error));
  // In the order of the show, each chunk after the one before.
  std::string reason;
  if (error_.empty() && !WriteFully(video_, oldest.stream.data(), oldest.stream.size(), -1, reason)) {
    Fail(ChunkError("cannot keep the encoded pictures: " + reason));
  }
  encoding_.pop_front();
  return true;
}

void Mp4Capture::StopAll() {
  if (abort_[1] >= 0) {
    char byte = 1;
    (void)!write(abort_[1], &byte, 1);
  }
  for (std::unique_ptr<Chunk>& chunk : encoding_) {
    if (chunk->encoder.joinable()) chunk->encoder.join();
    ClosePair(chunk->done);
  }
  encoding_.clear();
  filling_.reset();
  if (sound_encoder_.running()) sound_encoder_.Terminate();
  sound_encoder_ = ChildProcess();
}

void Mp4Capture::Abandon() {
  StopAll();
  if (file_.is_open()) file_.Remove();
  CloseIfOpen(sound_);
  CloseIfOpen(video_);
  CloseIfOpen(log_);
  ClosePair(abort_);
}

void Mp4Capture::Frame(pc::Pc& pc, const pc::FrameRecord& frame) {
  if (!filling_ || !error_.empty() || stopped_) return;
  clock_.Take(pc.host().Now());
  // The film runs at one picture per tick: a frame that stayed up for
  // several ticks is repeated, counted from the run's start so that nothing drifts.
  uint64_t ticks = (clock_.end() + pc::kPitClocksPerTick / 2) / pc::kPitClocksPerTick;
  if (ticks <= frames_written_) return;

  auto picture = std::make_shared<Picture>();
  std::copy_n(frame.video.begin(), std::min(frame.video.size(), picture->video.size()), picture->video.begin());
  picture->dac = *frame.dac;
  // The sound of these ticks goes first, so that its encoder never waits.
  if (sound_encoder_.running()) PadAudio(AudioFramesFor(ticks), kAudioSlack);
  while (frames_written_ < ticks && error_.empty() && !stopped_) {
    filling_->frames.push_back(picture);
    // A repeated picture shows the same colours as the one before it.
    filling_->fading.push_back(picture->dac != last_dac_);
    last_dac_ = picture->dac;
    ++frames_written_;
    if (filling_->frames.size() < kChunkFrames) continue;
    // Memory stays bounded: a full chunk waits for a free encoder. When the
    // show must end meanwhile, the film ends with this chunk.
    while (encoding_.size() >= static_cast<size_t>(encoders_) && !stopped_) stopped_ = !FinishOldest();
    if (!stopped_) SendChunk();
  }
}

uint64_t Mp4Capture::AudioFramesFor(uint64_t ticks) const {
  return ticks * audio_rate_ * pc::kPitClocksPerTick / pc::kPitHz;
}

void Mp4Capture::WriteSound(const void* bytes, size_t count) {
  std::string reason;
  if (WriteFully(sound_encoder_.input(), bytes, count, interrupt_fd_, reason)) return;
  if (Readable(interrupt_fd_)) {
    stopped_ = true;
  } else {
    // What ffmpeg says, once it has ended, may tell more.
    sound_refused_ = "ffmpeg stopped taking the film's sound: " + reason;
    Fail(sound_refused_);
  }
}

void Mp4Capture::PadAudio(uint64_t up_to_frames, uint64_t slack) {
  // The sound source renders every tick ahead of the picture; silence fills
  // in only where it has fallen behind, such as a run without a sound card.
  if (audio_frames_ + slack >= up_to_frames) return;
  static constexpr std::array<int16_t, 2048> kSilence{};
  while (audio_frames_ < up_to_frames && error_.empty() && !stopped_) {
    uint64_t frames = std::min<uint64_t>(up_to_frames - audio_frames_, kSilence.size() / 2);
    WriteSound(kSilence.data(), frames * 4);
    audio_frames_ += frames;
  }
}

void Mp4Capture::Samples(std::span<const int16_t> interleaved) {
  if (!sound_encoder_.running() || !error_.empty() || stopped_) return;
  WriteSound(interleaved.data(), interleaved.size_bytes());
  audio_frames_ += interleaved.size() / 2;
}

void Mp4Capture::End(pc::Pc&, int) {
  // The sound lasts as long as the pictures.
  if (sound_encoder_.running() && error_.empty() && !stopped_) PadAudio(AudioFramesFor(frames_written_), 0);
}

bool Mp4Capture::Close(std::string& error) {
  error.clear();
  if (!file_.is_open()) return true;
  bool given_up = false;
  if (filling_ && !filling_->frames.empty() && error_.empty()) {
    while (encoding_.size() >= static_cast<size_t>(encoders_) && !given_up) given_up = !FinishOldest();
    if (!given_up) SendChunk();
  }
  while (!encoding_.empty() && !given_up) given_up = !FinishOldest();
  if (sound_encoder_.running() && !given_up) {
    sound_encoder_.CloseInput();
    if (std::optional<ChildStatus> status = sound_encoder_.Wait(interrupt_fd_)) {
      if (!status->ok() && error_ == sound_refused_) error_.clear();
      if (!status->ok()) Fail(Reason("encoding the film's sound failed", *status));
    } else {
      given_up = true;
    }
  }
  int film = -1;
  int subtitles = -1;
  if (!given_up && error_.empty() && frames_written_ > 0) {
    ChildProcess join;
    film = AnonymousFile();
    std::vector<Cue> cues = cues_ ? cues_->Cues() : std::vector<Cue>();
    std::string reason;
    if (!cues.empty()) subtitles = SubtitleFile(OneAtATime(cues), reason);
    ChildOptions options;
    options.args = JoinArguments(audio_rate_ != 0, subtitles >= 0 ? cues_->language() : "");
    options.args[0] = program_;
    options.output = ChildStream::Null();
    options.error = ChildStream::Descriptor(log_);
    options.descriptors = {film, video_};
    if (audio_rate_ != 0) options.descriptors.push_back(sound_);
    if (subtitles >= 0) options.descriptors.push_back(subtitles);
    if (!reason.empty()) {
      Fail("cannot join the film: " + reason);
    } else if (film < 0) {
      Fail(std::string("cannot join the film: ") + std::strerror(errno));
    } else if (!join.Start(options, reason)) {
      Fail("cannot join the film: " + reason);
    } else if (std::optional<ChildStatus> status = join.Wait(interrupt_fd_)) {
      if (!status->ok()) Fail(Reason("joining the film failed", *status));
    } else {
      given_up = true;
    }
  }
  if (given_up) Fail("the film '" + file_.path() + "' was removed: the show was ended before it was encoded");
  if (error_.empty() && subtitles >= 0 && !DisableTextTracks(film)) {
    Fail("cannot join the film: its text track cannot be marked as not shown by default");
  }
  if (error_.empty() && film >= 0) file_.CopyFrom(film);
  CloseIfOpen(film);
  CloseIfOpen(subtitles);
  StopAll();
  bool written = false;
  if (!error_.empty()) {
    error = error_;
  } else if (frames_written_ == 0) {
    // A run that ended before its first frame leaves no film, and no error
    // of its own: the run says what went wrong.
    file_.Remove();
    written = true;
  } else {
    written = file_.Close(error);
  }
  if (!written) file_.Remove();
  Abandon();
  return written;
}

}  // namespace host
