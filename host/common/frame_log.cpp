/*
 * Logs each frame as a text line with checksums of its picture and colours. Lines gather in
 * pending_ and go out in blocks, at the end of the run and at Close. The first failure stays in
 * error_, which stops further lines and is what Close reports.
 */
#include "host/common/frame_log.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host/process/waits.h"
#include "pc/pc.h"

namespace host {
namespace {

// Lines are written in blocks of about this many bytes.
constexpr size_t kBlockBytes = 4096;

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

FrameLog::~FrameLog() {
  std::string ignored;
  Close(ignored);
}

bool FrameLog::Open(const std::string& path, int interrupt_fd, std::string& error) {
  std::string ignored;
  // An earlier log is finished first, and its error is cleared so that it can't silence the new
  // one.
  Close(ignored);
  error_.clear();
  interrupt_fd_ = interrupt_fd;
  int reason = 0;
  fd_ = OpenOutput(path, interrupt_fd, reason);
  if (fd_ < 0) {
    error = "cannot write frame log '" + path + "': " +
            (reason == EINTR ? std::string("stopped while waiting for its reader") : std::strerror(reason));
    return false;
  }
  owned_ = true;
  path_ = path;
  struct stat info {};
  regular_ = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  // Device and inode identify the opened file, for Remove to compare with what the path names
  // later.
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return true;
}

void FrameLog::Remove() {
  // After Close nothing is owned, so a finished log is left alone.
  if (!owned_) return;
  ::close(fd_);
  fd_ = -1;
  owned_ = false;
  pending_.clear();
  if (!regular_) return;
  regular_ = false;
  struct stat info {};
  // lstat doesn't follow a symbolic link: a link or another file now at this path is not deleted.
  if (lstat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == device_ && info.st_ino == inode_) {
    unlink(path_.c_str());
  }
}

void FrameLog::Flush() {
  if (fd_ < 0 || pending_.empty() || !error_.empty()) return;
  std::string reason;
  std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
  // rest shrinks to the unwritten tail: with 4100 bytes pending and 4096 written, 4 remain and the
  // first 4096 are erased below.
  WriteOutcome outcome = WriteSome(fd_, rest, interrupt_fd_, reason);
  if (outcome == WriteOutcome::kFailed) {
    std::string name = path_.empty() ? "the frame log" : "the frame log '" + path_ + "'";
    error_ = "writing " + name + " failed: " + reason;
  }
  // What a request to end cut short waits for the next write.
  pending_.erase(0, pending_.size() - rest.size());
}

void FrameLog::Frame(pc::Pc&, const pc::FrameRecord& frame) {
  if (fd_ < 0 || !error_.empty()) return;
  // The longest line is 10 + 8 + 8 + 10 characters with three spaces and a newline, 40 in all, so
  // it fits.
  char line[64];
  std::snprintf(line, sizeof line, "%" PRIu32 " %08" PRIx32 " %08" PRIx32 " %" PRIu32 "\n", frame.index,
                Crc32(frame.video), Crc32(frame.dac_bytes), frame.words_written);
  pending_ += line;
  if (pending_.size() >= kBlockBytes) Flush();
}

void FrameLog::End(pc::Pc& pc, int code) {
  if (fd_ < 0 || !error_.empty()) return;
  const auto& failed = pc.dos().last_failed_open();
  // "fatal" needs both a non-zero code and a failed open; code 1 without one gives "end 1".
  pending_ += code != 0 && failed ? "fatal " + *failed + "\n" : "end " + std::to_string(code) + "\n";
  Flush();
}

bool FrameLog::Close(std::string& error) {
  if (fd_ >= 0) {
    Flush();
    // A descriptor that isn't owned is let go without closing it, and a close failure never
    // replaces an earlier error.
    if (owned_ && ::close(fd_) != 0 && error_.empty()) {
      error_ = "closing the frame log '" + path_ + "' failed: " + std::strerror(errno);
    }
    fd_ = -1;
    owned_ = false;
  }
  error = error_;
  return error_.empty();
}

}  // namespace host
