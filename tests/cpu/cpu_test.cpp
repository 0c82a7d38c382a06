#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "pc/cpu.h"
#include "pc/pc.h"
#include "tests/cpu/programs.h"

namespace {

using cpu_programs::Case;
using pc::CpuResult;
using pc::Memory;

class RecordingPorts : public pc::PortDevice {
 public:
  uint8_t In(uint16_t port) override { return static_cast<uint8_t>(port == 0x300 ? 0xA1 : 0xB2); }
  void Out(uint16_t port, uint8_t value) override { writes.push_back({port, value}); }
  std::vector<std::pair<uint16_t, uint8_t>> writes;
};

class CpuTest : public ::testing::Test {
 protected:
  void SetUp() override { cpu_programs::Load(pc, cpu_programs::basics()); }
  host::HeadlessHost host;
  pc::Pc pc{host};
};

TEST_F(CpuTest, FarCallReturnsAndGivesTheStackBack) {
  pc::FarPtr before = pc.cpu().stack();
  EXPECT_EQ(pc.cpu().FarCall(Case(0)), CpuResult::kReturned);
  EXPECT_EQ(pc.cpu().registers().eax & 0xFFFF, 0x1234u);
  EXPECT_EQ(pc.cpu().stack(), before);
}

// Each way a call can stop leaves the CPU fit for the next call.
TEST_F(CpuTest, StoppedCallsReportWhyAndTheNextCallStillRuns) {
  struct Stop {
    int program;
    CpuResult result;
  };
  for (Stop stop : {Stop{1, CpuResult::kBudgetExhausted}, Stop{2, CpuResult::kInvalidOpcode},
                    Stop{3, CpuResult::kHalted}}) {
    SCOPED_TRACE(stop.program);
    pc::FarPtr before = pc.cpu().stack();
    uint64_t start = pc.cpu().instructions();
    EXPECT_EQ(pc.cpu().FarCall(Case(stop.program), 1000), stop.result);
    EXPECT_LE(pc.cpu().instructions() - start, 1001u);
    EXPECT_EQ(pc.cpu().stack(), before);
    EXPECT_EQ(pc.cpu().FarCall(Case(0)), CpuResult::kReturned);
  }
}

TEST_F(CpuTest, PortsGoToTheAttachedDeviceByteByByte) {
  RecordingPorts ports;
  pc.AttachPorts(0x300, 0x301, ports);
  ASSERT_EQ(pc.cpu().FarCall(Case(4)), CpuResult::kReturned);
  using Write = std::pair<uint16_t, uint8_t>;
  EXPECT_EQ(ports.writes, (std::vector<Write>{{0x300, 0x11}, {0x300, 0x22}, {0x301, 0x33}}));
  pc::CpuRegisters r = pc.cpu().registers();
  EXPECT_EQ(r.ebx & 0xFF, 0xA1u);
  EXPECT_EQ(r.eax & 0xFFFF, 0xB2A1u);
}

TEST_F(CpuTest, HostServiceReachedByFarCallReturnsLikeRetf) {
  int calls = 0;
  pc::FarPtr service = pc.RegisterHostHandler([&](pc::InterruptContext&) {
    ++calls;
    pc.cpu().SetEax(41);
    pc.cpu().ReturnFar();
  });
  pc::CpuRegisters r;
  r.ds = cpu_programs::kDataSegment;
  pc.cpu().SetRegisters(r);
  pc.memory().Write16(pc::FarPtr{r.ds, 0}, service.offset);
  pc.memory().Write16(pc::FarPtr{r.ds, 2}, service.segment);
  pc::FarPtr before = pc.cpu().stack();
  EXPECT_EQ(pc.cpu().FarCall(Case(5)), CpuResult::kReturned);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pc.cpu().registers().eax & 0xFFFF, 42u);
  EXPECT_EQ(pc.cpu().stack(), before);
}

