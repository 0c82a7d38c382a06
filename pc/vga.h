// The VGA as the program drives it: the DAC's index and data ports, the
// input status register with the vertical retrace bit, and video memory.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "pc/memory.h"
#include "pc/screen.h"

namespace pc {

class Pc;

constexpr uint16_t kDacReadIndexPort = 0x3C7;
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kInputStatusPort = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;
constexpr uint32_t kVideoLinear = uint32_t{kVideoSegment} << 4;

class Vga {
 public:
  explicit Vga(Pc& pc);

  void WriteDacIndex(uint8_t index);
  void WriteDacReadIndex(uint8_t index);
  // 6-bit components; the index advances after each blue.
  void WriteDacData(uint8_t value);
  void WriteDacData(std::span<const uint8_t> values);
  uint8_t ReadDacData();
  // Bit 3 set in a vertical retrace. The program's reads poll the host and
  // begin a frame at the start of a retrace; those of x86 code do neither.
  uint8_t ReadInputStatus();

  // A 16-bit store into video memory at byte `offset` (below 64000).
  void WriteVideo16(uint32_t offset, uint16_t value) {
    std::memcpy(video_ + offset, &value, sizeof value);
    ++words_written_;
  }
  // Stores the caller makes into video() itself count here: `words` 16-bit
  // stores, for the frame's record.
  void CountVideoWords(uint32_t words) { words_written_ += words; }
  uint8_t* video() { return video_; }
  const Palette& dac() const { return dac_; }
  uint8_t dac_write_index() const { return write_index_; }

  // Frames: a frame begins when the program sees the start of a vertical
  // retrace and ends when it next waits for one, or when the program ends.
  void CloseFrame();
  uint32_t frames() const { return frame_index_; }
  // The index of the frame under way, or -1 before the first.
  int64_t current_frame() const { return frame_open_ ? int64_t{frame_index_} : int64_t{frame_index_} - 1; }
  void ClearVideo();

 private:
  void StartFrame();
  // Keeps the program's DAC bytes of the frame under way for its record.
  void Record(std::span<const uint8_t> values);

  Pc& pc_;
  uint8_t* video_;
  Palette dac_{};
  uint8_t write_index_ = 0;
  uint8_t write_component_ = 0;
  uint8_t read_index_ = 0;
  uint8_t read_component_ = 0;
  bool saw_retrace_clear_ = false;
  // What x86 code read last from the input status register.
  bool driver_retrace_ = false;
  bool frame_open_ = false;
  uint32_t frame_index_ = 0;
  uint32_t words_written_ = 0;
  // The DAC bytes of the frame under way; a frame sends one 768-byte palette,
  // the room beyond keeps stray writes from being lost to the log.
  std::array<uint8_t, 4 * kPaletteBytes> frame_dac_{};
  uint32_t frame_dac_count_ = 0;
};

}  // namespace pc
