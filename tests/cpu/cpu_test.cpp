#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/headless/headless_host.h"
#include "pc/cpu.h"
#include "pc/pc.h"
#include "tests/cpu/programs.h"

namespace {

using cpu_programs::Case;
using pc::CpuResult;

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
