#include "host/common/frame_log.h"

#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "pc/pc.h"

namespace host {

uint32_t Crc32(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

FrameLog::~FrameLog() {
  std::string ignored;
  Close(ignored);
}

bool FrameLog::Open(const std::string& path, std::string& error) {
  std::string ignored;
  Close(ignored);
  error_.clear();
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = "cannot write frame log '" + path + "': " + std::strerror(errno);
    return false;
  }
  owned_ = true;
  path_ = path;
  return true;
}

void FrameLog::Check(bool ok, const char* what) {
  if (ok || !error_.empty()) return;
  int reason = errno;
  std::string name = path_.empty() ? "the frame log" : "the frame log '" + path_ + "'";
  error_ = std::string(what) + " " + name + " failed: " + std::strerror(reason);
}

void FrameLog::Frame(pc::Pc&, const pc::FrameRecord& frame) {
  if (!file_ || !error_.empty()) return;
  Check(std::fprintf(file_, "%" PRIu32 " %08" PRIx32 " %08" PRIx32 " %" PRIu32 "\n", frame.index, Crc32(frame.video),
                     Crc32(frame.dac_bytes), frame.words_written) >= 0,
        "writing");
}

void FrameLog::End(pc::Pc& pc, int code) {
  if (!file_ || !error_.empty()) return;
  const auto& failed = pc.dos().last_failed_open();
  int written = code != 0 && failed ? std::fprintf(file_, "fatal %s\n", failed->c_str())
                                    : std::fprintf(file_, "end %d\n", code);
  Check(written >= 0, "writing");
  if (error_.empty()) Check(std::fflush(file_) == 0, "writing");
}

bool FrameLog::Close(std::string& error) {
  if (file_) {
    if (error_.empty()) Check(std::fflush(file_) == 0, "writing");
    if (owned_) Check(std::fclose(file_) == 0, "closing");
    file_ = nullptr;
    owned_ = false;
  }
  error = error_;
  return error_.empty();
}

}  // namespace host