TEST_F(CpuTest, SoftwareInterruptReachesAHostHandlerThroughItsVector) {
  int calls = 0;
  pc.SetVector(0x60, pc.RegisterHostHandler([&](pc::InterruptContext&) { ++calls; }));
  pc.cpu().SetRegisters({});
  EXPECT_EQ(pc.cpu().FarCall(Case(7)), CpuResult::kReturned);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pc.cpu().registers().eax & 0xFFFF, 1u);
}

TEST_F(CpuTest, ReadsBeyondOneMegabyteGiveFFh) {
  EXPECT_EQ(pc.cpu().FarCall(Case(21)), CpuResult::kReturned);
  EXPECT_EQ(pc.cpu().registers().eax & 0xFF, 0xFFu);
}

TEST_F(CpuTest, InstructionLongerThanFifteenBytesFaults) {
  EXPECT_EQ(pc.cpu().FarCall(Case(9), 1000), CpuResult::kFault);
  EXPECT_EQ(pc.cpu().FarCall(Case(0)), CpuResult::kReturned);
}

// x86 code writes its own segment, its stack and video memory, nothing
// else: a write anywhere else stops the call with nothing written.
TEST_F(CpuTest, WritesOutsideTheWritableAreasStopTheCall) {
  struct Forbidden {
    const char* what;
    int program;
  };
  for (Forbidden f : {Forbidden{"beyond 1 MiB", 6}, Forbidden{"BIOS ROM, sentinel and stubs", 8},
                      Forbidden{"timer vector", 10}, Forbidden{"BIOS CRTC word", 11}, Forbidden{"text memory", 12},
                      Forbidden{"32-bit store at 2 MiB", 13}, Forbidden{"behind the driver segment", 14},
                      Forbidden{"across the end of the stack", 15}}) {
    SCOPED_TRACE(f.what);
    std::vector<uint8_t> before(pc.memory().data(), pc.memory().data() + pc::kMemoryBytes);
    pc::FarPtr stack = pc.cpu().stack();
    EXPECT_EQ(pc.cpu().FarCall(Case(f.program), 1000), CpuResult::kForbiddenWrite);
    // The call's own return address on the stack is all that changed.
    for (uint32_t at = 0; at < pc::kMemoryBytes; ++at) {
      if (at >= stack.Linear() - 4 && at < stack.Linear()) continue;
      ASSERT_EQ(pc.memory().data()[at], before[at]) << std::hex << at;
    }
    EXPECT_EQ(pc.cpu().FarCall(Case(0)), CpuResult::kReturned);
  }
}

TEST_F(CpuTest, TheFarEndsOfTheWritableAreasAreWritten) {
  pc::CpuRegisters r;
  r.eax = 0x5A;
  pc.cpu().SetRegisters(r);
  ASSERT_EQ(pc.cpu().FarCall(Case(16)), CpuResult::kReturned);
  EXPECT_EQ(pc.memory().Read8(pc::FarPtr{pc::kDriverSegment, 0x56EF}), 0x5A);
  EXPECT_EQ(pc.memory().Read8(pc::FarPtr{pc::kProgramStackSegment, 0x0000}), 0x5A);
  EXPECT_EQ(pc.memory().Read8(pc::FarPtr{pc::kVideoSegment, 0xFFFF}), 0x5A);
}

