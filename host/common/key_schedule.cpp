/*
 * Parses a comma-separated list into sorted frame numbers, which a cursor then walks once, pushing
 * a space key for each as it falls due.
 */
#include "host/common/key_schedule.h"

#include <algorithm>
#include <cstdlib>

#include "pc/pc.h"

namespace host {

bool KeySchedule::Parse(const std::string& list) {
  frames_.clear();
  next_ = 0;
  size_t start = 0;
  // At equality the item is empty, so an empty list or "5," is refused.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || item.size() > 9) return false;
    frames_.push_back(std::strtoll(item.c_str(), nullptr, 10));
    start = end + 1;
  }
  // Deliver stops at the first frame not yet due.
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
