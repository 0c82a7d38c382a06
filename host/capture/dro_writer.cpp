#include "host/capture/dro_writer.h"

#include <algorithm>
#include <array>

#include "pc/host.h"
#include "pc/opl2.h"

namespace host {
namespace {

constexpr uint64_t kPitHz = pc::kPitHz;
constexpr uint8_t kShortDelay = 0x00;  // a pair (00h, n): n + 1 ms
constexpr uint8_t kLongDelay = 0x01;   // a pair (01h, n): (n + 1) × 256 ms
constexpr uint8_t kFirstCode = 0x02;

uint64_t Milliseconds(uint64_t clocks) { return (clocks * 1000 + kPitHz / 2) / kPitHz; }

// The registers of a YM3812 that change its sound: the test and waveform
// enable register, the keyboard split, the 18 operators' registers and the
// 9 channels'. The timers make no sound and are left out, and so are the
// unused addresses, so that the codes stay within the format's 128.
bool SoundRegister(uint8_t reg) {
  if (reg == 0x01 || reg == 0x08 || reg == 0xBD) return true;
  uint8_t group = reg & 0xE0;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    uint8_t slot = reg & 0x1F;
    return slot < 0x16 && (slot & 0x07) < 6;
  }
  if (group == 0xA0) return (reg & 0x0F) < 9;  // A0h..A8h and B0h..B8h
  if (group == 0xC0) return reg <= 0xC8;
  return false;
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

void DroWriter::DelayTo(uint64_t pit_time) {
  uint64_t now = Milliseconds(pit_time > start_time_ ? pit_time - start_time_ : 0);
  while (now > written_ms_) {
    uint64_t delay = now - written_ms_;
    if (delay > 256) {
      uint64_t blocks = std::min<uint64_t>(delay / 256, 256);
      pairs_.insert(pairs_.end(), {kLongDelay, static_cast<uint8_t>(blocks - 1)});
      written_ms_ += blocks * 256;
    } else {
      pairs_.insert(pairs_.end(), {kShortDelay, static_cast<uint8_t>(delay - 1)});
      written_ms_ += delay;
    }
  }
}

void DroWriter::Write(uint64_t pit_time, std::string_view device, uint8_t reg, uint8_t value) {
  if (device != pc::Opl2::kName || !SoundRegister(reg)) return;
  // A driver call runs within one tick and starts at it (the timer's
  // interrupt, or the program's call in virtual time, which stands still
  // between ticks); its writes count on in instructions from there.
  DelayTo(pit_time - pit_time % pc::kPitClocksPerTick);
  if (codes_[reg] == 0xFF) {
    codes_[reg] = static_cast<uint8_t>(kFirstCode + codemap_.size());
    codemap_.push_back(reg);
  }
  pairs_.insert(pairs_.end(), {codes_[reg], value});
  last_write_ = {codes_[reg], value};
}

std::vector<uint8_t> DroWriter::Finish(uint64_t end_time) {
  DelayTo(end_time);
  // Players take no file without a pair: a stream that holds nothing, from
  // a show that ended at once, holds the shortest delay.
  if (pairs_.empty()) {
    pairs_.push_back(kShortDelay);
    pairs_.push_back(0);
    written_ms_ = 1;
  }
  // Players end the file at its last pair without waiting out a delay
  // there, so the last write is repeated (it changes nothing) after it.
  if (!codemap_.empty()) pairs_.insert(pairs_.end(), last_write_.begin(), last_write_.end());
  std::vector<uint8_t> out = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 2, 0, 0, 0};
  Put32(out, static_cast<uint32_t>(pairs_.size() / 2));
  Put32(out, static_cast<uint32_t>(written_ms_));
  out.push_back(0);  // hardware: OPL2
  out.push_back(0);  // format: interleaved pairs
  out.push_back(0);  // compression: none
  out.push_back(kShortDelay);
  out.push_back(kLongDelay);
  // A pair's code is its register's place in the codemap; the two delay
  // codes hold places 0 and 1, which name no register.
  out.push_back(static_cast<uint8_t>(kFirstCode + codemap_.size()));
  out.insert(out.end(), kFirstCode, uint8_t{0});
  out.insert(out.end(), codemap_.begin(), codemap_.end());
  out.insert(out.end(), pairs_.begin(), pairs_.end());
  return out;
}

}  // namespace host
