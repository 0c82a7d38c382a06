#include "host/process/waits.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace host {
namespace {

// Opens a FIFO for writing once a reader has opened it. The open that waits
// runs on a thread of its own; when `interrupt_fd` comes first, this side
// opens the FIFO for reading itself, which lets that open complete.
int OpenFifoWhenRead(const std::string& path, int interrupt_fd, int& reason) {
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 || errno != ENXIO) {
    reason = errno;
    return fd;
  }
  if (interrupt_fd < 0) {
    while ((fd = open(path.c_str(), O_WRONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    reason = errno;
    return fd;
  }
  int done[2];
  if (pipe2(done, O_CLOEXEC) != 0) {
    reason = errno;
    return -1;
  }
  int opened = -1, opened_reason = 0;
  std::thread waiter([&] {
    while ((opened = open(path.c_str(), O_WRONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    opened_reason = errno;
    char byte = 1;
    (void)!write(done[1], &byte, 1);
  });
  int release = -1;
  if (!WaitReady(done[0], POLLIN, interrupt_fd)) release = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  waiter.join();
  close(done[0]);
  close(done[1]);
  if (release >= 0) {
    close(release);
    if (opened >= 0) close(opened);
    reason = EINTR;
    return -1;
  }
  reason = opened_reason;
  return opened;
}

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

bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd ready{fd, POLLIN, 0};
  while (true) {
    int n = poll(&ready, 1, 0);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

bool WaitReady(int fd, short events, int interrupt_fd) {
  pollfd ready[2] = {{fd, events, 0}, {interrupt_fd, POLLIN, 0}};
  nfds_t count = interrupt_fd >= 0 ? 2 : 1;
  while (true) {
    int n = poll(ready, count, -1);
    if (n < 0 && errno == EINTR) continue;
    // The show must end: no more waiting, even where the other is ready too.
    if (count == 2 && ready[1].revents != 0) return false;
    return true;
  }
}

int OpenOutput(const std::string& path, int interrupt_fd, int& reason) {
  struct stat info {};
  int fd = -1;
  if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
    fd = OpenFifoWhenRead(path, interrupt_fd, reason);
  } else {
    // Made with the user's usual permissions, as any program's output is.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    reason = errno;
  }
  if (fd < 0) return -1;
  // Anything but a regular file may make a write wait; such waits happen in
  // poll, where the interrupt descriptor can end them.
  if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

WriteOutcome WriteSome(int fd, std::span<const uint8_t>& bytes, int interrupt_fd, std::string& reason) {
  PipeSignalHeld held;
  while (!bytes.empty()) {
    ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done > 0) {
      bytes = bytes.subspan(static_cast<size_t>(done));
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitReady(fd, POLLOUT, interrupt_fd)) continue;
      return WriteOutcome::kInterrupted;
    }
    reason = std::strerror(done < 0 ? errno : EIO);
    return WriteOutcome::kFailed;
  }
  return WriteOutcome::kWritten;
}

bool WriteFully(int fd, const void* bytes, size_t count, int interrupt_fd, std::string& reason) {
  std::span<const uint8_t> rest(static_cast<const uint8_t*>(bytes), count);
  switch (WriteSome(fd, rest, interrupt_fd, reason)) {
    case WriteOutcome::kWritten: return true;
    case WriteOutcome::kInterrupted: reason = "stopped while waiting for the reader"; return false;
    case WriteOutcome::kFailed: return false;
  }
  return false;
}

}  // namespace host
