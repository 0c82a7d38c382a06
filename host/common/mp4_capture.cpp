#include "host/common/mp4_capture.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "pc/pc.h"
#include "pc/vga.h"

extern char** environ;

namespace host {

namespace {

// Stereo frames the sound may lag behind the pictures before silence fills in.
constexpr uint64_t kAudioSlack = 4096;
// Frames per chunk (about 8 s of the show; each chunk starts with a key
// frame), chunks encoded at once and threads per encoder. Many small
// encoders keep a many-core machine busy with less waiting than a few
// large ones: eight of two threads made the demo show 25 % faster than
// six that each took the whole machine.
constexpr size_t kChunkFrames = 150;
constexpr size_t kEncoders = 8;
constexpr const char* kEncoderThreads = "2";
// The quantizer of the film, and of frames whose colours are fading: those
// change all over and last a moment, so they are coded three steps coarser.
constexpr int kQuantizer = 25;
constexpr int kFadeQuantizer = kQuantizer + 3;

const std::string kRate = std::to_string(pc::kPitHz) + "/" + std::to_string(pc::kPitClocksPerTick);

// A pipe whose ends sit above the standard descriptors, so that moving the
// read end into place never lands on itself; both close on exec.
bool MakePipe(int& read_end, int& write_end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  read_end = fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
  write_end = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  close(ends[0]);
  close(ends[1]);
  // A larger pipe lets whole frames go over in one write.
  if (write_end >= 0) fcntl(write_end, F_SETPIPE_SZ, 1 << 20);
  return read_end >= 0 && write_end >= 0;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

constexpr const char* kNoFfmpeg =
    "recording an MP4 needs the ffmpeg program, which is not installed (sudo apt-get install ffmpeg)";

// Whether `program` is an executable file where posix_spawnp would look:
// the path itself when it has a slash, else each directory of PATH.
bool ProgramExists(const std::string& program) {
  auto executable = [](const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) return executable(program);
  const char* path = getenv("PATH");
  std::string directories = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; start <= directories.size();) {
    size_t end = std::min(directories.find(':', start), directories.size());
    std::string directory = directories.substr(start, end - start);
    if (executable((directory.empty() ? "." : directory) + "/" + program)) return true;
    start = end + 1;
  }
  return false;
}

// Starts `program` with `args` (args[0] replaced), its standard input the
// read end of a new pipe whose write end lands in `input` (none when
// `input` is null). Empty on success, else the reason.
std::string Spawn(const std::string& program, std::vector<std::string> args, int* input, pid_t& child) {
  int read_end = -1;
  if (input && !MakePipe(read_end, *input)) {
    CloseIfOpen(read_end);
    CloseIfOpen(*input);
    return std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (read_end >= 0) {
    posix_spawn_file_actions_adddup2(&actions, read_end, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  args[0] = program;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int result = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  CloseIfOpen(read_end);
  if (result == 0) return {};
  child = -1;
  if (input) CloseIfOpen(*input);
  if (result == ENOENT) return kNoFfmpeg;
  return "cannot start ffmpeg: " + std::string(std::strerror(result));
}

// Waits for `child`; empty when it finished cleanly, else the reason.
std::string WaitFor(pid_t& child) {
  if (child <= 0) return {};
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  child = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return WIFEXITED(status) ? "ffmpeg failed with exit code " + std::to_string(WEXITSTATUS(status))
                           : std::string("ffmpeg was stopped by a signal");
}

// Writes everything or sets `error`. A write to an ffmpeg that has ended
// raises SIGPIPE, which would end the whole process. Held back on this
// thread for the write, the write fails with EPIPE instead, and the signal
// it left pending is taken away (unless one was pending already, which is
// not ours to take).
bool WriteAll(int fd, const void* bytes, size_t count, std::string& error) {
  sigset_t pipe_only, saved, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &saved);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const auto* at = static_cast<const uint8_t*>(bytes);
  bool ok = true;
  while (count > 0) {
    ssize_t done = write(fd, at, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      int reason = errno;
      if (error.empty()) error = std::string("ffmpeg stopped taking the film: ") + std::strerror(reason);
      if (reason == EPIPE && !was_pending) {
        const timespec now{};
        while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
        }
      }
      ok = false;
      break;
    }
    at += done;
    count -= static_cast<size_t>(done);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return ok;
}

std::string ChunkName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "chunk-%05d.h264", number);
  return name;
}

}  // namespace

Mp4Capture::~Mp4Capture() {
  std::string ignored;
  Close(ignored);
}

std::string Mp4Capture::FadeZones(const std::vector<bool>& fading) {
  std::string zones;
  for (size_t first = 0; first < fading.size(); ++first) {
    if (!fading[first]) continue;
    size_t last = first;
    while (last + 1 < fading.size() && fading[last + 1]) ++last;
    // A fade gains little from frames further back than the one before,
    // and searching them costs time.
    zones += (zones.empty() ? "" : "/") + std::to_string(first) + "," + std::to_string(last) +
             ",q=" + std::to_string(kFadeQuantizer) + ",ref=1";
    first = last;
  }
  return zones;
}

std::vector<std::string> Mp4Capture::ChunkArguments(const std::string& chunk, const std::vector<bool>& fading) {
  // The film keeps the DAC's colours as RGB (H.264 High 4:4:4 with the
  // identity matrix), so no conversion to YUV and back, no halved colour
  // resolution smearing the picture's edges, and no colour matrix for a
  // player to guess. The planes go in as G, B and R, the order the stream
  // keeps them in, under the name of planar 4:4:4 so that ffmpeg scales
  // each plane and converts nothing; "-colorspace rgb" and "-color_range
  // pc" mark them as RGB of the whole range, as libx264rgb would.
  //
  // A fixed quantizer without deblocking or psycho-visual tuning keeps flat
  // areas within a few steps of their colour; trellis quantization keeps
  // them closer at the same size. 4x4 partitions follow the picture's
  // pixels, four film pixels wide. A scaled row is 4 or 5 film rows high,
  // so a headline that moves up one row a frame is a little out of shape
  // against the frame before, but exactly the frame five back moved 24
  // rows: five references find it. Preset, quantizers and options were
  // chosen by measuring time, size and colour error over the whole demo
  // show. Without B-frames the chunks join as they are, one after the other.
  std::string options = "no-deblock=1:bframes=0:partitions=p8x8,p4x4,i8x8,i4x4:ref=5:mixed-refs=1:trellis=1";
  std::string zones = FadeZones(fading);
  if (!zones.empty()) options += ":zones=" + zones;
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
          "-f", "rawvideo", "-pixel_format", "yuv444p", "-video_size", "320x200", "-framerate", kRate, "-i", "pipe:0",
          "-vf", "scale=" + std::to_string(kMp4Width) + ":" + std::to_string(kMp4Height) + ":flags=neighbor,setsar=1",
          "-c:v", "libx264", "-colorspace", "rgb", "-color_range", "pc", "-preset", "veryfast", "-qp", std::to_string(kQuantizer),
          "-tune", "psnr", "-threads", kEncoderThreads, "-x264-params", options, "-f", "h264", "file:" + chunk};
}

