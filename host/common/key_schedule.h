// The keys of a run: what to put into the BIOS buffer right after given
// frames were presented (--keys). Both hosts deliver them the same way, so
// the frame log is the same in both for the same keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {
class Pc;
}

namespace host {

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
