/*
 * Gathers output in a buffer and passes it on to one descriptor; two helpers make nameless scratch
 * files and read the tail of a log. Write and WriteAt refuse until Open has succeeded. The first
 * failure stays in error_ and stops further writing until the next Open clears it. WriteAt flushes
 * first and CopyFrom goes through Write, so bytes keep their order. Remove relies on the device
 * and inode that Open noted.
 */
#include "host/capture/capture_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "host/process/waits.h"

namespace host {
namespace {

constexpr size_t kBufferBytes = 1 << 16;

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

int AnonymousFile() {
  std::error_code ignored;
  std::string directory = std::filesystem::temp_directory_path(ignored).string();
  if (directory.empty()) directory = "/tmp";
  int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Kernels that do not know O_TMPFILE answer EISDIR, as the path is a directory. Errors other
  // than these three go back with errno intact.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string pattern = directory + "/intro-XXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

std::string LastLine(int fd) {
  constexpr off_t kMost = 400;
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || info.st_size == 0) return {};
  // A file of 1000 bytes is read from 600 on.
  off_t from = info.st_size > kMost ? info.st_size - kMost : 0;
  std::string text(static_cast<size_t>(info.st_size - from), '\0');
  ssize_t got = pread(fd, text.data(), text.size(), from);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Trailing breaks are gone by now, so "a\nb\n" gives "b" and not an empty line.
  size_t start = text.find_last_of("\r\n");
  return start == std::string::npos ? text : text.substr(start + 1);
}

CaptureFile::~CaptureFile() { CloseIfOpen(fd_); }

bool CaptureFile::Open(const std::string& path, int interrupt_fd, std::string& error) {
  CloseIfOpen(fd_);
  path_ = path;
  interrupt_fd_ = interrupt_fd;
  error_.clear();
  buffer_.clear();
  int reason = 0;
  fd_ = OpenOutput(path, interrupt_fd, reason);
  if (fd_ < 0) {
    error = reason == EINTR ? "stopped while waiting for a reader of '" + path + "'"
                            : "cannot create '" + path + "': " + std::strerror(reason);
    return false;
  }
  struct stat info {};
  // If the file cannot be examined, the zeroed mode counts as not regular: it is not seekable, and
  // Remove leaves it in place.
  if (fstat(fd_, &info) != 0) info = {};
  regular_ = S_ISREG(info.st_mode);
  device_ = info.st_dev;
  inode_ = info.st_ino;
  buffer_.reserve(kBufferBytes);
  return true;
}

bool CaptureFile::Flush() {
  if (fd_ < 0 || !error_.empty()) return false;
  std::string reason;
  bool written = WriteFully(fd_, buffer_.data(), buffer_.size(), interrupt_fd_, reason);
  buffer_.clear();
  if (!written) Fail("writing '" + path_ + "' failed: " + reason);
  return written;
}

bool CaptureFile::Write(std::span<const uint8_t> bytes) {
  if (fd_ < 0 || !error_.empty()) return false;
  // With 60000 bytes waiting, 10000 more would pass 65536, so the old ones go out first.
  if (buffer_.size() + bytes.size() > kBufferBytes && !Flush()) return false;
  // The buffer is empty here, so writing past it cannot overtake earlier bytes.
  if (bytes.size() >= kBufferBytes) {
    std::string reason;
    if (WriteFully(fd_, bytes.data(), bytes.size(), interrupt_fd_, reason)) return true;
    Fail("writing '" + path_ + "' failed: " + reason);
    return false;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool CaptureFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  // Buffered bytes belong at the file position, which pwrite does not move; a later Write still
  // appends at the end.
  if (!Flush()) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as an I/O error; going on would loop for ever.
    if (n <= 0) {
      Fail("writing '" + path_ + "' failed: " + std::strerror(n < 0 ? errno : EIO));
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool CaptureFile::CopyFrom(int fd) {
  std::vector<uint8_t> chunk(kBufferBytes);
  off_t at = 0;
  while (error_.empty()) {
    // Reading by offset starts at 0 wherever the source's own position is, and leaves that alone.
    ssize_t n = pread(fd, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail("reading the finished '" + path_ + "' back failed: " + std::strerror(errno));
      break;
    }
    if (n == 0) break;
    at += n;
    Write(std::span(chunk.data(), static_cast<size_t>(n)));
  }
  return error_.empty();
}

bool CaptureFile::Close(std::string& error) {
  if (fd_ >= 0) {
    Flush();
    // Closing can report a write error that was held back. Fail keeps an earlier one from Flush
    // instead.
    if (close(fd_) != 0) Fail("writing '" + path_ + "' failed: " + std::strerror(errno));
    fd_ = -1;
  }
  error = error_;
  return error_.empty();
}

void CaptureFile::Remove() {
  CloseIfOpen(fd_);
  buffer_.clear();
  if (!regular_ || path_.empty()) return;
  // A second Remove then finds nothing to do.
  regular_ = false;
  // Only the file made here: not one that took its name meanwhile.
  struct stat info {};
  // lstat does not follow links, so a path that is a symbolic link is left alone, target included.
  if (lstat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == device_ && info.st_ino == inode_) {
    unlink(path_.c_str());
  }
}

}  // namespace host