std::vector<std::string> Mp4Capture::SoundArguments(const std::string& sound, uint32_t audio_rate) {
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
          "-f", "s16le", "-sample_rate", std::to_string(audio_rate), "-channels", "2", "-i", "pipe:0",
          "-c:a", "aac", "-b:a", "192k", "-f", "mp4", "file:" + sound};
}

std::vector<std::string> Mp4Capture::JoinArguments(const std::string& video, const std::string& sound,
                                                   const std::string& path) {
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                   "-f", "h264", "-framerate", kRate, "-i", "file:" + video};
  if (!sound.empty()) args.insert(args.end(), {"-i", "file:" + sound, "-map", "0:v", "-map", "1:a"});
  // Frame n starts at exactly n ticks of the timer, in the timer's own clock.
  args.insert(args.end(), {"-c", "copy", "-bsf:v",
                           "setts=ts=N*" + std::to_string(pc::kPitClocksPerTick) + ":duration=" +
                               std::to_string(pc::kPitClocksPerTick) + ":time_base=1/" + std::to_string(pc::kPitHz),
                           "-video_track_timescale", std::to_string(pc::kPitHz),
                           // "file:" keeps a name that starts with "-" or looks like a URL a plain file.
                           "-movflags", "+faststart", "file:" + path});
  return args;
}

