// Writing a whole buffer to a file, or to a pipe or FIFO whose reader may
// be slow: the write waits for the reader, as the user's plumbing asks, but
// never past a request to end (a descriptor that has become readable: the
// host's end signals), so SIGINT and SIGTERM still end the program.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Opens `path` for writing, created or emptied, without ever blocking: a
// FIFO that no process reads yet is opened for reading too, so that the
// open does not wait for a reader; the writes do (see WriteWhole). The
// descriptor is non-blocking. -1 with errno set.
int OpenForWriting(const std::string& path);

enum class WriteOutcome {
  kWritten,
  kFailed,       // the reason is in `error`
  kInterrupted,  // `interrupt_fd` became readable while waiting for room
};
// Writes all of `bytes` to `fd`, waiting for room as long as `interrupt_fd`
// (-1: none) stays unreadable; `bytes` is left with what was not written.
// A reader that has gone is a failure (EPIPE), never a SIGPIPE for the process.
WriteOutcome WriteWhole(int fd, std::string_view& bytes, int interrupt_fd, std::string& error);

}  // namespace host
