// The frame log: one line per presented frame, "n vram dac words", then
// "end CODE" or "fatal NAME". The same in every host for the same keys.
// Every write is checked; the first failure is kept and reported at Close.
// A pipe or FIFO with a slow reader is waited for, until the end is asked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "host/common/frame_sink.h"

namespace host {

// CRC-32 as zlib computes it.
uint32_t Crc32(std::span<const uint8_t> bytes);

class FrameLog : public FrameSink {
 public:
  FrameLog() = default;
  // Writes to `fd`, which the caller owns and closes.
  explicit FrameLog(int fd) : fd_(fd) {}
  ~FrameLog() override;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // Creates the log at `path` (a FIFO once its reader has come); false with
  // the reason in `error` when it cannot. While `interrupt_fd` is readable
  // (a signal that the host has not yet acted on), no open or write waits
  // for a slow reader; what did not fit goes with the next write.
  bool Open(const std::string& path, int interrupt_fd, std::string& error);
  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void End(pc::Pc& pc, int code) override;
  // Writes what waits (and closes a log it opened); false with the reason
  // when any write on the way failed.
  bool Close(std::string& error);
  // Closes a log it opened and removes its file, as long as the name still
  // leads to the regular file opened here: for a run refused before its show.
  void Remove();

 private:
  void Flush();

  int fd_ = -1;
  bool owned_ = false;
  int interrupt_fd_ = -1;
  std::string path_;  // empty for a descriptor the caller owns
  // The file opened, when it is a regular file.
  bool regular_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string pending_;
  std::string error_;
};

}  // namespace host
