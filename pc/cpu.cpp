#include "pc/cpu.h"

#include <x86emu.h>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <span>
#include <utility>

#include "pc/pc.h"

// The library's macros name registers; keep them inside this file.

namespace pc {
namespace {

// The return address of every call from the host: a HLT that ends the run.
constexpr FarPtr kSentinel{kBiosSegment, 0xFFF0};
constexpr uint8_t kInvalidOpcodeVector = 0x06;
constexpr uint32_t kMaxInstructionBytes = 15;

// A bit per byte value, set for every byte that is not an instruction prefix
// (26h 2Eh 36h 3Eh 64h-67h F0h F2h F3h).
constexpr std::array<uint32_t, 8> kPrefixFree = [] {
  std::array<uint32_t, 8> bits{};
  for (int byte = 0; byte < 256; ++byte) {
    bool prefix = byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E || (byte >= 0x64 && byte <= 0x67) ||
                  byte == 0xF0 || byte == 0xF2 || byte == 0xF3;
    if (!prefix) bits[byte >> 5] |= 1u << (byte & 31);
  }
  return bits;
}();

// The first bytes of the instructions that need more than the library's own
// run: prefixes, AAM and the F7h group (divide errors), INS and OUTS, and
// IN AL,DX (which may start a port loop). Every other instruction goes
// straight on.
constexpr std::array<bool, 256> kScreenedFirstByte = [] {
  std::array<bool, 256> screened{};
  for (int byte = 0; byte < 256; ++byte) {
    screened[byte] = (kPrefixFree[byte >> 5] >> (byte & 31) & 1) == 0 || byte == 0xD4 || byte == 0xF7 ||
                     (byte >= 0x6C && byte <= 0x6F) || byte == 0xEC;
  }
  return screened;
}();

// IN AL,DX and a LOOP back to it: a delay loop, or a wait for a status bit.
constexpr std::array<uint8_t, 3> kInLoop = {0xEC, 0xE2, 0xFD};
// One round of it: two instructions and a port access.
constexpr uint64_t kInLoopRoundCost = 2 + Cpu::kPortAccessCost;

// The little-endian value of the `bytes` (1, 2 or 4) bytes at `at`.
u32 LoadLittle(const uint8_t* at, unsigned bytes) {
  switch (bytes) {
    case 1: return at[0];
    case 2: return u32{at[0]} | u32{at[1]} << 8;
    default: return u32{at[0]} | u32{at[1]} << 8 | u32{at[2]} << 16 | u32{at[3]} << 24;
  }
}

void StoreLittle(uint8_t* at, u32 value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

const char* Describe(CpuResult result) {
  switch (result) {
    case CpuResult::kReturned: return "returned";
    case CpuResult::kBudgetExhausted: return "did not return within its instruction budget";
    case CpuResult::kInvalidOpcode: return "executed an invalid instruction";
    case CpuResult::kHalted: return "halted the processor";
    case CpuResult::kFault: return "raised a fault it did not handle";
    case CpuResult::kForbiddenWrite: return "wrote to memory outside its own segment, its stack and video memory";
    case CpuResult::kReentered: return "entered the program again from inside its own call";
    case CpuResult::kEndRequested: return "was stopped because the show is ending";
  }
  return "stopped";
}

struct Cpu::Emulator {
  x86emu_t* emu = nullptr;
  Pc* pc = nullptr;
  // The PC's memory, which x86 code reads and writes directly.
  uint8_t* memory = nullptr;
  CpuResult stop = CpuResult::kReturned;
  bool stopped = false;
  // What was charged beyond one per instruction, since power-on.
  uint64_t extra = 0;
  // The sentinel's HLT of every call that returned: it runs, but no call
  // pays for it.
  uint64_t sentinel_halts = 0;
  // A REP string instruction charged its whole count before it ran; what it
  // left in its count register (REPE/REPNE ending early) is given back.
  uint64_t rep_charged = 0;
  bool rep_addr32 = false;
  // An exception from a device or host handler, rethrown once the emulator
  // has returned: none may unwind through its C frames.
  std::exception_ptr pending;

  ~Emulator() {
    if (emu) x86emu_done(emu);
  }

  void Stop(CpuResult why) {
    if (!stopped) {
      stopped = true;
      stop = why;
    }
    x86emu_stop(emu);
  }

  // What the running call may still spend. The library stops at max_instr;
  // the call's budget ends one before it, which leaves the sentinel's HLT
  // after the final RETF outside the budget.
  uint64_t Left() const {
    uint64_t now = emu->x86.R_TSC;
    return emu->max_instr > now + 1 ? emu->max_instr - now - 1 : 0;
  }

  // Charges `cost` for the instruction under way (a port access), which
  // counts its own one besides. A call that cannot pay is stopped after the
  // instruction, and false says the access is not to be made.
  bool Charge(uint64_t cost) {
    if (Left() < cost + 1) {
      emu->max_instr = emu->x86.R_TSC;
      Stop(CpuResult::kBudgetExhausted);
      return false;
    }
    extra += cost;
    emu->max_instr -= cost;
    return true;
  }

  // Pays for `instructions` that the code check runs itself and `cost`
  // beyond them; a call that cannot pay them all is stopped before any runs.
  bool Pay(uint64_t instructions, uint64_t cost) {
    if (Left() < instructions + cost) {
      Stop(CpuResult::kBudgetExhausted);
      return false;
    }
    emu->x86.R_TSC += instructions;
    extra += cost;
    emu->max_instr -= cost;
    return true;
  }

  void Refund(uint64_t cost) {
    extra -= cost;
    emu->max_instr += cost;
  }

  // Runs a device or host handler for x86 code; what it throws waits for
  // the emulator to return.
  template <typename Call>
  void Guarded(Call&& call) {
    try {
      call();
    } catch (...) {
      if (!pending) pending = std::current_exception();
      Stop(CpuResult::kEndRequested);
    }
  }

  static Emulator& Of(x86emu_t* emu) { return *static_cast<Emulator*>(emu->_private); }

  static bool Writable(u32 addr, unsigned bytes) {
    for (const WritableArea& area : kWritableAreas) {
      uint64_t into = uint64_t{addr} - area.linear;
      if (addr >= area.linear && into + bytes <= area.bytes) return true;
    }
    return false;
  }

  u32 ReadMemory(u32 addr, unsigned bytes) const {
    if (addr <= kMemoryBytes - bytes) return LoadLittle(memory + addr, bytes);
    // Beyond 1 MiB every byte reads FFh.
    u32 value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
      uint64_t at = uint64_t{addr} + i;
      value |= u32{at < kMemoryBytes ? memory[at] : uint8_t{0xFF}} << (8 * i);
    }
    return value;
  }

  // A write outside kWritableAreas is not made: the call stops instead.
  bool WriteMemory(u32 addr, u32 value, unsigned bytes) {
    if (!Writable(addr, bytes)) {
      Stop(CpuResult::kForbiddenWrite);
      return false;
    }
    StoreLittle(memory + addr, value, bytes);
    return true;
  }

  // A port access of `bytes`: a wide one reaches the following ports byte by byte.
  u32 PortIn(uint16_t port, unsigned bytes) {
    u32 value = 0xFFFFFFFFu;
    Guarded([&] {
      u32 read = 0;
      for (unsigned i = 0; i < bytes; ++i) read |= u32{pc->In(static_cast<uint16_t>(port + i))} << (8 * i);
      value = read;
    });
    return value;
  }

  void PortOut(uint16_t port, u32 value, unsigned bytes) {
    Guarded([&] {
      for (unsigned i = 0; i < bytes; ++i)
        pc->Out(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
    });
  }

  // Every memory access of x86 code lands here: the library's own page
  // tables are never used, so nothing is ever allocated for an address.
  // Reads, fetches and writes within the PC's memory take the short way;
  // the rest (beyond 1 MiB, across a segment's end, ports) goes on below.
  static unsigned MemIo(x86emu_t* emu, u32 addr, u32* val, unsigned type) {
    Emulator& self = Of(emu);
    unsigned bytes = AccessBytes(type);
    unsigned kind = type & ~0xFFu;
    if (kind == X86EMU_MEMIO_X) {
      // An instruction fetch, at CS:IP: the library reads a word or dword
      // of it linearly, which across the end of a 16-bit segment would take
      // bytes beyond it; every byte comes from CS:IP instead. Short of the
      // segment's end the two are the same bytes.
      if (!self.FetchWraps(bytes) && addr <= kMemoryBytes - bytes) [[likely]] {
        *val = LoadLittle(self.memory + addr, bytes);
        return 0;
      }
    } else if (kind == X86EMU_MEMIO_R) {
      if (addr <= kMemoryBytes - bytes) [[likely]] {
        *val = LoadLittle(self.memory + addr, bytes);
        return 0;
      }
    } else if (kind == X86EMU_MEMIO_W) {
      if (Writable(addr, bytes)) [[likely]] {
        StoreLittle(self.memory + addr, *val, bytes);
        return 0;
      }
    }
    return self.Access(addr, val, kind, bytes);
  }

  static unsigned AccessBytes(unsigned type) {
    unsigned width = type & 0xFFu;
    return width == X86EMU_MEMIO_16 ? 2 : width == X86EMU_MEMIO_32 ? 4 : 1;
  }

  [[gnu::noinline]] unsigned Access(u32 addr, u32* val, unsigned kind, unsigned bytes) {
    switch (kind) {
      case X86EMU_MEMIO_X: *val = FetchFromCsIp(bytes); return 0;
      case X86EMU_MEMIO_R: *val = ReadMemory(addr, bytes); return 0;
      case X86EMU_MEMIO_W: WriteMemory(addr, *val, bytes); return 0;
      case X86EMU_MEMIO_I:
        *val = Charge(Cpu::kPortAccessCost) ? PortIn(static_cast<uint16_t>(addr), bytes) : 0xFFFFFFFFu;
        return 0;
      case X86EMU_MEMIO_O:
        if (Charge(Cpu::kPortAccessCost)) PortOut(static_cast<uint16_t>(addr), *val, bytes);
        return 0;
      default: return 0;
    }
  }

  u32 FetchFromCsIp(unsigned bytes) const {
    u32 value = 0;
    for (unsigned i = 0; i < bytes; ++i) value |= u32{CodeByte(i)} << (8 * i);
    return value;
  }

  // The byte `i` places after CS:IP, where the library fetches it: in
  // 16-bit code IP wraps at the end of the segment (the upper half of EIP
  // stays as it is).
  uint8_t CodeByte(uint32_t i) const {
    const auto& x86 = emu->x86;
    uint32_t offset =
        ACC_D(x86.R_CS_ACC) != 0 ? x86.R_EIP + i : (x86.R_EIP & 0xFFFF0000u) | static_cast<uint16_t>(x86.R_IP + i);
    return static_cast<uint8_t>(ReadMemory(x86.R_CS_BASE + offset, 1));
  }

  // Whether `bytes` from CS:IP cross the end of a 16-bit code segment.
  bool FetchWraps(unsigned bytes) const { return ACC_D(emu->x86.R_CS_ACC) == 0 && emu->x86.R_IP > 0x10000u - bytes; }

  void SkipInstruction(uint32_t length) {
    auto& x86 = emu->x86;
    if (ACC_D(x86.R_CS_ACC) != 0) {
      x86.R_EIP += length;
    } else {
      x86.R_IP = static_cast<uint16_t>(x86.R_IP + length);
    }
  }

  bool AtSentinel() const { return emu->x86.R_CS == kSentinel.segment && emu->x86.R_EIP == kSentinel.offset; }

  enum class Screened { kFine, kDivideError, kTooLong, kStringIo };
  struct Screening {
    Screened verdict = Screened::kFine;
    // A REP string instruction on memory: its iterations.
    uint64_t repeats = 0;
    bool addr32 = false;
    // How an INS or OUTS is to run.
    uint8_t opcode = 0;
    uint32_t length = 0;
    bool data32 = false;
    bool repeat = false;
    int segment = R_DS_INDEX;
  };

  // What the library would get wrong about the next instruction, read from
  // exactly the bytes it will decode. It divides on the host for AAM and
  // IDIV, so three cases that raise a divide error on a real CPU would trap
  // the host process: AAM 0, and IDIV with DX:AX = 80000000h (16-bit) or
  // EDX:EAX = 2^63 (32-bit), whose quotient overflows whatever the divisor.
  // It spells each prefix into a fixed text buffer, which a long run of
  // prefixes overflows; a real CPU refuses an instruction longer than 15
  // bytes with a fault. It runs a whole REP string instruction as one
  // step, so its count is read here, to be charged before it runs. And its
  // INS and OUTS use the wrong segment and step: those run here instead.
  Screening Screen() const {
    // Most instructions show at their first byte that they are none of these.
    uint8_t first = CodeByte(0);
    bool plain = first != 0xD4 && first != 0xF7 && (first < 0x6C || first > 0x6F) &&
                 (kPrefixFree[first >> 5] >> (first & 31) & 1) != 0;
    if (plain) return {};
    Screening screening;
    bool code32 = ACC_D(emu->x86.R_CS_ACC) != 0;
    bool data32 = code32;
    bool addr32 = code32;
    uint32_t i = 0;
    for (; i < kMaxInstructionBytes; ++i) {
      uint8_t byte = CodeByte(i);
      if ((kPrefixFree[byte >> 5] >> (byte & 31) & 1) != 0) break;
      switch (byte) {
        case 0x26: screening.segment = R_ES_INDEX; break;
        case 0x2E: screening.segment = R_CS_INDEX; break;
        case 0x36: screening.segment = R_SS_INDEX; break;
        case 0x3E: screening.segment = R_DS_INDEX; break;
        case 0x64: screening.segment = R_FS_INDEX; break;
        case 0x65: screening.segment = R_GS_INDEX; break;
        case 0x66: data32 = !data32; break;
        case 0x67: addr32 = !addr32; break;
        case 0xF2:
        case 0xF3: screening.repeat = true; break;
        default: break;
      }
    }
    if (i == kMaxInstructionBytes) {
      screening.verdict = Screened::kTooLong;
      return screening;
    }
    uint8_t opcode = CodeByte(i);
    screening.opcode = opcode;
    screening.length = i + 1;
    screening.data32 = data32;
    screening.addr32 = addr32;
    bool divide_error = false;
    if (opcode == 0xD4) {
      divide_error = CodeByte(i + 1) == 0;
    } else if (opcode == 0xF7 && ((CodeByte(i + 1) >> 3) & 7) == 7) {
      divide_error = data32 ? emu->x86.R_EDX == 0x80000000u && emu->x86.R_EAX == 0
                            : emu->x86.R_DX == 0x8000 && emu->x86.R_AX == 0;
    }
    if (divide_error) {
      screening.verdict = Screened::kDivideError;
    } else if (opcode >= 0x6C && opcode <= 0x6F) {
      screening.verdict = Screened::kStringIo;
    } else if (screening.repeat && opcode >= 0xA4 && opcode <= 0xAF && opcode != 0xA8 && opcode != 0xA9) {
      screening.repeats = addr32 ? emu->x86.R_ECX : emu->x86.R_CX;
    }
    return screening;
  }

  // INS and OUTS as a real CPU runs them: OUTS reads DS:SI or the segment
  // its override names, INS writes ES:DI, both step by the operand size in
  // the direction flag's direction, with SI/DI or ESI/EDI as the address
  // size says, and a REP (or REPNE) runs CX or ECX times. The whole count
  // is paid before the first iteration: 1 for the instruction, and for each
  // iteration 1 and a port access (the first iteration's 1 is the
  // instruction's). An offset beyond the segment's limit faults.
  void RunStringIo(const Screening& s) {
    auto& x86 = emu->x86;
    bool input = s.opcode < 0x6E;
    unsigned size = (s.opcode & 1) == 0 ? 1 : s.data32 ? 4 : 2;
    uint64_t count = !s.repeat ? 1 : s.addr32 ? x86.R_ECX : x86.R_CX;
    uint64_t cost = count == 0 ? 1 : count * (1 + Cpu::kPortAccessCost);
    if (!Pay(1, cost - 1)) return;
    const sel_t& segment = x86.seg[input ? R_ES_INDEX : s.segment];
    u32& index = input ? x86.R_EDI : x86.R_ESI;
    auto port = static_cast<uint16_t>(x86.R_DX);
    u32 step = (x86.R_FLG & F_DF) != 0 ? 0u - size : size;
    // REP OUTSB reaches its port as one string of bytes.
    std::array<uint8_t, 512> held;
    size_t held_count = 0;
    auto flush = [&] {
      if (held_count != 0) Guarded([&] { pc->OutString(port, std::span(held.data(), held_count)); });
      held_count = 0;
    };
    for (uint64_t done = 0; done < count && !stopped; ++done) {
      u32 offset = s.addr32 ? index : index & 0xFFFF;
      if (uint64_t{offset} + size - 1 > segment.limit) {
        flush();
        Stop(CpuResult::kFault);
        return;
      }
      u32 linear = segment.base + offset;
      if (input) {
        if (!Writable(linear, size)) {
          Stop(CpuResult::kForbiddenWrite);
          return;
        }
        u32 value = PortIn(port, size);
        if (stopped) return;
        WriteMemory(linear, value, size);
      } else if (size == 1) {
        held[held_count++] = static_cast<uint8_t>(ReadMemory(linear, 1));
        if (held_count == held.size()) flush();
      } else {
        PortOut(port, ReadMemory(linear, size), size);
      }
      index = s.addr32 ? index + step : (index & 0xFFFF0000u) | ((index + step) & 0xFFFF);
      if (s.repeat) {
        if (s.addr32) {
          --x86.R_ECX;
        } else {
          --x86.R_CX;
        }
      }
    }
    flush();
    SkipInstruction(s.length);
  }

  // Whether the `bytes` at CS:IP, in 16-bit code and short of the segment's
  // end, are those of `code`.
  bool CodeAtIp(std::span<const uint8_t> code) const {
    const auto& x86 = emu->x86;
    if (ACC_D(x86.R_CS_ACC) != 0 || x86.R_EIP > 0x10000u - code.size()) return false;
    u32 linear = x86.R_CS_BASE + x86.R_EIP;
    return linear <= kMemoryBytes - code.size() && std::equal(code.begin(), code.end(), memory + linear);
  }

  // IN AL,DX followed by a LOOP back to it, in 16-bit code, run here round
  // after round as the library would run it: each round reads the port at
  // the instruction count, and with the registers, that the library would
  // read it with, and pays one for each instruction and a port access.
  // Only rounds that the budget pays for whole run here; the last ones
  // before the budget's end are left to the library, which stops them where
  // they must stop, and so is whatever follows a read that stopped the
  // call, moved CS:IP or changed the loop's bytes. Returns whether a round
  // ran.
  bool RunInLoop() {
    auto& x86 = emu->x86;
    bool ran = false;
    while (!stopped && Left() >= kInLoopRoundCost && CodeAtIp(kInLoop)) {
      ran = true;
      uint32_t start = x86.R_EIP;
      extra += Cpu::kPortAccessCost;
      emu->max_instr -= Cpu::kPortAccessCost;
      // IN AL,DX: IP is past it while the port is read.
      x86.R_IP = static_cast<uint16_t>(start + 1);
      x86.R_AL = static_cast<uint8_t>(PortIn(static_cast<uint16_t>(x86.R_DX), 1));
      ++x86.R_TSC;
      if (stopped || !CodeAtIp(std::span(kInLoop).subspan(1))) return true;
      // LOOP: CX counts down, and the jump back is taken while it is not 0.
      ++x86.R_TSC;
      if (--x86.R_CX == 0) {
        x86.R_IP = static_cast<uint16_t>(start + kInLoop.size());
        return true;
      }
      x86.R_IP = static_cast<uint16_t>(start);
    }
    return ran;
  }

  static int CodeCheck(x86emu_t* emu) {
    Emulator& self = Of(emu);
    // Most instructions need nothing here: the budget still pays for them
    // and their first byte shows they are none of the screened ones.
    if (self.rep_charged == 0 && !self.stopped && emu->max_instr > emu->x86.R_TSC + 1) [[likely]] {
      u32 linear = emu->x86.R_CS_BASE + emu->x86.R_EIP;
      if (linear < kMemoryBytes && !kScreenedFirstByte[self.memory[linear]]) return 0;
    }
    return self.CheckCode();
  }

  // The instruction at CS:IP, and what has to happen before the library
  // runs it: a REP's refund, the end of the budget, the runs done here.
  [[gnu::noinline]] int CheckCode() {
    if (rep_charged != 0) {
      uint64_t left = rep_addr32 ? emu->x86.R_ECX : emu->x86.R_CX;
      Refund(std::min(left, rep_charged));
      rep_charged = 0;
    }
    // What runs here (skipped divisions, INS and OUTS) moves on to another
    // instruction, which is screened in turn; the budget bounds the rounds.
    for (;;) {
      if (stopped) return 1;
      // The sentinel's HLT ends the call whatever is left of the budget.
      if (AtSentinel()) break;
      if (Left() == 0) {
        Stop(CpuResult::kBudgetExhausted);
        return 1;
      }
      if (RunInLoop()) continue;
      Screening seen = Screen();
      if (seen.verdict == Screened::kTooLong) {
        Stop(CpuResult::kFault);
        return 1;
      }
      if (seen.verdict == Screened::kDivideError) {
        // The faulting instruction counts one, as a division the library
        // runs does; the handler at vector 00h decides where to go on.
        Pay(1, 0);
        emu->x86.saved_cs = emu->x86.R_CS;
        emu->x86.saved_eip = emu->x86.R_EIP;
        // 0: the vector holds x86 code, which the library would enter only
        // after running the instruction; stop the call instead.
        if (Interrupt(emu, kDivideFaultVector, INTR_TYPE_SOFT | INTR_MODE_RESTART) == 0) Stop(CpuResult::kFault);
        continue;
      }
      if (seen.verdict == Screened::kStringIo) {
        RunStringIo(seen);
        continue;
      }
      if (seen.repeats != 0) {
        // The iterations are paid before they run: a count larger than what
        // is left of the budget never starts. The instruction itself counts one.
        if (seen.repeats > Left()) {
          Stop(CpuResult::kBudgetExhausted);
          return 1;
        }
        Pay(0, seen.repeats - 1);
        rep_charged = seen.repeats - 1;
        rep_addr32 = seen.addr32;
      }
      break;
    }
    emu->x86.saved_cs = emu->x86.R_CS;
    emu->x86.saved_eip = emu->x86.R_EIP;
    return 0;
  }

  static void InvalidInstruction(x86emu_t* emu) { Of(emu).Stop(CpuResult::kInvalidOpcode); }

  static int Interrupt(x86emu_t* emu, u8 number, unsigned type) {
    Emulator& self = Of(emu);
    Pc& pc = *self.pc;
    // A fault raised by an instruction (a divide error) comes marked for
    // restart, with saved_cs:saved_eip at the faulting instruction.
    bool fault = (type & 0xFF) == INTR_TYPE_FAULT || (type & INTR_MODE_RESTART) != 0;

    if (!fault && number == kHostCallInterrupt) {
      // A host stub: INT FEh at CS:IP-2.
      FarPtr stub{emu->x86.R_CS, static_cast<uint16_t>(emu->x86.R_IP - 2)};
      if (stub == pc.GetVector(kTimerVector) || stub == pc.bios().timer_handler()) {
        // A jump or call into the timer's handler fakes a tick as INT 08h
        // would (below): stopped before the handler runs.
        self.Stop(CpuResult::kReentered);
        return 1;
      }
      if (const HostHandler* handler = pc.FindHostHandler(stub)) {
        InterruptContext context{stub, true};
        self.Guarded([&] { (*handler)(context); });
        return 1;
      }
      self.Stop(CpuResult::kFault);
      return 1;
    }
    if (fault && number == kInvalidOpcodeVector) {
      self.Stop(CpuResult::kInvalidOpcode);
      return 1;
    }
    if (fault && number != kDivideFaultVector) {
      self.Stop(CpuResult::kFault);
      return 1;
    }

    FarPtr vector = pc.GetVector(number);
    if (const HostHandler* handler = pc.FindHostHandler(vector)) {
      if (!fault && number == kTimerVector) {
        // The timer's tick belongs to the program and its clock: x86 code
        // that raises it itself would count a tick that never came. It is
        // stopped before the handler runs, as code that enters the program
        // again from inside its call.
        self.Stop(CpuResult::kReentered);
        return 1;
      }
      // The return address of a fault is the faulting instruction itself.
      FarPtr resume = fault ? FarPtr{emu->x86.saved_cs, static_cast<uint16_t>(emu->x86.saved_eip)}
                            : FarPtr{emu->x86.R_CS, static_cast<uint16_t>(emu->x86.R_IP)};
      InterruptContext context{resume, true};
      self.Guarded([&] { (*handler)(context); });
      if (self.stopped) return 1;
      if (fault && context.return_address == resume) {
        // The handler left the fault in place: it would repeat forever.
        self.Stop(CpuResult::kFault);
        return 1;
      }
      x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, context.return_address.segment);
      emu->x86.R_EIP = context.return_address.offset;
      return 1;
    }
    // An x86 handler: let the CPU enter it through the vector.
    return 0;
  }
};

Cpu::Cpu(Pc& pc) : pc_(pc), emu_(std::make_unique<Emulator>()) {
  emu_->pc = &pc;
  emu_->memory = pc.memory().data();
  emu_->emu = x86emu_new(0, 0);
  x86emu_t* emu = emu_->emu;
  emu->_private = emu_.get();
  // Memory and ports go through our own handler, which confines writes to
  // kWritableAreas; the BIOS segment, with the sentinel and the host stubs,
  // is out of reach like the vectors.
  x86emu_set_memio_handler(emu, &Emulator::MemIo);
  x86emu_set_intr_handler(emu, &Emulator::Interrupt);
  x86emu_set_code_handler(emu, &Emulator::CodeCheck);
  // The 386 has no model-specific registers, and the library keeps its
  // count of instructions, which the budget is measured by, in one of
  // them: RDMSR and WRMSR are invalid instructions here.
  x86emu_set_rdmsr_handler(emu, &Emulator::InvalidInstruction);
  x86emu_set_wrmsr_handler(emu, &Emulator::InvalidInstruction);
  pc.memory().Write8(kSentinel.Linear(), 0xF4);  // HLT
  x86emu_set_seg_register(emu, emu->x86.R_SS_SEL, 0);
  emu->x86.R_ESP = 0;
}

Cpu::~Cpu() = default;

void Cpu::SetStack(FarPtr top) {
  x86emu_set_seg_register(emu_->emu, emu_->emu->x86.R_SS_SEL, top.segment);
  emu_->emu->x86.R_ESP = top.offset;
}

FarPtr Cpu::stack() const { return {emu_->emu->x86.R_SS, static_cast<uint16_t>(emu_->emu->x86.R_SP)}; }

uint16_t Cpu::ss() const { return emu_->emu->x86.R_SS; }
uint16_t Cpu::sp() const { return emu_->emu->x86.R_SP; }
void Cpu::SetEax(uint32_t value) { emu_->emu->x86.R_EAX = value; }
void Cpu::SetEdx(uint32_t value) { emu_->emu->x86.R_EDX = value; }

void Cpu::ReturnFar() {
  x86emu_t* emu = emu_->emu;
  FarPtr top{static_cast<uint16_t>(emu->x86.R_SS), static_cast<uint16_t>(emu->x86.R_SP)};
  uint16_t offset = pc_.memory().Read16(top);
  uint16_t segment = pc_.memory().Read16(FarPtr{top.segment, static_cast<uint16_t>(top.offset + 2)});
  emu->x86.R_ESP = static_cast<uint16_t>(top.offset + 4);
  x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, segment);
  emu->x86.R_EIP = offset;
}

uint64_t Cpu::instructions() const { return emu_->emu->x86.R_TSC; }
uint64_t Cpu::spent() const { return emu_->emu->x86.R_TSC + emu_->extra - emu_->sentinel_halts; }

void Cpu::Stop(CpuResult why) {
  if (running_) emu_->Stop(why);
}

CpuRegisters Cpu::registers() const {
  const auto& x86 = emu_->emu->x86;
  CpuRegisters r;
  r.eax = x86.R_EAX;
  r.ebx = x86.R_EBX;
  r.ecx = x86.R_ECX;
  r.edx = x86.R_EDX;
  r.esi = x86.R_ESI;
  r.edi = x86.R_EDI;
  r.ebp = x86.R_EBP;
  r.ds = x86.R_DS;
  r.es = x86.R_ES;
  r.flags = static_cast<uint16_t>(x86.R_FLG);
  return r;
}

void Cpu::SetRegisters(const CpuRegisters& r) {
  x86emu_t* emu = emu_->emu;
  emu->x86.R_EAX = r.eax;
  emu->x86.R_EBX = r.ebx;
  emu->x86.R_ECX = r.ecx;
  emu->x86.R_EDX = r.edx;
  emu->x86.R_ESI = r.esi;
  emu->x86.R_EDI = r.edi;
  emu->x86.R_EBP = r.ebp;
  x86emu_set_seg_register(emu, emu->x86.R_DS_SEL, r.ds);
  x86emu_set_seg_register(emu, emu->x86.R_ES_SEL, r.es);
  emu->x86.R_FLG = r.flags | kReservedFlag;
}

CpuResult Cpu::FarCall(FarPtr entry, uint64_t budget) {
  // The emulator cannot run inside its own run: the code that called back
  // into the program is stopped instead.
  if (running_) {
    Stop(CpuResult::kReentered);
    return CpuResult::kReentered;
  }
  x86emu_t* emu = emu_->emu;
  Memory& memory = pc_.memory();
  // Push the sentinel as the far return address.
  uint16_t ss = emu->x86.R_SS;
  auto sp = static_cast<uint16_t>(emu->x86.R_SP);
  FarPtr saved_stack{ss, sp};
  sp = static_cast<uint16_t>(sp - 2);
  memory.Write16(FarPtr{ss, sp}, kSentinel.segment);
  sp = static_cast<uint16_t>(sp - 2);
  memory.Write16(FarPtr{ss, sp}, kSentinel.offset);
  emu->x86.R_ESP = sp;
  x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, entry.segment);
  emu->x86.R_EIP = entry.offset;