// A REP string instruction pays for every iteration before it runs; what
// REPNE leaves in CX is given back.
TEST_F(CpuTest, RepeatedStringInstructionsCountEachIteration) {
  struct Repeat {
    const char* what;
    int program;
    uint32_t ecx;
    uint64_t budget;
    CpuResult result;
    uint64_t min_spent, max_spent;
  };
  pc::FarPtr found{pc::kDriverSegment, 0x2005};
  for (Repeat r : {Repeat{"REP STOSB within the budget", 17, 1000, 2000, CpuResult::kReturned, 1000, 1010},
                   Repeat{"REP STOSB beyond the budget", 17, 1000, 900, CpuResult::kBudgetExhausted, 0, 900},
                   Repeat{"a32 REP STOSD of 2^30", 18, 0, 2'000'000, CpuResult::kBudgetExhausted, 0, 10},
                   Repeat{"REPNE SCASB that finds its byte", 20, 1000, 2000, CpuResult::kReturned, 6, 20}}) {
    SCOPED_TRACE(r.what);
    std::fill_n(pc.memory().data() + pc::FarPtr{pc::kDriverSegment, 0x2000}.Linear(), 1000, uint8_t{0});
    pc.memory().Write8(found, 0x5A);
    pc::CpuRegisters set;
    set.eax = 0x5A;
    set.ecx = r.ecx;
    pc.cpu().SetRegisters(set);
    uint64_t start = pc.cpu().spent();
    EXPECT_EQ(pc.cpu().FarCall(Case(r.program), r.budget), r.result);
    uint64_t spent = pc.cpu().spent() - start;
    EXPECT_GE(spent, r.min_spent);
    EXPECT_LE(spent, r.max_spent);
    // Refused before it ran: nothing written.
    if (r.result != CpuResult::kReturned && r.program == 17) {
      EXPECT_EQ(pc.memory().Read8(pc::FarPtr{pc::kDriverSegment, 0x2000}), 0);
    }
  }
}

TEST_F(CpuTest, PortAccessesAreChargedAgainstTheBudget) {
  RecordingPorts ports;
  pc.AttachPorts(0x300, 0x300, ports);
  EXPECT_EQ(pc.cpu().FarCall(Case(19), 1000), CpuResult::kBudgetExhausted);
  EXPECT_LE(ports.writes.size(), 1000 / pc::Cpu::kPortAccessCost);
  EXPECT_GE(ports.writes.size(), 1000 / (pc::Cpu::kPortAccessCost + 2));
}

// A call may spend exactly its budget (the HLT it returns to is free); one
// more and it is stopped, in plain instructions, REP iterations and port
// accesses alike. A REP that cannot be paid whole, and a port access that
// cannot be paid, are not made.
TEST_F(CpuTest, ACallOfExactlyItsBudgetReturns) {
  struct Run {
    uint64_t budget;
    CpuResult result;
    size_t port_writes;
  };
  struct Boundary {
    const char* what;
    int program;
    uint32_t ecx;
    std::vector<Run> runs;  // the first of exactly the call's cost
  };
  const CpuResult kReturned = CpuResult::kReturned;
  const CpuResult kStopped = CpuResult::kBudgetExhausted;
  RecordingPorts ports;
  pc.AttachPorts(0x300, 0x300, ports);
  const Boundary boundaries[] = {
      {"five NOPs and RETF", 22, 0, {{6, kReturned, 0}, {5, kStopped, 0}}},
      {"two OUTs", 23, 0, {{12, kReturned, 2}, {11, kStopped, 2}, {10, kStopped, 1}}},
      {"REP STOSB of 100", 17, 100, {{105, kReturned, 0}, {104, kStopped, 0}}},
      {"REP OUTSB of 10", 24, 10, {{51, kReturned, 10}, {50, kStopped, 10}, {49, kStopped, 0}}},
  };
  for (const Boundary& b : boundaries) {
    SCOPED_TRACE(b.what);
    for (const Run& run : b.runs) {
      SCOPED_TRACE(run.budget);
      pc::CpuRegisters set;
      set.ecx = b.ecx;
      set.edx = 0x300;
      set.ds = cpu_programs::kDataSegment;
      pc.cpu().SetRegisters(set);
      ports.writes.clear();
      uint64_t start = pc.cpu().spent();
      EXPECT_EQ(pc.cpu().FarCall(Case(b.program), run.budget), run.result);
      EXPECT_EQ(ports.writes.size(), run.port_writes);
      if (run.result == kReturned) {
        EXPECT_EQ(pc.cpu().spent() - start, run.budget);
      }
    }
  }
}

// The port writes as text, "port:value" each.
std::string Written(const std::vector<std::pair<uint16_t, uint8_t>>& writes) {
  std::string text;
  char item[16];
  for (auto [port, value] : writes) {
    std::snprintf(item, sizeof item, "%s%X:%02X", text.empty() ? "" : " ", port, value);
    text += item;
  }
  return text;
}