bool Mp4Capture::Open(const std::string& path, const CaptureSettings& settings, std::string& error) {
  path_ = path;
  audio_rate_ = settings.audio_rate;
  std::string pattern = (std::filesystem::temp_directory_path() / "intro-mp4-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error = std::string("cannot make a temporary directory for the film: ") + std::strerror(errno);
    return false;
  }
  directory_ = pattern;
  // The encoders start chunk by chunk; a missing ffmpeg is told now.
  if (!ProgramExists(program_)) error_ = kNoFfmpeg;
  if (error_.empty() && audio_rate_ != 0) {
    error_ = Spawn(program_, SoundArguments(Scratch("sound.m4a"), audio_rate_), &audio_fd_, audio_child_);
  }
  filling_ = std::make_unique<Chunk>();
  if (!error_.empty()) {
    // Said here once; the capture is then closed and has nothing more to say.
    error = error_;
    std::string ignored;
    Close(ignored);
    error_.clear();
    return false;
  }
  return true;
}

void Mp4Capture::Fail(const std::string& error) {
  if (error_.empty()) error_ = error;
}

void Mp4Capture::SendChunk() {
  while (encoding_.size() >= kEncoders) FinishOldest();
  Chunk& chunk = *filling_;
  // The encoder starts once its frames are known, so that it can be told
  // which of them fade.
  Fail(Spawn(program_, ChunkArguments(Scratch(ChunkName(chunks_started_)), chunk.fading), &chunk.fd, chunk.child));
  ++chunks_started_;
  // The chunk's own thread turns the pictures into colour planes and feeds its
  // encoder, so that several encode while the show goes on.
  chunk.feeder = std::thread([&chunk] {
    std::vector<uint8_t> planes(64000 * 3);
    std::array<uint8_t, 768> colours{};
    for (std::shared_ptr<const Picture>& picture : chunk.frames) {
      // Each colour widened once, then each pixel looked up.
      for (size_t i = 0; i < colours.size(); ++i) colours[i] = pc::WidenDacComponent(picture->dac[i]);
      constexpr std::array<size_t, 3> kPlaneComponents = {1, 2, 0};  // G, B, R
      for (size_t plane = 0; plane < kPlaneComponents.size(); ++plane) {
        uint8_t* out = &planes[plane * picture->video.size()];
        const uint8_t* component = &colours[kPlaneComponents[plane]];
        for (size_t i = 0; i < picture->video.size(); ++i) out[i] = component[size_t{picture->video[i]} * 3];
      }
      picture.reset();  // a sent picture needs no memory
      if (!WriteAll(chunk.fd, planes.data(), planes.size(), chunk.error)) break;
    }
    chunk.frames.clear();
    CloseIfOpen(chunk.fd);
    std::string waited = WaitFor(chunk.child);
    if (chunk.error.empty()) chunk.error = waited;
  });
  encoding_.push_back(std::move(filling_));
}

void Mp4Capture::FinishOldest() {
  std::unique_ptr<Chunk> chunk = std::move(encoding_.front());
  encoding_.pop_front();
  chunk->feeder.join();
  Fail(chunk->error);
}

