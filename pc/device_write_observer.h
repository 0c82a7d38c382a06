// A tap on the sound cards' input: every register write to the OPL2 and
// every byte sent to the MPU-401's MIDI out, at its time in the PC's clock
// (PIT clocks since power-on, 1193182 a second). Recorders of the register
// stream (DRO and MIDI files) listen here.
#pragma once

#include <cstdint>

namespace pc {

class DeviceWriteObserver {
 public:
  virtual ~DeviceWriteObserver() = default;
  // A value written to an OPL2 register (the address port's last value).
  virtual void OplWrite(uint64_t /*pit_time*/, uint8_t /*reg*/, uint8_t /*value*/) {}
  // A byte the MPU-401 sends to its MIDI out in UART mode.
  virtual void MidiByte(uint64_t /*pit_time*/, uint8_t /*byte*/) {}
};

}  // namespace pc
