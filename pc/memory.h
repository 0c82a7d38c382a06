// The virtual PC's 1 MiB real-mode address space and the fixed places in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace pc {

constexpr uint32_t kMemoryBytes = 0x100000;
constexpr uint32_t kAddressMask = kMemoryBytes - 1;

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;

  constexpr uint32_t Linear() const { return ((uint32_t{segment} << 4) + offset) & kAddressMask; }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

// Segments of the memory map. The program's stack and the music driver's
// segment sit on 16-byte boundaries in conventional memory, where x86 code
// can address them; the rest of the program's buffers are host memory.
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kProgramStackSegment = 0x1000;
constexpr uint16_t kProgramStackBytes = 512;
constexpr uint16_t kDriverSegment = 0x1100;
// The room of the music driver's segment, which x86 code may write; how the
// program lays it out is its own business.
constexpr uint32_t kDriverSegmentBytes = 22256;
constexpr uint16_t kVideoSegment = 0xA000;
constexpr uint16_t kTextSegment = 0xB800;
constexpr uint16_t kBiosSegment = 0xF000;

// BIOS data area offsets (segment 0040h).
constexpr uint16_t kBdaKeyboardHead = 0x001A;
constexpr uint16_t kBdaKeyboardTail = 0x001C;
constexpr uint16_t kBdaKeyboardBuffer = 0x001E;
constexpr uint16_t kBdaKeyboardBufferEnd = 0x003E;
constexpr uint16_t kBdaVideoMode = 0x0049;
constexpr uint16_t kBdaCrtcBase = 0x0063;
constexpr uint16_t kBdaTimerCount = 0x006C;
constexpr uint16_t kBdaKeyboardStart = 0x0080;
constexpr uint16_t kBdaKeyboardEndPtr = 0x0082;

class Memory {
 public:
  uint8_t Read8(uint32_t linear) const { return bytes_[linear & kAddressMask]; }
  uint16_t Read16(uint32_t linear) const {
    return static_cast<uint16_t>(Read8(linear) | (Read8(linear + 1) << 8));
  }
  uint32_t Read32(uint32_t linear) const { return Read16(linear) | (uint32_t{Read16(linear + 2)} << 16); }
  void Write8(uint32_t linear, uint8_t value) { bytes_[linear & kAddressMask] = value; }
  void Write16(uint32_t linear, uint16_t value) {
    Write8(linear, static_cast<uint8_t>(value));
    Write8(linear + 1, static_cast<uint8_t>(value >> 8));
  }
  void Write32(uint32_t linear, uint32_t value) {
    Write16(linear, static_cast<uint16_t>(value));
    Write16(linear + 2, static_cast<uint16_t>(value >> 16));
  }

  uint8_t Read8(FarPtr at) const { return Read8(at.Linear()); }
  uint16_t Read16(FarPtr at) const { return Read16(at.Linear()); }
  void Write8(FarPtr at, uint8_t value) { Write8(at.Linear(), value); }
  void Write16(FarPtr at, uint16_t value) { Write16(at.Linear(), value); }

  // A window onto `length` bytes from `linear`, clipped to the end of memory.
  std::span<uint8_t> Span(uint32_t linear, size_t length) {
    linear &= kAddressMask;
    size_t room = kMemoryBytes - linear;
    return {bytes_.data() + linear, length < room ? length : room};
  }
  std::span<const uint8_t> Span(uint32_t linear, size_t length) const {
    linear &= kAddressMask;
    size_t room = kMemoryBytes - linear;
    return {bytes_.data() + linear, length < room ? length : room};
  }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::array<uint8_t, kMemoryBytes> bytes_{};
};

}  // namespace pc
