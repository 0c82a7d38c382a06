#include "host/common/blocking_write.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

int OpenForWriting(const std::string& path) {
  constexpr int kFlags = O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = open(path.c_str(), O_WRONLY | kFlags, 0644);
  // ENXIO: a FIFO without a reader. Held open for reading too, it takes
  // what fits and then waits for a reader.
  if (fd < 0 && errno == ENXIO) fd = open(path.c_str(), O_RDWR | kFlags, 0644);
  return fd;
}

namespace {

// A write into a pipe whose reader has gone raises SIGPIPE, which would end
// the whole process. Held back on this thread for the writes, the write
// fails with EPIPE instead, and the signal it left pending is taken away
// (unless one was pending already, which is not ours to take).
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &saved_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      while (sigtimedwait(&pipe_only_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_only_{};
  sigset_t saved_{};
  bool was_pending_ = false;
};

}  // namespace

WriteOutcome WriteWhole(int fd, std::string_view& bytes, int interrupt_fd, std::string& error) {
  PipeSignalHeld held;
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      error = std::strerror(errno);
      return WriteOutcome::kFailed;
    }
    pollfd waits[2] = {{fd, POLLOUT, 0}, {interrupt_fd, POLLIN, 0}};
    if (poll(waits, interrupt_fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
      error = std::strerror(errno);
      return WriteOutcome::kFailed;
    }
    if ((waits[1].revents & POLLIN) != 0) return WriteOutcome::kInterrupted;
  }
  return WriteOutcome::kWritten;
}

}  // namespace host
