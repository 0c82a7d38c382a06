// Waiting on descriptors the way the show must: every wait for a slow
// reader (a pipe, a FIFO, an encoder) is cut short by an interrupt
// descriptor that becomes readable when the show must end (the host's end
// signals), so that SIGINT and SIGTERM still end the program; and no wait
// is spent in a system call that a blocked signal cannot break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace host {

// Whether `fd` (if not -1) is readable now.
bool Readable(int fd);
// Waits until `fd` is ready for `events` (poll's POLLIN, POLLOUT) or until
// `interrupt_fd` (if not -1) is readable: true for the first, false for the
// second.
bool WaitReady(int fd, short events, int interrupt_fd);

// Opens `path` for writing: a regular file is created or emptied (with the
// user's usual permissions); a FIFO is opened once its reader has come, a
// wait that `interrupt_fd` cuts short (then -1 with `reason` EINTR).
// Anything but a regular file is left non-blocking, so that its writes
// wait in poll. -1 with `reason` (an errno value) when it cannot.
int OpenOutput(const std::string& path, int interrupt_fd, int& reason);

enum class WriteOutcome {
  kWritten,
  kFailed,       // the reason is in `reason`
  kInterrupted,  // `interrupt_fd` became readable while waiting for room
};
// Writes `bytes` to `fd`, waiting for room while `interrupt_fd` (if not -1)
// stays unreadable; `bytes` is left with what was not written. A reader
// that has gone is a failure (EPIPE), never a SIGPIPE for the process.
WriteOutcome WriteSome(int fd, std::span<const uint8_t>& bytes, int interrupt_fd, std::string& reason);
// All `count` bytes, or false with the reason (an interrupted wait says so).
bool WriteFully(int fd, const void* bytes, size_t count, int interrupt_fd, std::string& reason);

}  // namespace host