  emu_->stopped = false;
  emu_->stop = CpuResult::kReturned;
  emu_->rep_charged = 0;
  emu_->pending = nullptr;
  // One beyond the budget, for the sentinel's HLT (never 0, which would
  // mean no limit to the library).
  emu->max_instr = emu->x86.R_TSC + budget + 1;
  if (emu->max_instr <= emu->x86.R_TSC) emu->max_instr = std::numeric_limits<uint64_t>::max();
  running_ = true;
  x86emu_run(emu, X86EMU_RUN_MAX_INSTR);
  running_ = false;
  if (emu_->pending) {
    SetStack(saved_stack);
    std::rethrow_exception(std::exchange(emu_->pending, nullptr));
  }

  CpuResult result = emu_->stop;
  if (!emu_->stopped) {
    bool at_sentinel = emu->x86.R_CS == kSentinel.segment && emu->x86.R_EIP == kSentinel.offset + 1u;
    if (at_sentinel) {
      result = CpuResult::kReturned;
      ++emu_->sentinel_halts;
    } else if (emu->x86.R_TSC >= emu->max_instr) {
      result = CpuResult::kBudgetExhausted;
    } else {
      result = CpuResult::kHalted;
    }
  }
  // Whatever happened, the caller's stack is as it was before the call.
  SetStack(saved_stack);
  return result;
}

CpuResult Cpu::CallInterrupt(FarPtr handler, uint64_t budget) {
  if (running_) return FarCall(handler, budget);
  x86emu_t* emu = emu_->emu;
  FarPtr saved_stack = stack();
  // Flags first, then the far call: IRET pops all three words.
  auto sp = static_cast<uint16_t>(emu->x86.R_SP - 2);
  pc_.memory().Write16(FarPtr{static_cast<uint16_t>(emu->x86.R_SS), sp}, static_cast<uint16_t>(emu->x86.R_FLG));
  emu->x86.R_ESP = sp;
  emu->x86.R_FLG &= ~kInterruptFlag;
  CpuResult result;
  try {
    result = FarCall(handler, budget);
  } catch (...) {
    SetStack(saved_stack);
    throw;
  }
  SetStack(saved_stack);
  return result;
}

}  // namespace pc
