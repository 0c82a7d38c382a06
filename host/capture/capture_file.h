// The file a capture writes. It is made before the show starts (a FIFO is
// opened once its reader has come), written in full through a buffer, and
// removed again when the capture fails, as long as its name still leads to
// the regular file that was made here; a device or a FIFO is never removed.
// Every wait for a slow reader can be cut short: by the interrupt
// descriptor, which becomes readable when the show must end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/process/waits.h"

namespace host {

class CaptureFile {
 public:
  CaptureFile() = default;
  // Closes the file and keeps it; a capture that gives up calls Remove.
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // Creates `path` (with the user's usual permissions) or, for a FIFO,
  // opens it for writing, waiting for a reader until `interrupt_fd`
  // (if not -1) becomes readable. False with the reason in `error`.
  bool Open(const std::string& path, int interrupt_fd, std::string& error);
  bool is_open() const { return fd_ >= 0; }
  // Whether the file can be written at any place (a regular file).
  bool seekable() const { return regular_; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  // Appends `bytes`; false once a write has failed (error() says why).
  bool Write(std::span<const uint8_t> bytes);
  // Writes `bytes` at `offset` of a seekable file, after what is buffered.
  bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
  bool Flush();
  // Appends everything readable from `fd` from its start (a finished film).
  bool CopyFrom(int fd);
  // The first failure, as one line; empty while all went well.
  const std::string& error() const { return error_; }
  // Records a failure of the capture's own, the first one kept.
  void Fail(const std::string& error) {
    if (error_.empty()) error_ = error;
  }

  // Writes what is buffered and closes; false with the first failure in `error`.
  bool Close(std::string& error);
  // Closes without writing more and removes the file made here.
  void Remove();

 private:
  int fd_ = -1;
  int interrupt_fd_ = -1;
  std::string path_;
  bool regular_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::vector<uint8_t> buffer_;
  std::string error_;
};

// A new file without a name in the temporary directory (TMPDIR), for
// read and write; it goes when its last descriptor closes, so that nothing
// is left behind even when the program is killed. -1 with errno set.
int AnonymousFile();

// The last line of text in the file `fd` (a child's log), at most a line's
// worth of its end; empty when there is none.
std::string LastLine(int fd);

}  // namespace host
