// The AdLib card: a Yamaha OPL2 at 388h (address write, status read) and
// 389h (data write). The sound comes from an AdPlug emulator core; the
// status register's two timers, their flags, masks and the IRQ bit, which
// detection routines read, are kept here in the PC's time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pc/pc.h"
#include "pc/sound_hardware.h"

class Copl;

namespace pc {

constexpr uint16_t kOplAddressPort = 0x388;
constexpr uint16_t kOplDataPort = 0x389;
// Timer 1 counts in 80 µs steps, timer 2 in 320 µs steps.
constexpr uint32_t kOplTimer1Microseconds = 80;
constexpr uint32_t kOplTimer2Microseconds = 320;
// Low bits of the status register as a YM3812 returns them.
constexpr uint8_t kOplStatusLowBits = 0x06;

class Opl2 : public SoundDevice {
 public:
  static constexpr std::string_view kName = "opl2";
  static constexpr std::array<PortRange, 1> kPorts = {{{kOplAddressPort, kOplDataPort}}};

  Opl2(SoundTimeline& timeline, OplEmulator emulator, uint32_t rate);
  ~Opl2() override;

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  bool Sounding() const override { return written_; }
  std::span<const PortRange> ports() const override { return kPorts; }
  std::string_view name() const override { return kName; }

  uint8_t Status(uint64_t now);

 protected:
  void Generate(int16_t* out, uint32_t frames) override;

 private:
  struct Timer {
    uint8_t preset = 0;
    bool running = false;
    bool flag = false;
    uint64_t next = 0;  // the next overflow, in PIT clocks × 1,000,000
    uint32_t step_us = 0;
  };
  void WriteRegister(uint8_t reg, uint8_t value);
  void UpdateTimers(uint64_t now);
  void StartTimer(Timer& timer, bool run, uint64_t now);

  SoundTimeline& timeline_;
  OplEmulator emulator_;
  std::unique_ptr<Copl> chip_;
  uint8_t address_ = 0;
  uint8_t control_ = 0;  // register 04h: masks and start bits
  Timer timer1_{0, false, false, 0, kOplTimer1Microseconds};
  Timer timer2_{0, false, false, 0, kOplTimer2Microseconds};
  bool written_ = false;
};

}  // namespace pc
