// Writing a whole buffer to a descriptor that may be a pipe or a FIFO whose
// reader is slow: the write waits for the reader, as the user's plumbing
// asks, but never past a request to end (a descriptor that has become
// readable, the host's end signals), so SIGINT and SIGTERM still end the
// program.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Opens `path` for writing, created or emptied, without ever blocking: a
// FIFO that no process reads fails (ENXIO) instead of waiting for one. The
// descriptor stays non-blocking, for WriteWhole. -1 with errno set.
int OpenForWriting(const std::string& path);
// Writes all of `bytes` to the non-blocking `fd`, waiting for room as long
// as `interrupt_fd` (-1: none) stays unreadable. False with the reason.
bool WriteWhole(int fd, std::string_view bytes, int interrupt_fd, std::string& error);

}  // namespace host
