/*
 * Writes the checksums of presented frames as lines of text, and feeds scheduled key presses to
 * the BIOS. FrameLog prints a line per frame and one closing line; KeySchedule parses its list
 * into ascending frame numbers, through which Deliver moves a cursor forward.
 */
#include "host/headless/frame_log.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>

#include "pc/pc.h"

namespace host {

uint32_t Crc32(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

void FrameLog::Frame(pc::Pc&, const pc::FrameRecord& frame) {
  std::fprintf(file_, "%" PRIu32 " %08" PRIx32 " %08" PRIx32 " %" PRIu32 "\n", frame.index, Crc32(frame.video),
               Crc32(frame.dac_bytes), frame.words_written);
}

void FrameLog::End(pc::Pc& pc, int code) {
  const auto& failed = pc.dos().last_failed_open();
  // A failed open is reported only with a non-zero code, since a program may miss a file and still
  // end normally.
  if (code != 0 && failed) {
    std::fprintf(file_, "fatal %s\n", failed->c_str());
  } else {
    std::fprintf(file_, "end %d\n", code);
  }
  std::fflush(file_);
}

bool KeySchedule::Parse(const std::string& list) {
  frames_.clear();
  next_ = 0;
  size_t start = 0;
  // With `<=`, "5," still reaches its empty last item and is refused, as is an empty list.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || item.size() > 9) return false;
    frames_.push_back(std::strtoll(item.c_str(), nullptr, 10));
    start = end + 1;
  }
  // Deliver stops at the first frame not yet due, so in an unsorted list a late frame would hold
  // back the earlier ones behind it.
  std::sort(frames_.begin(), frames_.end());
  return true;
}

void KeySchedule::Deliver(pc::Pc& pc, int64_t frame) {
  // The space bar: scan code 39h, character 20h.
  while (next_ < frames_.size() && frames_[next_] <= frame) {
    pc.bios().PushKey(0x39, ' ');
    ++next_;
  }
}

}  // namespace host