// OUTS as a real CPU runs it: it reads DS:SI or the segment its override
// names, steps by the operand size in the direction of DF, with SI or ESI
// as the address size says, and each iteration costs one and a port access.
TEST_F(CpuTest, OutsReadsItsSegmentAndSteps) {
  struct Outs {
    const char* what;
    int program;
    uint32_t esi, ecx;
    bool backwards;
    const char* writes;
    uint32_t end_esi, end_ecx;
    CpuResult result = CpuResult::kReturned;
  };
  const Outs cases[] = {
      {"REP OUTSB from DS:SI, not ES:SI", 24, 0x10, 3, false, "300:D0 300:D1 300:D2", 0x13, 0},
      {"ES: override", 25, 0x10, 3, false, "300:E0 300:E1 300:E2", 0x13, 0},
      {"CS: override", 26, 0x340, 4, false, "300:F3 300:2E 300:6E 300:CB", 0x344, 0},
      {"REP OUTSW steps by two", 27, 0x10, 2, false, "300:D0 301:D1 300:D2 301:D3", 0x14, 0},
      {"o32 REP OUTSD steps by four", 28, 0x10, 1, false, "300:D0 301:D1 302:D2 303:D3", 0x14, 0},
      {"backwards with DF set", 24, 0x12, 3, true, "300:D2 300:D1 300:D0", 0x0F, 0},
      {"16-bit SI wraps within the segment", 24, 0xFFFF, 2, false, "300:DF 300:C0", 0x0001, 0},
      {"a32 steps ESI past FFFFh", 29, 0xFFFF, 1, false, "300:DF", 0x10000, 0},
      {"a32 beyond the segment's end faults", 29, 0xFFFF, 2, false, "300:DF", 0, 0, CpuResult::kFault},
      {"OUTSB without REP ignores CX", 30, 0x10, 5, false, "300:D0", 0x11, 5},
      {"REPNE OUTSB repeats as REP does", 31, 0x10, 2, false, "300:D0 300:D1", 0x12, 0},
      {"REP OUTSB of CX 0 sends nothing", 24, 0x10, 0, false, "", 0x10, 0},
  };
  RecordingPorts ports;
  pc.AttachPorts(0x300, 0x303, ports);
  Memory& memory = pc.memory();
  for (uint16_t i = 0; i < 8; ++i) {
    memory.Write8(pc::FarPtr{cpu_programs::kDataSegment, static_cast<uint16_t>(0x10 + i)}, 0xD0 + i);
    memory.Write8(pc::FarPtr{0x4000, static_cast<uint16_t>(0x10 + i)}, 0xE0 + i);
  }
  memory.Write8(pc::FarPtr{cpu_programs::kDataSegment, 0xFFFF}, 0xDF);
  memory.Write8(pc::FarPtr{cpu_programs::kDataSegment, 0x0000}, 0xC0);
  for (const Outs& c : cases) {
    SCOPED_TRACE(c.what);
    pc::CpuRegisters set;
    set.esi = c.esi;
    set.ecx = c.ecx;
    set.edx = 0x300;
    set.ds = cpu_programs::kDataSegment;
    set.es = 0x4000;
    if (c.backwards) set.flags |= 0x0400;
    pc.cpu().SetRegisters(set);
    ports.writes.clear();
    uint64_t start = pc.cpu().spent();
    ASSERT_EQ(pc.cpu().FarCall(Case(c.program)), c.result);
    EXPECT_EQ(Written(ports.writes), c.writes);
    if (c.result != CpuResult::kReturned) continue;
    EXPECT_EQ(pc.cpu().registers().esi, c.end_esi);
    EXPECT_EQ(pc.cpu().registers().ecx, c.end_ecx);
    // The instruction and each iteration beyond the first one each, a port
    // access an iteration, and the RETF.
    uint64_t iterations = c.program == 30 ? 1 : c.ecx;
    uint64_t cost = iterations == 0 ? 1 : iterations * (1 + pc::Cpu::kPortAccessCost);
    EXPECT_EQ(pc.cpu().spent() - start, cost + 1);
  }
}

