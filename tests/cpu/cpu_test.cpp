#include <gtest/gtest.h>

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

TEST_F(CpuTest, AccessBeyondOneMegabyteTouchesNothing) {
  std::vector<uint8_t> low(pc.memory().data(), pc.memory().data() + 0x10000);
  EXPECT_EQ(pc.cpu().FarCall(Case(6)), CpuResult::kReturned);
  EXPECT_EQ(pc.cpu().registers().eax & 0xFF, 0xFFu);
  EXPECT_TRUE(std::equal(low.begin(), low.end(), pc.memory().data()));
}

TEST_F(CpuTest, InstructionLongerThanFifteenBytesFaults) {
  EXPECT_EQ(pc.cpu().FarCall(Case(9), 1000), CpuResult::kFault);
  EXPECT_EQ(pc.cpu().FarCall(Case(0)), CpuResult::kReturned);
}

TEST_F(CpuTest, TheBiosSegmentIsReadOnlyToX86Code) {
  uint8_t stub = pc.memory().Read8(0xF1000);
  EXPECT_EQ(pc.cpu().FarCall(Case(8), 1000), CpuResult::kReturned);
  EXPECT_EQ(pc.memory().Read8(0xFFFF0), 0xF4);
  EXPECT_EQ(pc.memory().Read8(0xF1000), stub);
}

TEST_F(CpuTest, ACallFromInsideARunningCallIsRefused) {
  CpuResult inner = CpuResult::kReturned;
  bool running_inside = false;
  pc.SetVector(0x60, pc.RegisterHostHandler([&](pc::InterruptContext&) {
    running_inside = pc.cpu().running();
    inner = pc.cpu().FarCall(Case(0));
  }));
  EXPECT_EQ(pc.cpu().FarCall(Case(7)), CpuResult::kReturned);
  EXPECT_TRUE(running_inside);
  EXPECT_EQ(inner, CpuResult::kFault);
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
