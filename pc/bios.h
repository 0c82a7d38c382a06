// The BIOS services the program uses: video mode set, the keyboard buffer
// with key check and key read, and the timer handler that counts ticks.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/memory.h"

namespace pc {

class Pc;

constexpr uint8_t kModeText80x25 = 0x03;
constexpr uint8_t kMode320x200x256 = 0x13;
constexpr uint16_t kCrtcBaseColour = 0x3D4;

class Bios {
 public:
  explicit Bios(Pc& pc) : pc_(pc) {}

  // Lays out the BIOS data area and the default interrupt vectors.
  void PowerOn();

  // INT 10h, AH=00h.
  void SetVideoMode(uint8_t mode);
  uint8_t video_mode() const;

  // INT 16h, AH=01h: the waiting key (scan code high, character low); it stays.
  std::optional<uint16_t> CheckKey();
  // INT 16h, AH=00h: removes the waiting key and returns it. The program only
  // reads a key that a check has seen, so an empty buffer gives 0 at once.
  uint16_t ReadKey();
  // The keyboard's interrupt handler: a key into the buffer. A full buffer
  // drops the key and returns false, as the BIOS does.
  bool PushKey(uint8_t scan_code, uint8_t character);
  int KeysWaiting() const;

  // The BIOS timer handler that the program's timer handler chains to.
  FarPtr timer_handler() const { return timer_handler_; }
  uint32_t tick_count() const;

 private:
  void TimerInterrupt();

  Pc& pc_;
  FarPtr timer_handler_;
  FarPtr default_handler_;
};

}  // namespace pc