// INS writes ES:DI, stepping DI by the operand size, and its writes are
// confined as every write of x86 code is.
TEST_F(CpuTest, InsWritesEsDiAndSteps) {
  struct Ins {
    const char* what;
    int program;
    uint16_t es;
    uint32_t ecx;
    std::vector<uint8_t> stored;  // at ES:2000h
    uint32_t end_edi;
    CpuResult result = CpuResult::kReturned;
  };
  const Ins cases[] = {
      {"REP INSB", 32, pc::kDriverSegment, 3, {0xA1, 0xA1, 0xA1}, 0x2003},
      {"REP INSW steps by two", 33, pc::kDriverSegment, 2, {0xA1, 0xB2, 0xA1, 0xB2}, 0x2004},
      {"a32 INSB uses EDI", 34, pc::kDriverSegment, 0, {0xA1}, 0x2001},
      {"where x86 code may not write", 32, 0x4000, 3, {}, 0, CpuResult::kForbiddenWrite},
  };
  RecordingPorts ports;
  pc.AttachPorts(0x300, 0x301, ports);
  Memory& memory = pc.memory();
  for (const Ins& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill_n(memory.data() + pc::FarPtr{c.es, 0x2000}.Linear(), 8, uint8_t{0});
    std::vector<uint8_t> before(memory.data(), memory.data() + pc::kMemoryBytes);
    pc::CpuRegisters set;
    set.edi = 0x2000;
    set.ecx = c.ecx;
    set.edx = 0x300;
    set.es = c.es;
    pc.cpu().SetRegisters(set);
    pc::FarPtr stack = pc.cpu().stack();
    ASSERT_EQ(pc.cpu().FarCall(Case(c.program)), c.result);
    if (c.result != CpuResult::kReturned) {
      // Nothing written but the call's return address.
      for (uint32_t at = 0; at < pc::kMemoryBytes; ++at) {
        if (at >= stack.Linear() - 4 && at < stack.Linear()) continue;
        ASSERT_EQ(memory.data()[at], before[at]) << std::hex << at;
      }
      continue;
    }
    EXPECT_EQ(pc.cpu().registers().edi, c.end_edi);
    for (size_t i = 0; i < 8; ++i) {
      uint8_t want = i < c.stored.size() ? c.stored[i] : 0;
      EXPECT_EQ(memory.Read8(pc::FarPtr{c.es, static_cast<uint16_t>(0x2000 + i)}), want) << i;
    }
  }
}

// Code across the end of a segment runs as its bytes lie there: every byte
// of an instruction comes from CS:IP, IP wrapping to the segment's start,
// and what the CPU screens (divide errors, prefixes, REP counts, string
// port I/O) is what it runs.
TEST_F(CpuTest, InstructionsAcrossTheEndOfASegmentRunAsTheirBytesLie) {
  struct Across {
    const char* what;
    std::vector<uint8_t> code;  // its first `before` bytes end the segment A000h
    uint16_t before;
    uint32_t eax, ecx, edx;
    CpuResult result;
    uint32_t end_eax = 0;
    const char* writes = "";
  };
  const Across cases[] = {
      {"MOV AX with its immediate split", {0xB8, 0x34, 0x12, 0xCB}, 2, 0, 0, 0, CpuResult::kReturned, 0x1234},
      {"ES: AAM 0", {0x26, 0xD4, 0x00, 0xCB}, 2, 0, 0, 0, CpuResult::kFault},
      {"IDIV CX of 80000000h", {0xF7, 0xF9, 0xCB}, 1, 0, 0xFFFF, 0x8000, CpuResult::kFault},
      {"o32 IDIV ECX of 2^63", {0x66, 0xF7, 0xF9, 0xCB}, 2, 0, 0xFFFFFFFF, 0x80000000, CpuResult::kFault},
      {"sixteen prefixes",
       {0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0x90, 0xCB},
       8,
       0,
       0,
       0,
       CpuResult::kFault},
      {"REP LODSB of FFFFh bytes", {0xF3, 0xAC, 0xCB}, 1, 0, 0xFFFF, 0, CpuResult::kBudgetExhausted},
      {"REP OUTSB from DS:SI", {0xF3, 0x6E, 0xCB}, 1, 0, 3, 0x300, CpuResult::kReturned, 0, "300:D0 300:D1 300:D2"},
  };
  RecordingPorts ports;
  pc.AttachPorts(0x300, 0x300, ports);
  Memory& memory = pc.memory();
  for (uint16_t i = 0; i < 3; ++i) {
    memory.Write8(pc::FarPtr{cpu_programs::kDataSegment, static_cast<uint16_t>(0x10 + i)}, 0xD0 + i);
  }
  for (const Across& c : cases) {
    SCOPED_TRACE(c.what);
    auto start = static_cast<uint16_t>(0x10000 - c.before);
    for (size_t i = 0; i < c.code.size(); ++i) {
      memory.Write8(pc::FarPtr{pc::kVideoSegment, static_cast<uint16_t>(start + i)}, c.code[i]);
    }
    pc::CpuRegisters set;
    set.eax = c.eax;
    set.ecx = c.ecx;
    set.edx = c.edx;
    set.esi = 0x10;
    set.ds = cpu_programs::kDataSegment;
    pc.cpu().SetRegisters(set);
    ports.writes.clear();
    EXPECT_EQ(pc.cpu().FarCall({pc::kVideoSegment, start}, 1000), c.result);
    EXPECT_EQ(Written(ports.writes), c.writes);
    if (c.result == CpuResult::kReturned) {
      EXPECT_EQ(pc.cpu().registers().eax & 0xFFFF, c.end_eax);
    }
  }
}

