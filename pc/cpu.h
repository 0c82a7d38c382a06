// The x86 CPU of the virtual PC, in real mode. It runs x86 code only where
// the program calls it (music drivers, x86 interrupt handlers); the rest of
// the program is host code. Port I/O goes to the PC's devices, INT FEh from
// a host stub reaches host code, and a divide fault goes through vector 00h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "pc/memory.h"

namespace pc {

class Pc;

enum class CpuResult {
  kReturned,         // the code returned to its caller
  kBudgetExhausted,  // it ran its whole instruction budget without returning
  kInvalidOpcode,    // it met an instruction the CPU does not know
  kHalted,           // it executed HLT
  kFault,            // a fault no handler dealt with (or one that would repeat forever)
  kForbiddenWrite,   // it wrote outside the memory x86 code may write
  kReentered,        // it entered the program again, which then called back into x86 code
  kEndRequested,     // the host asked the show to end while it ran
};

const char* Describe(CpuResult result);

// FLAGS bits that callers of x86 code set: IF, and bit 1, which is always set.
constexpr uint16_t kInterruptFlag = 0x0200;
constexpr uint16_t kReservedFlag = 0x0002;

struct CpuRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
  uint16_t ds = 0, es = 0, flags = kInterruptFlag | kReservedFlag;
};

// The stub that sends x86 code back to host code: INT FEh, then the
// return the host service or handler needs.
constexpr uint8_t kHostCallInterrupt = 0xFE;

// What x86 code may write: its own segment, the stack it runs on and video
// memory; the ports besides. Everything else, the interrupt vectors and the
// BIOS data area included, is read only to it, and nothing lies beyond 1 MiB
// (the A20 line is closed: reads there give FFh, writes are refused).
struct WritableArea {
  uint32_t linear;
  uint32_t bytes;
};
constexpr std::array<WritableArea, 3> kWritableAreas = {{
    {uint32_t{kDriverSegment} << 4, kDriverSegmentBytes},
    {uint32_t{kProgramStackSegment} << 4, kProgramStackBytes},
    {uint32_t{kVideoSegment} << 4, 0x10000},
}};

class Cpu {
 public:
  // Instructions a single call may run before it is stopped. Each iteration
  // of a string instruction counts as one; a port access counts as
  // kPortAccessCost, about what a device behind a port (the OPL2 catching
  // up, the synthesizer taking a MIDI byte) costs in host time. A call may
  // spend exactly its budget: the HLT at the return address of the call,
  // which ends it, is not counted.
  static constexpr uint64_t kDefaultBudget = 2'000'000;
  static constexpr uint64_t kPortAccessCost = 4;

  explicit Cpu(Pc& pc);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // The stack that calls run on (SS:SP).
  void SetStack(FarPtr top);
  FarPtr stack() const;

  // Far-calls `entry` with the registers as they are; returns when the code
  // returns to the sentinel return address or stops. SS:SP is given back as
  // it was, whatever the code did. A call made while x86 code already runs
  // (from a host handler that code reached) is refused: it stops the
  // running call with kReentered and returns kReentered.
  //
  // No exception passes through the emulator: one thrown by a device or a
  // host handler that x86 code reached stops the call and is rethrown here,
  // once the emulator has returned.
  CpuResult FarCall(FarPtr entry, uint64_t budget = kDefaultBudget);
  // Enters `handler` as an interrupt: flags pushed, IF cleared, far call.
  CpuResult CallInterrupt(FarPtr handler, uint64_t budget = kDefaultBudget);

  CpuRegisters registers() const;
  void SetRegisters(const CpuRegisters& registers);
  // The general registers during a host service call (for reading the
  // caller's stack: SS:SP points at the return address of the far call).
  uint16_t ss() const;
  uint16_t sp() const;
  void SetEax(uint32_t value);
  void SetEdx(uint32_t value);
  // From a host service that x86 code reached by a far call: returns to that
  // code as RETF does, popping the far return address off its stack.
  void ReturnFar();

  // Stops the running call after its current instruction with `why`
  // (kReentered, kEndRequested). Without a running call it does nothing.
  void Stop(CpuResult why);

  // Instructions run since power-on; a clock for devices within a tick.
  uint64_t instructions() const;
  // What the calls since power-on were charged against their budgets:
  // instructions, string iterations and port accesses (the HLT that ends a
  // call is not charged, though instructions() counts it).
  uint64_t spent() const;
  // True while x86 code runs: the host must not deliver a tick then.
  bool running() const { return running_; }

 private:
  struct Emulator;
  Pc& pc_;
  std::unique_ptr<Emulator> emu_;
  bool running_ = false;
};

}  // namespace pc
