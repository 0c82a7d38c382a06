// The program's divide guard on x86 code run by the CPU: a faulting DIV or
// IDIV is skipped by its length with every register as it was.
#include <gtest/gtest.h>

#include <memory>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "pc/cpu.h"
#include "tests/cpu/programs.h"
#include "tests/support/registers.h"

namespace {

using cpu_programs::Case;
using pc::CpuResult;

struct DivideCase {
  const char* form;
  int program;
  uint32_t eax;
  uint32_t ecx;
  CpuResult result;
  uint32_t edx = 0x44445555;
};

void PrintTo(const DivideCase& c, std::ostream* out) { *out << c.form; }

class DivideGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    cpu_programs::Load(pc, cpu_programs::divide_forms());
    intro::InstallDivideGuard(*program);
  }
  host::HeadlessHost host;
  pc::Pc pc{host};
  std::unique_ptr<intro::Program> program = std::make_unique<intro::Program>(pc);
};

class DivideGuardTest : public DivideGuard, public ::testing::WithParamInterface<DivideCase> {};

TEST_P(DivideGuardTest, FaultingDivisionIsSkippedWithRegistersUnchanged) {
  const DivideCase& c = GetParam();
  pc::CpuRegisters set;
  set.eax = c.eax;
  set.ecx = c.ecx;
  set.ebx = 0xAAAA0000;  // BX = 0: the memory forms address zero words
  set.edx = c.edx;
  set.esi = 0x66660000;
  set.edi = 0x77778888;
  set.ebp = 0x99990000;
  set.ds = cpu_programs::kDataSegment;
  set.es = 0x4000;
  pc.cpu().SetRegisters(set);

  // A skip of the wrong length lands on HLT padding or a displacement byte F4h.
  EXPECT_EQ(pc.cpu().FarCall(Case(c.program)), c.result);
  if (c.result != CpuResult::kReturned) return;
  pc::CpuRegisters got = pc.cpu().registers();
  testing_support::ExpectRegistersKept(got, set);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DivideGuardTest,
    ::testing::Values(
        DivideCase{"register 16-bit DIV CX", 0, 0x11112222, 0x33330000, CpuResult::kReturned},
        DivideCase{"register 8-bit IDIV BL", 1, 0x11112222, 0x33330000, CpuResult::kReturned},
        DivideCase{"direct address DIV [F4F4h]", 2, 0x11112222, 0x33330000, CpuResult::kReturned},
        DivideCase{"8-bit displacement DIV [BX+SI-0Ch]", 3, 0x11112222, 0x33330000, CpuResult::kReturned},
        DivideCase{"16-bit displacement IDIV [BX+F4F4h]", 4, 0x11112222, 0x33330000, CpuResult::kReturned},
        DivideCase{"quotient overflow DIV CL", 5, 0x1111FFFF, 0x33330001, CpuResult::kReturned},
        DivideCase{"8-bit displacement on the stack DIV [BP-0Ch]", 7, 0x11112222, 0x33330000, CpuResult::kReturned},
        DivideCase{"mod 0 DIV [BX]", 8, 0x11112222, 0x33330000, CpuResult::kReturned},
        // The CPU library would divide these on the host; they fault as on a real CPU.
        DivideCase{"IDIV CX of 80000000h", 9, 0x11110000, 0x3333FFFF, CpuResult::kReturned, 0x44448000},
        DivideCase{"IDIV CX twice", 10, 0x11110000, 0x33330001, CpuResult::kReturned, 0x44448000},
        DivideCase{"IDIV CX twenty times", 13, 0x11110000, 0x3333FFFF, CpuResult::kReturned, 0x44448000},
        // The guard knows no prefixes, nor AAM: the fault would repeat, so the call stops.
        DivideCase{"segment prefix ES: DIV [F4F4h]", 6, 0x11112222, 0x33330000, CpuResult::kFault},
        DivideCase{"IDIV ECX of 2^63", 11, 0, 0xFFFFFFFF, CpuResult::kFault, 0x80000000},
        DivideCase{"AAM 0", 12, 0x11112222, 0x33330000, CpuResult::kFault}),
    [](const ::testing::TestParamInfo<DivideCase>& info) { return "Case" + std::to_string(info.param.program); });

// Each division the guard skips is charged as the instruction it is: a
// run of them ends with the budget, not at a count of their own.
TEST_F(DivideGuard, SkippedDivisionsCountAgainstTheBudget) {
  for (uint64_t budget : {21, 20}) {
    pc::CpuRegisters set;
    set.eax = 0;
    set.edx = 0x8000;
    set.ecx = 0xFFFF;
    pc.cpu().SetRegisters(set);
    uint64_t start = pc.cpu().spent();
    CpuResult result = pc.cpu().FarCall(Case(13), budget);
    if (budget == 21) {
      EXPECT_EQ(result, CpuResult::kReturned);
      EXPECT_EQ(pc.cpu().spent() - start, 21u);
    } else {
      EXPECT_EQ(result, CpuResult::kBudgetExhausted);
    }
  }
}

TEST(DivideGuardWithout, FaultWithNoGuardStopsTheCall) {
  host::HeadlessHost host;
  pc::Pc pc{host};
  auto program = std::make_unique<intro::Program>(pc);
  cpu_programs::Load(pc, cpu_programs::divide_forms());
  pc.cpu().SetRegisters({});
  EXPECT_EQ(pc.cpu().FarCall(Case(0)), CpuResult::kFault);
}

}  // namespace
