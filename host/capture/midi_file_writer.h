// Records the bytes sent to the MPU-401 as a Standard MIDI File, format 0:
// every channel message and system exclusive message at its time. The
// file's clock is exact in the PC's: 29,102 ticks a quarter note at one
// quarter note a second makes one file tick 41 PIT clocks (1193182 / 29102),
// so a timer tick of 65536 PIT clocks is 65536 / 41 file ticks, without drift.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/capture/device_stream_capture.h"

namespace host {

class MidiFileWriter : public DeviceStreamCapture {
 public:
  static constexpr uint16_t kDivision = 29102;       // ticks per quarter note
  static constexpr uint32_t kTempo = 1'000'000;      // µs per quarter note
  static constexpr uint64_t kPitClocksPerTick = 41;  // 1193182 / 29102

  // Takes the MPU-401's bytes.
  void Write(uint64_t pit_time, std::string_view device, uint8_t reg, uint8_t value) override;

 protected:
  void Begin(uint64_t start_time) override;
  std::vector<uint8_t> Finish(uint64_t end_time) override;

 private:
  void Event(uint64_t pit_time, const std::vector<uint8_t>& bytes);
  void Delta(uint64_t pit_time);

  uint64_t start_time_ = 0;
  uint64_t last_tick_ = 0;
  std::vector<uint8_t> track_;
  // The message being received: running status, data so far, sysex body.
  uint8_t status_ = 0;
  std::vector<uint8_t> message_;
  bool in_sysex_ = false;
};

}  // namespace host
