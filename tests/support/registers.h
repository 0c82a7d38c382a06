// What x86 code must hand back to its caller: the general registers (their
// bits under `mask`), DS and ES. The flags are each test's own to check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "pc/cpu.h"

namespace testing_support {

inline void ExpectRegistersKept(const pc::CpuRegisters& got, const pc::CpuRegisters& want,
                                uint32_t mask = 0xFFFFFFFFu) {
  EXPECT_EQ(got.eax & mask, want.eax & mask);
  EXPECT_EQ(got.ebx & mask, want.ebx & mask);
  EXPECT_EQ(got.ecx & mask, want.ecx & mask);
  EXPECT_EQ(got.edx & mask, want.edx & mask);
  EXPECT_EQ(got.esi & mask, want.esi & mask);
  EXPECT_EQ(got.edi & mask, want.edi & mask);
  EXPECT_EQ(got.ebp & mask, want.ebp & mask);
  EXPECT_EQ(got.ds, want.ds);
  EXPECT_EQ(got.es, want.es);
}

}  // namespace testing_support
