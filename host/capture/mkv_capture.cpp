#include "host/capture/mkv_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "pc/pc.h"
#include "pc/screen.h"
#include "pc/vga.h"

namespace host {
namespace {

constexpr int kWidth = pc::kScreenWidth;
constexpr int kHeight = pc::kScreenHeight;
constexpr uint64_t kMicroseconds = 1'000'000;

constexpr const char* kNoFfmpeg =
    "recording an MKV needs the ffmpeg program, which is not installed (as root: apt-get install ffmpeg)";

// The Matroska elements of the stream, by their EBML ids.
enum : uint32_t {
  kEbml = 0x1A45DFA3,
  kEbmlVersion = 0x4286,
  kEbmlReadVersion = 0x42F7,
  kEbmlMaxIdLength = 0x42F2,
  kEbmlMaxSizeLength = 0x42F3,
  kDocType = 0x4282,
  kDocTypeVersion = 0x4287,
  kDocTypeReadVersion = 0x4285,
  kSegment = 0x18538067,
  kInfo = 0x1549A966,
  kTimestampScale = 0x2AD7B1,
  kMuxingApp = 0x4D80,
  kWritingApp = 0x5741,
  kTracks = 0x1654AE6B,
  kTrackEntry = 0xAE,
  kTrackNumber = 0xD7,
  kTrackUid = 0x73C5,
  kTrackType = 0x83,
  kCodecId = 0x86,
  kVideo = 0xE0,
  kPixelWidth = 0xB0,
  kPixelHeight = 0xBA,
  kColourSpace = 0x2EB524,
  kAudio = 0xE1,
  kSamplingFrequency = 0xB5,
  kChannels = 0x9F,
  kBitDepth = 0x6264,
  kFlagDefault = 0x88,
  kLanguage = 0x22B59C,
  kCluster = 0x1F43B675,
  kTimestamp = 0xE7,
  kBlockGroup = 0xA0,
  kBlock = 0xA1,
  kBlockDuration = 0x9B,
  kSimpleBlock = 0xA3,
};
constexpr uint8_t kVideoTrack = 1;
constexpr uint8_t kAudioTrack = 2;
constexpr uint8_t kSubtitleTrack = 3;

using Bytes = std::vector<uint8_t>;

void PutId(Bytes& out, uint32_t id) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    if ((id >> shift) != 0) out.push_back(static_cast<uint8_t>(id >> shift));
  }
}

// Sizes always take eight bytes (a length marker of 01h): simple, and
// large enough for any block.
void PutSize(Bytes& out, uint64_t size) {
  out.push_back(0x01);
  for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
}

void Element(Bytes& out, uint32_t id, const Bytes& payload) {
  PutId(out, id);
  PutSize(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
}

void Uint(Bytes& out, uint32_t id, uint64_t value) {
  Bytes payload;
  int bytes = std::max(1, static_cast<int>((std::bit_width(value) + 7) / 8));
  for (int i = bytes - 1; i >= 0; --i) payload.push_back(static_cast<uint8_t>(value >> (8 * i)));
  Element(out, id, payload);
}

void Text(Bytes& out, uint32_t id, std::string_view text) { Element(out, id, Bytes(text.begin(), text.end())); }

void Float(Bytes& out, uint32_t id, double value) {
  auto bits = std::bit_cast<uint64_t>(value);
  Bytes payload;
  for (int shift = 56; shift >= 0; shift -= 8) payload.push_back(static_cast<uint8_t>(bits >> shift));
  Element(out, id, payload);
}

// A cluster of its own for each block: its time in full, the block's
// offset 0, so that no time is limited by the block's 16-bit offset.
Bytes Cluster(uint64_t time, uint32_t block_id, uint8_t track, std::span<const uint8_t> data, uint64_t length) {
  Bytes block = {static_cast<uint8_t>(0x80 | track), 0, 0, block_id == kSimpleBlock ? uint8_t{0x80} : uint8_t{0}};
  Bytes cluster;
  Uint(cluster, kTimestamp, time);
  if (block_id == kSimpleBlock) {
    PutId(cluster, kSimpleBlock);
    PutSize(cluster, block.size() + data.size());
    cluster.insert(cluster.end(), block.begin(), block.end());
    cluster.insert(cluster.end(), data.begin(), data.end());
  } else {
    Bytes group;
    PutId(group, kBlock);
    PutSize(group, block.size() + data.size());
    group.insert(group.end(), block.begin(), block.end());
    group.insert(group.end(), data.begin(), data.end());
    Uint(group, kBlockDuration, length);
    Element(cluster, kBlockGroup, group);
  }
  Bytes out;
  Element(out, kCluster, cluster);
  return out;
}

}  // namespace

