// LongDivide, LongModulo and LongMultiply, called from driver code through
// the far jumps at the start of DriverSegment.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "pc/cpu.h"
#include "tests/music_driver/test_drivers.h"

namespace {

using namespace intro;

struct ServiceCase {
  // Shown only in failure output; the test's own name is built from the index, as GoogleTest names
  // cannot hold characters such as "/" or "%".
  const char* name;
  uint16_t entry;  // the services driver calls one service from each entry
  int32_t a;
  int32_t b;
  int32_t result;
};

void PrintTo(const ServiceCase& c, std::ostream* out) { *out << c.name; }

// The one dividend whose quotient by -1, 2^31, does not fit in 32 signed bits.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

class ServicesTest : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ServicesTest, ResultInDxAxWithEveryOtherRegisterKept) {
  const ServiceCase& c = GetParam();
  host::HeadlessHost host;
  pc::Pc pc{host};
  auto program = std::make_unique<Program>(pc);
  std::span<const uint8_t> image = test_drivers::services();
  // The image goes in at kDriverImageOffset, after the Program has been built, so that the driver
  // finds the service jumps already in the segment.
  std::copy(image.begin(), image.end(), program->DriverSegment().begin() + kDriverImageOffset);
  pc.cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes});

  auto a = static_cast<uint32_t>(c.a);
  auto b = static_cast<uint32_t>(c.b);
  pc::CpuRegisters set;
  // The first operand travels in DX:AX and the second in CX:BX. For a = -7, which is FFFFFFF9h, AX
  // is FFF9h and DX is FFFFh; the upper halves hold patterns that must survive.
  set.eax = 0xABCD0000u | (a & 0xFFFF);
  set.edx = 0x12340000u | (a >> 16);
  set.ebx = 0x56780000u | (b & 0xFFFF);
  set.ecx = 0x9ABC0000u | (b >> 16);
  set.esi = 0x13579BDF;
  set.edi = 0x2468ACE0;
  set.ebp = 0x0F0F0F0F;
  set.ds = 0x4000;
  set.es = 0x5000;
  pc.cpu().SetRegisters(set);
  ASSERT_EQ(pc.cpu().FarCall({pc::kDriverSegment, c.entry}), pc::CpuResult::kReturned);

  pc::CpuRegisters got = pc.cpu().registers();
  auto result = static_cast<uint32_t>(c.result);
  // Only the low words carry the result: -3 comes back as FFFDh in AX and FFFFh in DX.
  EXPECT_EQ(got.eax, 0xABCD0000u | (result & 0xFFFF));
  EXPECT_EQ(got.edx, 0x12340000u | (result >> 16));
  EXPECT_EQ(got.ebx, set.ebx);
  EXPECT_EQ(got.ecx, set.ecx);
  EXPECT_EQ(got.esi, set.esi);
  EXPECT_EQ(got.edi, set.edi);
  EXPECT_EQ(got.ebp, set.ebp);
  EXPECT_EQ(got.ds, set.ds);
  EXPECT_EQ(got.es, set.es);
}

constexpr uint16_t kDivide = kDriverStartEntry;
constexpr uint16_t kModulo = kDriverTickEntry;
constexpr uint16_t kMultiply = kDriverStopEntry;

// Division truncates toward zero, so -7 / 2 is -3 with remainder -1. A zero divisor gives quotient
// 0 and the dividend as remainder, without a fault. Results that do not fit wrap: 65536 * 65536 is
// 2^32, whose low 32 bits are 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServicesTest,
    ::testing::Values(ServiceCase{"-7 / 2", kDivide, -7, 2, -3}, ServiceCase{"-7 % 2", kModulo, -7, 2, -1},
                      ServiceCase{"7 % -2", kModulo, 7, -2, 1}, ServiceCase{"7 / -2", kDivide, 7, -2, -3},
                      ServiceCase{"100000 / 7", kDivide, 100000, 7, 14285}, ServiceCase{"5 / 0", kDivide, 5, 0, 0},
                      ServiceCase{"-5 % 0", kModulo, -5, 0, -5}, ServiceCase{"min / -1", kDivide, kMin, -1, kMin},
                      ServiceCase{"min % -1", kModulo, kMin, -1, 0},
                      ServiceCase{"-3 * 100000", kMultiply, -3, 100000, -300000},
                      ServiceCase{"65536 * 65536", kMultiply, 65536, 65536, 0},
                      ServiceCase{"0x12345 * 0x6789", kMultiply, 0x12345, 0x6789, 0x75CCA2ED}),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return "Case" + std::to_string(info.index); });

// dividend = quotient * divisor + remainder, modulo 2^32, for every pair.
TEST(LongArithmetic, QuotientAndRemainderAgreeEverywhere) {
  const int32_t values[] = {0, 1, -1, 2, -2, 7, -7, 65536, -65537, kMin, std::numeric_limits<int32_t>::max()};
  for (int32_t a : values) {
    for (int32_t b : values) {
      int32_t q = LongQuotient(a, b);
      int32_t r = LongRemainder(a, b);
      // The sum is formed unsigned because signed overflow is undefined in C++. For kMin and -1
      // the quotient is kMin, its product with -1 wraps back to kMin, and the remainder 0
      // completes the dividend. With b = 0 the remainder alone has to equal a.
      EXPECT_EQ(static_cast<uint32_t>(LongProduct(q, b)) + static_cast<uint32_t>(r), static_cast<uint32_t>(a))
          << a << " " << b;
      // A remainder takes the sign of the dividend, but zero has none: -7 by 7 leaves 0 although
      // the dividend is negative.
      if (r != 0) {
        EXPECT_EQ(r < 0, a < 0) << a << " " << b;
      }
    }
  }
}

}  // namespace
