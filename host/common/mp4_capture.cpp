#include "host/common/mp4_capture.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "pc/pc.h"

extern char** environ;

namespace host {

namespace {

// ffmpeg reads the sound from this descriptor, the pictures from its input.
constexpr int kAudioDescriptor = 3;
// Stereo frames the sound may lag behind the pictures before silence fills in.
constexpr uint64_t kAudioSlack = 4096;

// A pipe whose ends sit above the descriptors the child is given, so that
// moving them into place never lands on themselves.
bool MakePipe(int& read_end, int& write_end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  read_end = fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
  write_end = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  close(ends[0]);
  close(ends[1]);
  // A larger pipe lets a whole frame go over in one write.
  if (write_end >= 0) fcntl(write_end, F_SETPIPE_SZ, 1 << 20);
  return read_end >= 0 && write_end >= 0;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

Mp4Capture::~Mp4Capture() {
  std::string ignored;
  Close(ignored);
}

std::vector<std::string> Mp4Capture::Arguments(const std::string& path, uint32_t audio_rate) {
  // Raw inputs need no probing; probing one pipe for long would leave the
  // other one full and both programs waiting.
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
      "-probesize", "32", "-analyzeduration", "0",
      "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "320x200",
      "-framerate", std::to_string(pc::kPitHz) + "/" + std::to_string(pc::kPitClocksPerTick), "-i", "pipe:0"};
  if (audio_rate != 0) {
    args.insert(args.end(), {"-probesize", "32", "-analyzeduration", "0", "-f", "s16le", "-sample_rate", std::to_string(audio_rate), "-channels", "2", "-i",
                             "pipe:" + std::to_string(kAudioDescriptor)});
  }
  // The film keeps the DAC's colours as RGB (H.264 High 4:4:4 in GBR), so
  // no conversion to YUV and back, no halved colour resolution smearing the
  // picture's edges, and no colour matrix for a player to guess. A fixed
  // quantizer without deblocking or psycho-visual tuning keeps flat areas
  // within a few steps of their colour; the preset is chosen for speed.
  args.insert(args.end(), {"-vf",
                           "scale=" + std::to_string(kMp4Width) + ":" + std::to_string(kMp4Height) +
                               ":flags=neighbor,setsar=1",
                           "-c:v", "libx264rgb", "-preset", "superfast", "-qp", "18", "-tune", "psnr",
                           "-x264-params", "no-deblock=1"});
  if (audio_rate != 0) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
  // "file:" keeps a name that starts with "-" or looks like a URL a plain file.
  args.insert(args.end(), {"-movflags", "+faststart", "file:" + path});
  return args;
}

bool Mp4Capture::Open(const std::string& path, const CaptureSettings& settings, std::string& error) {
  uint32_t audio_rate = settings.audio_rate;
  audio_rate_ = audio_rate;
  int video_read = -1, audio_read = -1;
  if (!MakePipe(video_read, video_fd_) || (audio_rate != 0 && !MakePipe(audio_read, audio_fd_))) {
    error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
    CloseIfOpen(video_read);
    CloseIfOpen(audio_read);
    CloseIfOpen(video_fd_);
    CloseIfOpen(audio_fd_);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, video_read, STDIN_FILENO);
  if (audio_read >= 0) posix_spawn_file_actions_adddup2(&actions, audio_read, kAudioDescriptor);

  std::vector<std::string> args = Arguments(path, audio_rate);
  args[0] = program_;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int result = posix_spawnp(&child_, program_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  CloseIfOpen(video_read);
  CloseIfOpen(audio_read);
  if (result != 0) {
    child_ = -1;
    CloseIfOpen(video_fd_);
    CloseIfOpen(audio_fd_);
    if (result == ENOENT) {
      error = "recording an MP4 needs the ffmpeg program, which is not installed (sudo apt-get install ffmpeg)";
    } else {
      error = "cannot start ffmpeg: " + std::string(std::strerror(result));
    }
    return false;
  }
  return true;
}

bool Mp4Capture::WriteAll(int fd, const void* bytes, size_t count) {
  // A write to an ffmpeg that has ended raises SIGPIPE, which would end the
  // whole process. Held back on this thread for the write, the write fails
  // with EPIPE instead, and the signal it left pending is taken away
  // (unless one was pending already, which is not ours to take).
  sigset_t pipe_only, saved, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &saved);
  const auto* at = static_cast<const uint8_t*>(bytes);
  bool ok = true;
  while (count > 0) {
    ssize_t done = write(fd, at, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      int reason = errno;
      if (error_.empty()) error_ = std::string("ffmpeg stopped taking the film: ") + std::strerror(reason);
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

void Mp4Capture::Frame(pc::Pc& pc, const pc::FrameRecord& frame) {
  if (video_fd_ < 0 || !error_.empty()) return;
  clocks_ += timing_.Length(pc.host().Now());
  // The film runs at one picture per tick: a frame that stayed up for
  // several ticks is repeated, counted from the run's start so that nothing drifts.
  uint64_t ticks = (clocks_ + pc::kPitClocksPerTick / 2) / pc::kPitClocksPerTick;
  if (ticks <= frames_written_) return;

  const std::array<uint8_t, 768>& dac = *frame.dac;
  for (size_t i = 0; i < frame.video.size() && i < rgb_.size() / 3; ++i) {
    const uint8_t* entry = &dac[frame.video[i] * 3];
    for (int c = 0; c < 3; ++c) {
      uint8_t v = entry[c] & 0x3F;
      rgb_[i * 3 + c] = static_cast<uint8_t>(v << 2 | v >> 4);
    }
  }
  // The sound of these ticks goes first, so that ffmpeg never waits for it
  // while the pictures fill their pipe.
  if (audio_fd_ >= 0) PadAudio(AudioFramesFor(ticks), kAudioSlack);
  while (frames_written_ < ticks) {
    if (!WriteAll(video_fd_, rgb_.data(), rgb_.size())) return;
    ++frames_written_;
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
    if (!WriteAll(audio_fd_, kSilence.data(), frames * 4)) return;
    audio_frames_ += frames;
  }
}

void Mp4Capture::Samples(std::span<const int16_t> interleaved) {
  if (audio_fd_ < 0 || !error_.empty()) return;
  if (WriteAll(audio_fd_, interleaved.data(), interleaved.size_bytes())) audio_frames_ += interleaved.size() / 2;
}

void Mp4Capture::End(pc::Pc&, int) {
  // The sound lasts as long as the pictures.
  if (audio_fd_ >= 0 && error_.empty()) PadAudio(AudioFramesFor(frames_written_), 0);
}

bool Mp4Capture::Close(std::string& error) {
  CloseIfOpen(video_fd_);
  CloseIfOpen(audio_fd_);
  if (child_ > 0) {
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    if (error_.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      error_ = WIFEXITED(status) ? "ffmpeg failed with exit code " + std::to_string(WEXITSTATUS(status))
                                 : std::string("ffmpeg was stopped by a signal");
    }
  }
  error = error_;
  return error_.empty();
}

}  // namespace host