std::vector<std::string> MkvCapture::Arguments(int threads) {
  // FFV1 version 3 with a checksum in each of its four slices, each frame
  // coded on its own (as archives keep it: any frame decodes by itself,
  // damage stays in its frame), with the range coder, which makes the file
  // 40 % smaller than the default for half as much time again; FLAC for the
  // sound. Every frame keeps its own time (the input's clock, no frame rate
  // imposed); the pictures are 320x200 shown at 4:3.
  // clang-format off
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "matroska", "-i", "pipe:0",
          "-map", "0", "-c:v", "ffv1", "-level", "3", "-coder", "1", "-g", "1", "-slicecrc", "1", "-slices", "4",
          "-threads", std::to_string(threads), "-fps_mode", "passthrough", "-enc_time_base:v", "-1", "-aspect", "4:3",
          "-c:a", "flac", "-c:s", "copy", "-disposition:s", "0", "-f", "matroska", "file:/proc/self/fd/3"};
  // clang-format on
}

std::vector<uint8_t> MkvCapture::StreamHeader(uint32_t audio_rate, std::string_view subtitle_language) {
  Bytes ebml;
  Uint(ebml, kEbmlVersion, 1);
  Uint(ebml, kEbmlReadVersion, 1);
  Uint(ebml, kEbmlMaxIdLength, 4);
  Uint(ebml, kEbmlMaxSizeLength, 8);
  Text(ebml, kDocType, "matroska");
  Uint(ebml, kDocTypeVersion, 4);
  Uint(ebml, kDocTypeReadVersion, 2);
  Bytes out;
  Element(out, kEbml, ebml);
  // The segment's size is not known while it streams: all ones.
  PutId(out, kSegment);
  out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});

  Bytes info;
  Uint(info, kTimestampScale, 1000);  // times in microseconds
  Text(info, kMuxingApp, "intro");
  Text(info, kWritingApp, "intro");
  Element(out, kInfo, info);

  Bytes video;
  Uint(video, kPixelWidth, kWidth);
  Uint(video, kPixelHeight, kHeight);
  // ffmpeg's name for planar 8-bit G, B, R.
  Element(video, kColourSpace, {'G', '3', 0, 8});
  Bytes video_track;
  Uint(video_track, kTrackNumber, kVideoTrack);
  Uint(video_track, kTrackUid, kVideoTrack);
  Uint(video_track, kTrackType, 1);
  Text(video_track, kCodecId, "V_UNCOMPRESSED");
  Element(video_track, kVideo, video);
  Bytes tracks;
  Element(tracks, kTrackEntry, video_track);
  if (audio_rate != 0) {
    Bytes audio;
    Float(audio, kSamplingFrequency, audio_rate);
    Uint(audio, kChannels, 2);
    Uint(audio, kBitDepth, 16);
    Bytes audio_track;
    Uint(audio_track, kTrackNumber, kAudioTrack);
    Uint(audio_track, kTrackUid, kAudioTrack);
    Uint(audio_track, kTrackType, 2);
    Text(audio_track, kCodecId, "A_PCM/INT/LIT");
    Element(audio_track, kAudio, audio);
    Element(tracks, kTrackEntry, audio_track);
  }
  if (!subtitle_language.empty()) {
    // The headlines as text, for those who ask for them: not shown by default.
    Bytes subtitle_track;
    Uint(subtitle_track, kTrackNumber, kSubtitleTrack);
    Uint(subtitle_track, kTrackUid, kSubtitleTrack);
    Uint(subtitle_track, kTrackType, 0x11);
    Text(subtitle_track, kCodecId, "S_TEXT/UTF8");
    Text(subtitle_track, kLanguage, subtitle_language);
    Uint(subtitle_track, kFlagDefault, 0);
    Element(tracks, kTrackEntry, subtitle_track);
  }
  Element(out, kTracks, tracks);
  return out;
}

std::vector<uint8_t> MkvCapture::VideoBlock(std::span<const uint8_t> planes, uint64_t time, uint64_t length) {
  return Cluster(time, kBlockGroup, kVideoTrack, planes, length);
}

std::vector<uint8_t> MkvCapture::SubtitleBlock(std::string_view text, uint64_t time, uint64_t length) {
  return Cluster(time, kBlockGroup, kSubtitleTrack,
                 std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), length);
}

std::vector<uint8_t> MkvCapture::AudioBlock(std::span<const int16_t> interleaved, uint64_t time) {
  Bytes samples;
  samples.reserve(interleaved.size_bytes());
  for (int16_t sample : interleaved) {
    samples.push_back(static_cast<uint8_t>(sample));
    samples.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
  }
  return Cluster(time, kSimpleBlock, kAudioTrack, samples, 0);
}

MkvCapture::~MkvCapture() { Abandon(); }

void MkvCapture::Abandon() {
  if (ffmpeg_.running()) ffmpeg_.Terminate();
  ffmpeg_ = ChildProcess();
  if (file_.is_open()) file_.Remove();
  if (log_ >= 0) close(log_);
  log_ = -1;
}

