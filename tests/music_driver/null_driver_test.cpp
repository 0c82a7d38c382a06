// The NullDriver as assembled and as it answers each entry.
#include <gtest/gtest.h>

#include <memory>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "pc/cpu.h"
#include "tests/support/registers.h"

namespace {

using namespace intro;
using pc::CpuResult;

constexpr uint16_t kIf = 0x0200;
constexpr uint16_t kCarry = 0x0001;

// Reads a little-endian 16-bit word: the bytes 34h 12h give 1234h. Both `at` and `at + 1` must lie
// inside `bytes`, as nothing is checked here.
uint16_t Word(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Looks at the image as assembled, before any Program has placed it in a segment. The size is
// asserted first, because the fixed offsets below index the span directly.
TEST(NullDriverImage, EveryEntryTableAndRoutineSitsAtItsOffset) {
  std::span<const uint8_t> image = NullDriverImage();
  ASSERT_EQ(image.size(), kNullDriverBytes);
  // 0xEA is the opcode of a far JMP with its target in the instruction: an offset word at +1 and a
  // segment word at +3. Only the opcode is checked here; the targets depend on a Program and are
  // checked in the fixture test below.
  for (uint16_t jump : {kLongDivideJump, kLongModuloJump, kLongMultiplyJump}) EXPECT_EQ(image[jump], 0xEA) << jump;
  EXPECT_EQ(Word(image, kDriverPlayingOffset), 0);

  // Each entry starts with its first instruction right at its offset, with
  // padding (or the previous entry's RETF) just before it.
  struct Entry {
    uint16_t offset;
    // 0x1E is PUSH DS and 0x9C is PUSHF, so a changed opening instruction in an entry has to be
    // matched in this table.
    uint8_t first;
  };
  for (Entry e :
       {Entry{kDriverStartEntry, 0x1E}, Entry{kDriverTickEntry, 0x9C}, Entry{kDriverStopEntry, 0x1E},
        Entry{kDriverStopAlternateEntry, 0x1E}, Entry{kDriverResumeEntry, 0x1E}, Entry{kDriverCommandEntry, 0x9C},
        Entry{kDriverServiceEntry, 0x1E}, Entry{kDriverServiceMaskedEntry, 0x9C}}) {
    EXPECT_EQ(image[e.offset], e.first) << e.offset;
    EXPECT_TRUE(image[e.offset - 1] == 0x00 || image[e.offset - 1] == 0xCB) << e.offset;
  }
  // Every command slot holds one near offset, two bytes wide, and in the plain image they all lead
  // to the same routine.
  for (uint16_t n = 0; n < kDriverCommandCount; ++n) {
    EXPECT_EQ(Word(image, kDriverCommandTableOffset + 2 * n), kGeneralRoutineOffset) << n;
  }
  for (uint16_t routine :
       {kInitialiseRoutineOffset, kTickRoutineOffset, kStopRoutineOffset, kAlternateStopRoutineOffset}) {
    EXPECT_EQ(image[routine], 0xCB) << routine;  // RETF
  }
  // A near return, unlike the far returns above: the table holds offsets without a segment, so its
  // routines are reached by near calls. Mixing up the two forms would unbalance the stack.
  EXPECT_EQ(image[kGeneralRoutineOffset], 0xC3);  // RET
  EXPECT_EQ(Word(image, kDriverTunePointerOffset), 0);
  EXPECT_EQ(Word(image, kDriverTunePointerOffset + 2), 0);
}

class NullDriverTest : public ::testing::Test {
 protected:
  // The CPU needs a stack before the first FarCall, which pushes its return address there.
  NullDriverTest() { pc.cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes}); }

  std::span<uint8_t> segment() { return program->DriverSegment(); }
  uint16_t Read(uint16_t at) { return Word(segment(), at); }
  void Write(uint16_t at, uint16_t value) {
    segment()[at] = static_cast<uint8_t>(value);
    segment()[at + 1] = static_cast<uint8_t>(value >> 8);
  }

  // Calls `entry` with every register set to a pattern and checks that the
  // entry gives them all back; `flags_out` is what the flags must be after.
  void CallKeepingState(uint16_t entry, uint16_t ax, uint16_t flags_in, uint16_t flags_out) {
    // The upper halves carry patterns too, so an entry that disturbs only the high word of a
    // 32-bit register is still caught. AX alone is chosen by the caller, since DriverCommand takes
    // its number there.
    pc::CpuRegisters set;
    set.eax = 0xA5A50000u | ax;
    set.ebx = 0x11112222;
    set.ecx = 0x33334444;
    set.edx = 0x55556666;
    set.esi = 0x77778888;
    set.edi = 0x9999AAAA;
    set.ebp = 0xBBBBCCCC;
    set.ds = 0x4000;
    set.es = 0x5000;
    set.flags = flags_in;
    pc.cpu().SetRegisters(set);
    pc::FarPtr stack = pc.cpu().stack();
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's later
    // checks still run.
    ASSERT_EQ(pc.cpu().FarCall({pc::kDriverSegment, entry}), CpuResult::kReturned);
    pc::CpuRegisters got = pc.cpu().registers();
    testing_support::ExpectRegistersKept(got, set);
    // The mask 0FD5h keeps the carry, parity, adjust, zero, sign, trap, interrupt, direction and
    // overflow flags, and drops the reserved bits and everything from bit 12 up.
    EXPECT_EQ(got.flags & 0x0FD5, flags_out & 0x0FD5);
    EXPECT_EQ(pc.cpu().stack(), stack);
  }