// IN AL,DX with a LOOP back to it (a delay loop, a wait for a status bit)
// runs alike within a segment and across its end, where the CPU takes it
// one instruction at a time: each read at the same instruction count, the
// same budget's end, the same stop when the port's device ends the call,
// and the same code run when a read changes the loop's bytes.
TEST_F(CpuTest, InLoopRunsAlikeWithinASegmentAndAcrossItsEnd) {
  struct Polled : pc::PortDevice {
    explicit Polled(pc::Pc& pc) : pc_(pc) {}
    uint8_t In(uint16_t) override {
      reads.push_back(pc_.cpu().instructions() - start);
      if (reads.size() == stop_at) pc_.cpu().Stop(CpuResult::kEndRequested);
      if (reads.size() == throw_at) throw pc::Terminated(3);
      // The LOOP becomes a NOP; the byte after it, STD, runs next.
      if (reads.size() == patch_at) pc_.memory().Write8(loop_byte, 0x90);
      return static_cast<uint8_t>(0x40 + reads.size());
    }
    void Out(uint16_t, uint8_t) override {}
    pc::Pc& pc_;
    uint64_t start = 0;
    size_t stop_at = 0, throw_at = 0, patch_at = 0;
    pc::FarPtr loop_byte;
    std::vector<uint64_t> reads;
  } device(pc);
  pc.AttachPorts(0x300, 0x300, device);
  struct Run {
    CpuResult result;
    uint32_t ecx;
    std::vector<uint64_t> reads;
    uint32_t eax;
    uint16_t flags;
    uint64_t spent, instructions;
  };
  // IN AL,DX; LOOP -3; RETF at `start` of segment A000h.
  auto run = [&](uint16_t start, uint32_t ecx, uint64_t budget) {
    const uint8_t code[] = {0xEC, 0xE2, 0xFD, 0xCB};
    for (uint16_t i = 0; i < 4; ++i) {
      pc.memory().Write8(pc::FarPtr{pc::kVideoSegment, static_cast<uint16_t>(start + i)}, code[i]);
    }
    pc::CpuRegisters set;
    set.ecx = ecx;
    set.edx = 0x300;
    pc.cpu().SetRegisters(set);
    device.reads.clear();
    device.loop_byte = {pc::kVideoSegment, static_cast<uint16_t>(start + 1)};
    device.start = pc.cpu().instructions();
    uint64_t spent = pc.cpu().spent();
    Run r;
    try {
      r.result = pc.cpu().FarCall({pc::kVideoSegment, start}, budget);
    } catch (const pc::Terminated&) {
      r.result = CpuResult::kEndRequested;
    }
    r.ecx = pc.cpu().registers().ecx;
    r.eax = pc.cpu().registers().eax;
    r.flags = pc.cpu().registers().flags;
    r.reads = device.reads;
    r.spent = pc.cpu().spent() - spent;
    r.instructions = pc.cpu().instructions() - device.start;
    return r;
  };
  struct Loop {
    uint32_t ecx;
    uint64_t budget;
    size_t stop_at = 0, throw_at = 0, patch_at = 0;
  };
  // 50 rounds of 6 and the RETF cost 301.
  const Loop loops[] = {{50, 301},
                        {50, 300},
                        {50, 299},
                        {50, 297},
                        {50, 296},
                        {50, 295},
                        {50, 7},
                        {50, 6},
                        {50, 5},
                        {50, 2},
                        {50, 1},
                        {1, 7},
                        {1, 6},
                        {0, 1000},
                        {50, 301, 10},
                        {50, 301, 0, 10},
                        {50, 301, 0, 0, 10},
                        {0x12340003, 301}};
  for (const Loop& c : loops) {
    SCOPED_TRACE(testing::Message() << "CX " << c.ecx << ", budget " << c.budget << ", stop " << c.stop_at << ", throw "
                                    << c.throw_at << ", patch " << c.patch_at);
    device.stop_at = c.stop_at;
    device.throw_at = c.throw_at;
    device.patch_at = c.patch_at;
    Run within = run(0x1000, c.ecx, c.budget);
    Run across = run(0xFFFE, c.ecx, c.budget);
    EXPECT_EQ(within.result, across.result);
    EXPECT_EQ(within.reads, across.reads);
    EXPECT_EQ(within.ecx, across.ecx);
    EXPECT_EQ(within.eax, across.eax);
    EXPECT_EQ(within.flags, across.flags);
    EXPECT_EQ(within.spent, across.spent);
    EXPECT_EQ(within.instructions, across.instructions);
    if (c.budget == 301 && c.stop_at == 0 && c.throw_at == 0 && c.patch_at == 0 && c.ecx == 50) {
      EXPECT_EQ(within.result, CpuResult::kReturned);
      EXPECT_EQ(within.reads.size(), 50u);
    }
  }
  EXPECT_EQ(pc.cpu().FarCall(Case(0)), CpuResult::kReturned);
}

