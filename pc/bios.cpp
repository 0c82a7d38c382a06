/*
 * Keeps the video mode, the tick count and the key buffer in the PC's own memory, not in members,
 * so whatever reads that memory sees the same values. PowerOn has to run first: it sets the ring
 * buffer's pointers, which PushKey advances at the tail and ReadKey at the head. Both key readers
 * poll the host and the PC before they look, so a key pushed during those calls is found at once.
 */
#include "pc/bios.h"

#include "pc/pc.h"

namespace pc {
namespace {

constexpr uint32_t Bda(uint16_t offset) { return (uint32_t{kBiosDataSegment} << 4) + offset; }

}  // namespace

void Bios::PowerOn() {
  Memory& memory = pc_.memory();
  memory.Write16(Bda(kBdaCrtcBase), kCrtcBaseColour);
  memory.Write16(Bda(kBdaKeyboardHead), kBdaKeyboardBuffer);
  memory.Write16(Bda(kBdaKeyboardTail), kBdaKeyboardBuffer);
  memory.Write16(Bda(kBdaKeyboardStart), kBdaKeyboardBuffer);
  memory.Write16(Bda(kBdaKeyboardEndPtr), kBdaKeyboardBufferEnd);
  memory.Write8(Bda(kBdaVideoMode), kModeText80x25);

  // Every vector starts at a handler that returns at once; the timer's
  // counts the tick and acknowledges the interrupt controller.
  default_handler_ = pc_.RegisterHostHandler([](InterruptContext&) {});
  timer_handler_ = pc_.RegisterHostHandler([this](InterruptContext&) { TimerInterrupt(); });
  // This loop covers the timer's vector too, so the timer's own handler has to be set after it.
  for (int number = 0; number < 256; ++number) pc_.SetVector(static_cast<uint8_t>(number), default_handler_);
  pc_.SetVector(kTimerVector, timer_handler_);
}

void Bios::TimerInterrupt() {
  Memory& memory = pc_.memory();
  memory.Write32(Bda(kBdaTimerCount), memory.Read32(Bda(kBdaTimerCount)) + 1);
  pc_.EndOfInterrupt();
}

uint32_t Bios::tick_count() const { return pc_.memory().Read32(Bda(kBdaTimerCount)); }

void Bios::SetVideoMode(uint8_t mode) {
  Memory& memory = pc_.memory();
  memory.Write8(Bda(kBdaVideoMode), mode);
  if (mode == kMode320x200x256) {
    pc_.vga().ClearVideo();
  } else {
    // Text mode: blank cells in light grey on black.
    uint32_t text = uint32_t{kTextSegment} << 4;
    // The character, 20h, is the low byte and the attribute, 07h, the high one; 2000 cells take
    // 4000 bytes.
    for (uint32_t cell = 0; cell < 80 * 25; ++cell) memory.Write16(text + cell * 2, 0x0720);
  }
  pc_.host().OnVideoMode(pc_, mode);
}

uint8_t Bios::video_mode() const { return pc_.memory().Read8(Bda(kBdaVideoMode)); }

std::optional<uint16_t> Bios::CheckKey() {
  pc_.host().OnKeyboardPoll(pc_);
  pc_.Poll();
  const Memory& memory = pc_.memory();
  uint16_t head = memory.Read16(Bda(kBdaKeyboardHead));
  if (head == memory.Read16(Bda(kBdaKeyboardTail))) return std::nullopt;
  // Head and tail hold offsets within the BIOS data segment, not indexes into the buffer.
  return memory.Read16(Bda(head));
}

uint16_t Bios::ReadKey() {
  pc_.host().OnKeyboardPoll(pc_);
  pc_.Poll();
  Memory& memory = pc_.memory();
  uint16_t head = memory.Read16(Bda(kBdaKeyboardHead));
  if (head == memory.Read16(Bda(kBdaKeyboardTail))) return 0;
  uint16_t key = memory.Read16(Bda(head));
  head = static_cast<uint16_t>(head + 2);
  if (head >= memory.Read16(Bda(kBdaKeyboardEndPtr))) head = memory.Read16(Bda(kBdaKeyboardStart));
  memory.Write16(Bda(kBdaKeyboardHead), head);
  return key;
}

bool Bios::PushKey(uint8_t scan_code, uint8_t character) {
  Memory& memory = pc_.memory();
  uint16_t tail = memory.Read16(Bda(kBdaKeyboardTail));
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= memory.Read16(Bda(kBdaKeyboardEndPtr))) next = memory.Read16(Bda(kBdaKeyboardStart));
  // One slot always stays free, so head == tail means empty: 15 keys at most.
  if (next == memory.Read16(Bda(kBdaKeyboardHead))) return false;
  // Scan code 1Eh with character 61h is stored as 1E61h.
  memory.Write16(Bda(tail), static_cast<uint16_t>(scan_code << 8 | character));
  memory.Write16(Bda(kBdaKeyboardTail), next);
  return true;
}

int Bios::KeysWaiting() const {
  const Memory& memory = pc_.memory();
  int head = memory.Read16(Bda(kBdaKeyboardHead));
  int tail = memory.Read16(Bda(kBdaKeyboardTail));
  int room = memory.Read16(Bda(kBdaKeyboardEndPtr)) - memory.Read16(Bda(kBdaKeyboardStart));
  // Adding `room` keeps the sum from going negative once the tail has wrapped. With 32 bytes of
  // room, head 30 and tail 2 bytes past the start, (2 - 30 + 32) % 32 = 4 bytes, which is 2 keys.
  return ((tail - head + room) % room) / 2;
}

}  // namespace pc