bool MkvCapture::Open(const std::string& path, const CaptureSettings& settings, std::string& error) {
  Abandon();
  error_.clear();
  stopped_ = false;
  frames_ = 0;
  audio_rate_ = settings.audio_rate;
  interrupt_fd_ = settings.interrupt_fd;
  if (FindProgram(program_).empty()) {
    error = kNoFfmpeg;
    return false;
  }
  if (!file_.Open(path, settings.interrupt_fd, error)) return false;
  log_ = AnonymousFile();
  if (log_ < 0) {
    error = std::string("cannot make a log file for ffmpeg: ") + std::strerror(errno);
    Abandon();
    return false;
  }
  ChildOptions options;
  options.args = Arguments(std::min(AvailableProcessors(), 4));
  options.args[0] = program_;
  options.input = ChildStream::Pipe();
  options.output = ChildStream::Null();
  options.error = ChildStream::Descriptor(log_);
  options.descriptors = {file_.fd()};
  if (!ffmpeg_.Start(options, error)) {
    Abandon();
    return false;
  }
  // Our end waits in poll, where the interrupt descriptor can end the wait;
  // a larger pipe takes whole frames in one write.
  fcntl(ffmpeg_.input(), F_SETFL, fcntl(ffmpeg_.input(), F_GETFL) | O_NONBLOCK);
  fcntl(ffmpeg_.input(), F_SETPIPE_SZ, 1 << 20);
  if (settings.cues) settings.cues->AddListener(*this);
  Send(StreamHeader(audio_rate_, settings.cues ? settings.cues->language() : ""));
  planes_.resize(size_t{pc::kScreenBytes} * 3);
  return error_.empty();
}

void MkvCapture::Fail(const std::string& error) {
  if (error_.empty()) error_ = error;
}

void MkvCapture::Send(const std::vector<uint8_t>& bytes) {
  if (!error_.empty() || stopped_ || ffmpeg_.input() < 0) return;
  std::string reason;
  if (WriteFully(ffmpeg_.input(), bytes.data(), bytes.size(), interrupt_fd_, reason)) return;
  // The show must end: the stream ends here, perhaps within a frame, which
  // ffmpeg leaves out.
  if (Readable(interrupt_fd_)) {
    stopped_ = true;
  } else {
    Fail("ffmpeg stopped taking the MKV '" + file_.path() + "': " + reason);
  }
}

void MkvCapture::Frame(pc::Pc& pc, const pc::FrameRecord& frame) {
  if (!error_.empty() || stopped_ || !ffmpeg_.running()) return;
  uint64_t start = clock_.Take(pc.host().Now());
  pc::Palette colours;
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = pc::WidenDacComponent((*frame.dac)[i]);
  constexpr std::array<size_t, 3> kPlaneComponents = {1, 2, 0};  // G, B, R
  const size_t pixels = std::min<size_t>(frame.video.size(), pc::kScreenBytes);
  for (size_t plane = 0; plane < kPlaneComponents.size(); ++plane) {
    uint8_t* out = &planes_[plane * pc::kScreenBytes];
    const uint8_t* component = &colours[kPlaneComponents[plane]];
    for (size_t i = 0; i < pixels; ++i) out[i] = component[size_t{frame.video[i]} * 3];
  }
  uint64_t from = MicrosecondsOf(start);
  Send(VideoBlock(planes_, from, MicrosecondsOf(clock_.end()) - from));
  ++frames_;
}

void MkvCapture::CueEnded(const Cue& cue) {
  if (!error_.empty() || stopped_ || !ffmpeg_.running()) return;
  Send(SubtitleBlock(SubRipText(cue.text), cue.start_ms * 1000, (cue.end_ms - cue.start_ms) * 1000));
}

void MkvCapture::Samples(std::span<const int16_t> interleaved) {
  if (!error_.empty() || stopped_ || !ffmpeg_.running()) return;
  Send(AudioBlock(interleaved, audio_frames_ * kMicroseconds / audio_rate_));
  audio_frames_ += interleaved.size() / 2;
}

bool MkvCapture::Close(std::string& error) {
  error.clear();
  if (!file_.is_open()) return true;
  if (frames_ == 0 && error_.empty()) {
    // A run that ended before its first frame leaves no film, and no error
    // of its own: the run says what went wrong.
    Abandon();
    return true;
  }
  ffmpeg_.CloseInput();
  // Once the show was ended, ffmpeg has a moment to finish the frames it
  // has; one that cannot (its reader does not read) is not waited for.
  std::optional<ChildStatus> status =
      stopped_ ? ffmpeg_.WaitAtMost(std::chrono::seconds(2)) : ffmpeg_.Wait(interrupt_fd_);
  if (status) {
    // What ffmpeg said tells more than the pipe it closed.
    if (!status->ok()) {
      std::string said = LastLine(log_);
      error_ = "encoding the MKV '" + file_.path() + "' failed: " + (said.empty() ? status->Describe("ffmpeg") : said);
    }
  } else {
    Fail("the MKV '" + file_.path() + "' was removed: the show was ended before ffmpeg had written it");
  }
  if (!error_.empty()) file_.Fail(error_);
  bool written = file_.Close(error);
  if (!written) file_.Remove();
  Abandon();
  return written;
}

}  // namespace host
