// A tap on the sound cards' input: every value written to a sound device's
// registers (the OPL2's, the MPU-401's MIDI out in UART mode), at its time
// in the PC's clock (PIT clocks since power-on, 1193182 a second).
// Recorders of the register stream (DRO and MIDI files) listen here.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

class DeviceWriteObserver {
 public:
  virtual ~DeviceWriteObserver() = default;
  // `value` written to register `reg` of the device named `device` (its
  // name(), as the sound card table names it): for the OPL2 the register
  // the address port names, for the MPU-401 its MIDI out, register 0, one
  // byte at a time.
  virtual void Write(uint64_t pit_time, std::string_view device, uint8_t reg, uint8_t value) = 0;
};

}  // namespace pc
