#include "pc/vga.h"

#include <algorithm>

#include "pc/cpu.h"
#include "pc/pc.h"

namespace pc {

Vga::Vga(Pc& pc) : pc_(pc), video_(pc.memory().data() + kVideoLinear) {}

void Vga::WriteDacIndex(uint8_t index) {
  write_index_ = index;
  write_component_ = 0;
}

void Vga::WriteDacReadIndex(uint8_t index) {
  read_index_ = index;
  read_component_ = 0;
}

void Vga::WriteDacData(uint8_t value) {
  // The DAC holds 6 bits per component; the top two bits are dropped.
  dac_[write_index_ * 3u + write_component_] = value & 0x3F;
  if (++write_component_ == 3) {
    write_component_ = 0;
    ++write_index_;
  }
  if (frame_open_ && frame_dac_count_ < frame_dac_.size()) frame_dac_[frame_dac_count_++] = value;
}

void Vga::WriteDacData(std::span<const uint8_t> values) {
  // The usual upload: whole colours from an entry's first component on, in
  // one pass; the index wraps after entry 255 as it does byte by byte.
  while (write_component_ == 0 && values.size() >= 3) {
    size_t colours = std::min<size_t>(values.size() / 3, kPaletteColours - write_index_);
    uint8_t* out = dac_.data() + size_t{write_index_} * 3;
    for (size_t i = 0; i < 3 * colours; ++i) out[i] = values[i] & 0x3F;
    Record(values.first(3 * colours));
    write_index_ = static_cast<uint8_t>(write_index_ + colours);
    values = values.subspan(3 * colours);
  }
  for (uint8_t value : values) {
    dac_[write_index_ * 3u + write_component_] = value & 0x3F;
    if (++write_component_ == 3) {
      write_component_ = 0;
      ++write_index_;
    }
  }
  Record(values);
}

void Vga::Record(std::span<const uint8_t> values) {
  if (!frame_open_) return;
  size_t room = frame_dac_.size() - frame_dac_count_;
  size_t kept = std::min(room, values.size());
  std::memcpy(frame_dac_.data() + frame_dac_count_, values.data(), kept);
  frame_dac_count_ += static_cast<uint32_t>(kept);
}

uint8_t Vga::ReadDacData() {
  uint8_t value = dac_[read_index_ * 3u + read_component_];
  if (++read_component_ == 3) {
    read_component_ = 0;
    ++read_index_;
  }
  return value;
}

uint8_t Vga::ReadInputStatus() {
  if (pc_.cpu().running()) {
    // x86 code (a music driver) has a view of its own, which changes at
    // every read: it never polls the host, sees the program's retrace nor
    // begins a frame, so that the show's frames and clock are the same
    // whatever a driver reads.
    driver_retrace_ = !driver_retrace_;
    return driver_retrace_ ? kRetraceBit : 0;
  }
  pc_.Poll();
  bool retrace = pc_.host().InRetrace(pc_);
  if (!retrace) {
    saw_retrace_clear_ = true;
  } else if (saw_retrace_clear_) {
    saw_retrace_clear_ = false;
    StartFrame();
  }
  return retrace ? kRetraceBit : 0;
}

void Vga::StartFrame() {
  CloseFrame();
  frame_open_ = true;
  words_written_ = 0;
  frame_dac_count_ = 0;
}

void Vga::CloseFrame() {
  if (!frame_open_) return;
  frame_open_ = false;
  FrameRecord record;
  record.index = frame_index_++;
  record.video = {video_, kScreenBytes};
  record.dac_bytes = {frame_dac_.data(), frame_dac_count_};
  record.dac = &dac_;
  record.words_written = words_written_;
  pc_.host().OnFrame(pc_, record);
}

void Vga::ClearVideo() {
  // The mode set clears the whole 64 KiB window.
  std::memset(video_, 0, 0x10000);
}

}  // namespace pc