void Mp4Capture::Frame(pc::Pc& pc, const pc::FrameRecord& frame) {
  if (!filling_ || !error_.empty()) return;
  clocks_ += timing_.Length(pc.host().Now());
  // The film runs at one picture per tick: a frame that stayed up for
  // several ticks is repeated, counted from the run's start so that nothing drifts.
  uint64_t ticks = (clocks_ + pc::kPitClocksPerTick / 2) / pc::kPitClocksPerTick;
  if (ticks <= frames_written_) return;

  auto picture = std::make_shared<Picture>();
  std::copy_n(frame.video.begin(), std::min(frame.video.size(), picture->video.size()), picture->video.begin());
  picture->dac = *frame.dac;
  // The sound of these ticks goes first, so that its encoder never waits.
  if (audio_fd_ >= 0) PadAudio(AudioFramesFor(ticks), kAudioSlack);
  while (frames_written_ < ticks && error_.empty()) {
    filling_->frames.push_back(picture);
    // A repeated picture shows the same colours as the one before it.
    filling_->fading.push_back(picture->dac != last_dac_);
    last_dac_ = picture->dac;
    ++frames_written_;
    if (filling_->frames.size() == kChunkFrames) {
      SendChunk();
      filling_ = std::make_unique<Chunk>();
    }
  }
}

uint64_t Mp4Capture::AudioFramesFor(uint64_t ticks) const {
  return ticks * audio_rate_ * pc::kPitClocksPerTick / pc::kPitHz;
}

void Mp4Capture::PadAudio(uint64_t up_to_frames, uint64_t slack) {
  // The sound source renders every tick ahead of the picture; silence fills
  // in only where it has fallen behind, such as a run without a sound card.
  if (audio_frames_ + slack >= up_to_frames) return;
  static constexpr std::array<int16_t, 2048> kSilence{};
  while (audio_frames_ < up_to_frames && error_.empty()) {
    uint64_t frames = std::min<uint64_t>(up_to_frames - audio_frames_, kSilence.size() / 2);
    if (!WriteAll(audio_fd_, kSilence.data(), frames * 4, error_)) return;
    audio_frames_ += frames;
  }
}

void Mp4Capture::Samples(std::span<const int16_t> interleaved) {
  if (audio_fd_ < 0 || !error_.empty()) return;
  if (WriteAll(audio_fd_, interleaved.data(), interleaved.size_bytes(), error_)) {
    audio_frames_ += interleaved.size() / 2;
  }
}

void Mp4Capture::End(pc::Pc&, int) {
  // The sound lasts as long as the pictures.
  if (audio_fd_ >= 0 && error_.empty()) PadAudio(AudioFramesFor(frames_written_), 0);
}

bool Mp4Capture::Close(std::string& error) {
  if (!closed_ && !directory_.empty()) {
    closed_ = true;
    if (filling_ && !filling_->frames.empty() && error_.empty()) SendChunk();
    filling_.reset();
    while (!encoding_.empty()) FinishOldest();
    CloseIfOpen(audio_fd_);
    Fail(WaitFor(audio_child_));
    // A run that ended before its first frame leaves no film.
    if (error_.empty() && frames_written_ > 0) {
      // The chunks, one after the other, are one H.264 stream.
      std::string video = Scratch("video.h264");
      {
        std::ofstream joined(video, std::ios::binary);
        for (int i = 0; i < chunks_started_ && joined; ++i) {
          std::ifstream part(Scratch(ChunkName(i)), std::ios::binary);
          joined << part.rdbuf();
        }
        if (!joined) Fail("cannot join the film's pieces in " + directory_);
      }
      pid_t join = -1;
      if (error_.empty()) {
        Fail(Spawn(program_, JoinArguments(video, audio_rate_ != 0 ? Scratch("sound.m4a") : "", path_), nullptr, join));
      }
      Fail(WaitFor(join));
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  error = error_;
  return error_.empty();
}

}  // namespace host