// The 386 has no model-specific registers; the CPU library keeps its
// instruction count in one, which x86 code must not reset.
TEST_F(CpuTest, ModelSpecificRegistersAreInvalidInstructions) {
  for (int program : {35, 36}) {
    SCOPED_TRACE(program);
    uint64_t start = pc.cpu().spent();
    EXPECT_EQ(pc.cpu().FarCall(Case(program), 1000), CpuResult::kInvalidOpcode);
    EXPECT_LE(pc.cpu().spent() - start, 1000u);
    EXPECT_GE(pc.cpu().instructions(), start);
  }
}

// What a device throws does not unwind through the emulator: the call
// stops, the stack is given back, and the exception comes out of FarCall.
TEST_F(CpuTest, ExceptionFromADeviceComesOutOfTheCall) {
  struct Throwing : pc::PortDevice {
    uint8_t In(uint16_t) override { return 0; }
    void Out(uint16_t, uint8_t) override { throw pc::Terminated(3); }
  } ports;
  pc.AttachPorts(0x300, 0x301, ports);
  pc::FarPtr before = pc.cpu().stack();
  EXPECT_THROW(pc.cpu().FarCall(Case(4)), pc::Terminated);
  EXPECT_FALSE(pc.cpu().running());
  EXPECT_EQ(pc.cpu().stack(), before);
  EXPECT_EQ(pc.cpu().FarCall(Case(0)), CpuResult::kReturned);
}

