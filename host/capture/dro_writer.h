// Records the AdLib card's register stream as a DOSBox Raw OPL file,
// version 2.0 (the form AdPlug and adplay read): every write to an OPL2
// register that makes sound, in the order written, with millisecond delays
// between. The writes of one driver call carry that call's time, the tick
// it runs in, so that delays fall only between calls: players keep time
// best with few delays, all of about one tick.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/capture/device_stream_capture.h"

namespace host {

class DroWriter : public DeviceStreamCapture {
 public:
  // Takes the OPL2's writes.
  void Write(uint64_t pit_time, std::string_view device, uint8_t reg, uint8_t value) override;

 protected:
  void Begin(uint64_t start_time) override { start_time_ = start_time; }
  std::vector<uint8_t> Finish(uint64_t end_time) override;

 private:
  void DelayTo(uint64_t pit_time);

  uint64_t start_time_ = 0;
  uint64_t written_ms_ = 0;  // the time the delays so far reach
  // Register of each code, in the order they first came.
  std::vector<uint8_t> codemap_;
  std::vector<uint8_t> codes_ = std::vector<uint8_t>(256, 0xFF);
  std::vector<uint8_t> pairs_;
  std::array<uint8_t, 2> last_write_{};
};

}  // namespace host