  // Declaration order matters: the Pc is built on the host and the Program on the Pc, and they are
  // destroyed in reverse.
  host::HeadlessHost host;
  pc::Pc pc{host};
  std::unique_ptr<Program> program = std::make_unique<Program>(pc);
};

TEST_F(NullDriverTest, InstalledWithItsJumpsLeadingToTheServices) {
  struct Jump {
    uint16_t at;
    pc::FarPtr target;
  };
  for (Jump j : {Jump{kLongDivideJump, program->sound.LongDivideAddress},
                 Jump{kLongModuloJump, program->sound.LongModuloAddress},
                 Jump{kLongMultiplyJump, program->sound.LongMultiplyAddress}}) {
    EXPECT_EQ(segment()[j.at], 0xEA);
    EXPECT_EQ(Read(j.at + 1), j.target.offset);
    EXPECT_EQ(Read(j.at + 3), j.target.segment);
  }
  // The image covers only the front of the segment; whatever follows it must still be zero in a
  // new Program.
  for (size_t at = kNullDriverBytes; at < segment().size(); ++at) ASSERT_EQ(segment()[at], 0) << at;
}

TEST_F(NullDriverTest, EntriesSetDriverPlayingAndKeepTheCallersState) {
  // Bit 1 reads as set on x86. Interrupts and carry start out set, so an entry that leaves either
  // one cleared is noticed.
  uint16_t flags = 0x0002 | kIf | kCarry;
  // The calls below build on one another, because DriverPlaying lives in the segment between them:
  // start sets it, a tick leaves it, a stop clears it and resume sets it again.
  CallKeepingState(kDriverStartEntry, 0, flags, flags);
  EXPECT_EQ(Read(kDriverPlayingOffset), kDriverPlayingValue);
  EXPECT_EQ(Read(kDriverTunePointerOffset), kTuneOffset);
  EXPECT_EQ(Read(kDriverTunePointerOffset + 2), pc::kDriverSegment);

  CallKeepingState(kDriverTickEntry, 0, flags, flags);
  EXPECT_EQ(Read(kDriverPlayingOffset), kDriverPlayingValue);
  CallKeepingState(kDriverStopEntry, 0, flags, flags);
  EXPECT_EQ(Read(kDriverPlayingOffset), 0);
  CallKeepingState(kDriverTickEntry, 0, flags, flags);
  CallKeepingState(kDriverResumeEntry, 0, flags, flags);
  EXPECT_EQ(Read(kDriverPlayingOffset), kDriverPlayingValue);
  CallKeepingState(kDriverStopAlternateEntry, 0, flags, flags);
  EXPECT_EQ(Read(kDriverPlayingOffset), 0);
  CallKeepingState(kDriverServiceEntry, 0, flags, flags);
  // The masked service leaves interrupts enabled whatever they were.
  CallKeepingState(kDriverServiceMaskedEntry, 0, 0x0002 | kCarry, 0x0002 | kCarry | kIf);
}

// A routine at 0200h that records AX at 0300h and its flags at 0302h.
constexpr uint16_t kProbeRoutine = 0x0200;
constexpr uint8_t kProbeCode[] = {0xA3, 0x00, 0x03, 0x9C, 0x8F, 0x06, 0x02, 0x03, 0xC3};

TEST_F(NullDriverTest, DriverCommandHandsTheNumberOnWithInterruptsMasked) {
  // The probe goes into the driver's own segment because a table slot can name only an offset
  // there.
  std::copy(std::begin(kProbeCode), std::end(kProbeCode), segment().begin() + kProbeRoutine);
  // The first, a middle and the last valid number. Number 13 uses the word 26 bytes into the
  // table.
  for (uint16_t n : {0, 13, 25}) {
    SCOPED_TRACE(n);
    Write(kDriverCommandTableOffset + 2 * n, kProbeRoutine);
    // A marker no tested number equals; without it, number 0 could pass on memory that was zero
    // anyway.
    Write(0x0300, 0xBEEF);
    // The caller comes in with interrupts off and gets them back on, while carry survives.
    CallKeepingState(kDriverCommandEntry, n, 0x0002 | kCarry, 0x0002 | kCarry | kIf);
    EXPECT_EQ(Read(0x0300), n);
    EXPECT_EQ(Read(0x0302) & kIf, 0);
  }
}

TEST_F(NullDriverTest, DriverCommandAboveTwentyFiveDoesNothing) {
  std::copy(std::begin(kProbeCode), std::end(kProbeCode), segment().begin() + kProbeRoutine);
  // Even the words behind the table lead to the probe: none may be reached.
  for (uint16_t at = kDriverCommandTableOffset; at < kNullDriverBytes + 0x40; at += 2) Write(at, kProbeRoutine);
  // 26 is the first number past the table. The two large ones are negative as signed words and
  // wrap when doubled in 16 bits: 8000h becomes 0, the first slot, and FFFFh becomes FFFEh, just
  // before the table. The range check must therefore be unsigned and come before the doubling.
  for (uint16_t n : {26, 27, 0x8000, 0xFFFF}) {
    SCOPED_TRACE(n);
    Write(0x0300, 0xBEEF);
    // Unlike a valid command, a refused one does not switch interrupts on.
    CallKeepingState(kDriverCommandEntry, n, 0x0002 | kCarry, 0x0002 | kCarry);
    EXPECT_EQ(Read(0x0300), 0xBEEF);
  }
}

}  // namespace