TEST_F(CpuTest, ACallFromInsideARunningCallIsRefused) {
  CpuResult inner = CpuResult::kReturned;
  bool running_inside = false;
  pc.SetVector(0x60, pc.RegisterHostHandler([&](pc::InterruptContext&) {
    running_inside = pc.cpu().running();
    inner = pc.cpu().FarCall(Case(0));
  }));
  // The inner call never starts, and the code that led to it is stopped.
  EXPECT_EQ(pc.cpu().FarCall(Case(7)), CpuResult::kReentered);
  EXPECT_TRUE(running_inside);
  EXPECT_EQ(inner, CpuResult::kReentered);
  EXPECT_FALSE(pc.cpu().running());
}

// x86 code that raises the timer's interrupt itself, or jumps or calls into
// the timer's handler (the program's at the vector, or the BIOS's that it
// chains to), would count a tick of the program's clock that never came: it
// is stopped before the handler runs.
TEST_F(CpuTest, TimerHandlerEnteredFromX86CodeStopsTheCallBeforeItRuns) {
  int ticks = 0;
  pc::FarPtr program_timer = pc.RegisterHostHandler([&](pc::InterruptContext&) { ++ticks; });
  pc::FarPtr bios_timer = pc.bios().timer_handler();
  pc.SetVector(pc::kTimerVector, program_timer);
  // The far jump or call, then RETF.
  auto far = [](uint8_t opcode, pc::FarPtr to) {
    std::vector<uint8_t> code = {opcode};
    for (uint16_t word : {to.offset, to.segment}) {
      code.push_back(static_cast<uint8_t>(word));
      code.push_back(static_cast<uint8_t>(word >> 8));
    }
    code.push_back(0xCB);
    return code;
  };
  constexpr uint8_t kJmpFar = 0xEA, kCallFar = 0x9A, kPushf = 0x9C;
  std::vector<uint8_t> pushf_call = far(kCallFar, program_timer);
  pushf_call.insert(pushf_call.begin(), kPushf);
  const struct {
    const char* form;
    std::vector<uint8_t> code;
  } forms[] = {
      {"INT 08h", {0xCD, pc::kTimerVector, 0xCB}},
      {"JMP FAR to the vector's handler", far(kJmpFar, program_timer)},
      {"CALL FAR to the vector's handler", far(kCallFar, program_timer)},
      {"PUSHF, CALL FAR to the vector's handler", pushf_call},
      {"JMP FAR to the BIOS's handler", far(kJmpFar, bios_timer)},
  };
  uint32_t bios_ticks = pc.bios().tick_count();
  for (const auto& form : forms) {
    SCOPED_TRACE(form.form);
    for (size_t i = 0; i < form.code.size(); ++i) {
      pc.memory().Write8(pc::FarPtr{pc::kVideoSegment, static_cast<uint16_t>(i)}, form.code[i]);
    }
    pc::FarPtr before = pc.cpu().stack();
    EXPECT_EQ(pc.cpu().FarCall({pc::kVideoSegment, 0}), CpuResult::kReentered);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(pc.bios().tick_count(), bios_ticks);
    EXPECT_EQ(pc.cpu().stack(), before);
    EXPECT_EQ(pc.cpu().FarCall(Case(0)), CpuResult::kReturned);
  }
}

// A tick that comes while x86 code runs waits for the call to end.
TEST_F(CpuTest, TickDuringACallIsHeldUntilItReturns) {
  int ticks_inside = -1;
  int ticks = 0;
  pc.SetVector(pc::kTimerVector, pc.RegisterHostHandler([&](pc::InterruptContext&) {
    ++ticks;
    pc.EndOfInterrupt();
  }));
  pc.SetVector(0x60, pc.RegisterHostHandler([&](pc::InterruptContext&) {
    pc.RaiseTimerInterrupt();
    ticks_inside = ticks;
  }));
  EXPECT_EQ(pc.cpu().FarCall(Case(7)), CpuResult::kReturned);
  EXPECT_EQ(ticks_inside, 0);
  EXPECT_TRUE(pc.TimerInterruptPending());
  pc.DeliverInterrupts();
  EXPECT_EQ(ticks, 1);
}

}  // namespace
