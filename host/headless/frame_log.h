// The frame log: one line per presented frame, "n vram dac words", then
// "end CODE" or "fatal NAME". The same in every host for the same keys.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "host/headless/frame_sink.h"

namespace host {

// CRC-32 as zlib computes it.
uint32_t Crc32(std::span<const uint8_t> bytes);

class FrameLog : public FrameSink {
 public:
  // Writes to `file`, which the caller owns.
  explicit FrameLog(std::FILE* file) : file_(file) {}
  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void End(pc::Pc& pc, int code) override;

 private:
  std::FILE* file_;
};

// Keys to put into the BIOS buffer right after given frames were presented.
class KeySchedule {
 public:
  // "5,200,200": one key after frame 5, two after frame 200. Returns false
  // for a list that is not comma-separated frame numbers.
  bool Parse(const std::string& list);
  // Pushes every key due at or before `frame` that has not been pushed.
  void Deliver(pc::Pc& pc, int64_t frame);
  bool empty() const { return frames_.empty(); }

 private:
  std::vector<int64_t> frames_;  // ascending
  size_t next_ = 0;
};

}  // namespace host
