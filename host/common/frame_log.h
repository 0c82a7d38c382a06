// The frame log: one line per presented frame, "n vram dac words", then
// "end CODE" or "fatal NAME". The same in every host for the same keys.
// Every write is checked; the first failure is kept and reported at Close.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "host/common/frame_sink.h"

namespace host {

// CRC-32 as zlib computes it.
uint32_t Crc32(std::span<const uint8_t> bytes);

class FrameLog : public FrameSink {
 public:
  FrameLog() = default;
  // Writes to `file`, which the caller owns and closes.
  explicit FrameLog(std::FILE* file) : file_(file) {}
  ~FrameLog() override;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // Creates the log at `path`; false with the reason in `error` when it cannot.
  bool Open(const std::string& path, std::string& error);
  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void End(pc::Pc& pc, int code) override;
  // Flushes (and closes a log it opened); false with the reason when any
  // write on the way failed.
  bool Close(std::string& error);

 private:
  void Check(bool ok, const char* what);

  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::string path_;  // empty for a file the caller owns
  std::string error_;
};

}  // namespace host
