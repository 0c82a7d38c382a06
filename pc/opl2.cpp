#include "pc/opl2.h"

#include <adplug/emuopl.h>
#include <adplug/nemuopl.h>

namespace pc {
namespace {

constexpr uint8_t kTimer1Register = 0x02;
constexpr uint8_t kTimer2Register = 0x03;
constexpr uint8_t kTimerControlRegister = 0x04;
constexpr uint8_t kControlIrqReset = 0x80;
constexpr uint8_t kControlMask1 = 0x40;
constexpr uint8_t kControlMask2 = 0x20;
constexpr uint8_t kControlStart2 = 0x02;
constexpr uint8_t kControlStart1 = 0x01;
constexpr uint8_t kStatusIrq = 0x80;
constexpr uint8_t kStatusTimer1 = 0x40;
constexpr uint8_t kStatusTimer2 = 0x20;
constexpr uint64_t kMicrosecondsPerSecond = 1'000'000;
// The MAME core renders a voice at the Nuked core's level, but its voices
// add up louder: over our show its RMS lies 3.4 dB above the Nuked core's.
// This gain brings it down to the same loudness.
constexpr int32_t kMameGainNumerator = 43;
constexpr int kMameGainShift = 6;  // 43 / 64 = -3.45 dB

std::unique_ptr<Copl> MakeChip(OplEmulator emulator, uint32_t rate) {
  std::unique_ptr<Copl> chip;
  if (emulator == OplEmulator::kMame) {
    // 16-bit mono: the stereo form gives the second chip of a dual OPL2 on
    // the right, which nothing writes to.
    chip = std::make_unique<CEmuopl>(static_cast<int>(rate), true, false);
  } else {
    chip = std::make_unique<CNemuopl>(static_cast<int>(rate));
  }
  chip->init();
  return chip;
}

}  // namespace

Opl2::Opl2(SoundTimeline& timeline, OplEmulator emulator, uint32_t rate)
    : timeline_(timeline), emulator_(emulator), chip_(MakeChip(emulator, rate)) {}

Opl2::~Opl2() = default;

namespace {

// A timer's period in PIT clocks × 1,000,000, so that no rounding creeps in.
uint64_t Period(uint8_t preset, uint32_t step_us) { return uint64_t{256u - preset} * step_us * kPitHz; }

}  // namespace

void Opl2::StartTimer(Timer& timer, bool run, uint64_t now) {
  if (run && !timer.running) timer.next = now * kMicrosecondsPerSecond + Period(timer.preset, timer.step_us);
  timer.running = run;
}

// A running timer overflows every (256 - preset) steps and starts again;
// an overflow sets its flag unless the timer is masked, and the flag stays
// until the IRQ reset.
void Opl2::UpdateTimers(uint64_t now) {
  uint64_t scaled = now * kMicrosecondsPerSecond;
  auto update = [scaled](Timer& timer, bool masked) {
    if (!timer.running || scaled < timer.next) return;
    uint64_t period = Period(timer.preset, timer.step_us);
    timer.next += ((scaled - timer.next) / period + 1) * period;
    if (!masked) timer.flag = true;
  };
  update(timer1_, control_ & kControlMask1);
  update(timer2_, control_ & kControlMask2);
}

uint8_t Opl2::Status(uint64_t now) {
  // Stopped timers raise no flag, so the status stays as it was: the common
  // case of a driver's delay loops, which read it tens of times a write.
  if (timer1_.running || timer2_.running) UpdateTimers(now);
  uint8_t status = kOplStatusLowBits;
  if (timer1_.flag) status |= kStatusTimer1;
  if (timer2_.flag) status |= kStatusTimer2;
  if (timer1_.flag || timer2_.flag) status |= kStatusIrq;
  return status;
}

uint8_t Opl2::In(uint16_t port) {
  if (port == kOplAddressPort) return Status(timeline_.Now());
  // The data port cannot be read on an OPL2.
  return 0xFF;
}

void Opl2::Out(uint16_t port, uint8_t value) {
  if (port == kOplAddressPort) {
    address_ = value;
  } else if (port == kOplDataPort) {
    WriteRegister(address_, value);
  }
}

void Opl2::WriteRegister(uint8_t reg, uint8_t value) {
  uint64_t now = timeline_.Now();
  if (observer_) observer_->Write(now, kName, reg, value);
  switch (reg) {
    case kTimer1Register: timer1_.preset = value; return;
    case kTimer2Register: timer2_.preset = value; return;
    case kTimerControlRegister:
      UpdateTimers(now);
      if (value & kControlIrqReset) {
        // The reset clears both flags and leaves masks and timers as they were.
        timer1_.flag = timer2_.flag = false;
        return;
      }
      control_ = value;
      StartTimer(timer1_, value & kControlStart1, now);
      StartTimer(timer2_, value & kControlStart2, now);
      return;
    default: break;
  }
  // Nothing listens: no sound is made, so the chip's own registers may stay
  // as they are. The timers above and the observer still take the write.
  if (!timeline_.Listening()) return;
  // The sound so far is rendered with the old register contents.
  CatchUp(timeline_.Position(), true);
  chip_->write(reg, value);
  written_ = true;
}

void Opl2::Generate(int16_t* out, uint32_t frames) {
  if (!written_) {
    std::fill(out, out + 2 * frames, int16_t{0});
    return;
  }
  chip_->update(out, static_cast<int>(frames));
  if (emulator_ == OplEmulator::kMame) {
    // The mono chip's samples fill the first half; spread them to both
    // channels from the back, so that none is overwritten before it is read.
    for (uint32_t i = frames; i-- > 0;) {
      auto level = static_cast<int16_t>((int32_t{out[i]} * kMameGainNumerator) >> kMameGainShift);
      out[2 * i] = out[2 * i + 1] = level;
    }
  }
}

}  // namespace pc
