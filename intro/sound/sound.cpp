#include "intro/sound/sound.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "intro/frame/program.h"
#include "pc/cpu.h"
#include "shared/soundconfig/soundconfig.h"

namespace intro {
namespace {

constexpr uint8_t kFarJumpOpcode = 0xEA;

void WriteFarJump(Program& p, uint16_t at, pc::FarPtr target) {
  std::span<uint8_t> segment = p.DriverSegment();
  segment[at] = kFarJumpOpcode;
  segment[at + 1] = static_cast<uint8_t>(target.offset);
  segment[at + 2] = static_cast<uint8_t>(target.offset >> 8);
  segment[at + 3] = static_cast<uint8_t>(target.segment);
  segment[at + 4] = static_cast<uint8_t>(target.segment >> 8);
}

// Far-calls one entry of the driver. A call that does not come back
// normally switches the music off for good, with one line of explanation.
void CallDriver(Program& p, uint16_t entry, const char* name, uint64_t budget) {
  SoundState& sound = p.sound;
  if (sound.DriverFailed) return;
  pc::Cpu& cpu = p.pc.cpu();
  if (cpu.running()) {
    // The driver's own code has reached the program again (an INT 08h, or
    // a fault routed to TimerTick): the call under way stops, and it is the
    // one that says so. Nothing of its state is touched here.
    cpu.Stop(pc::CpuResult::kReentered);
    return;
  }
  // The driver finds only CS:IP and SS:SP set; the rest is cleared so that
  // every call starts alike. IF is as the caller has it: clear in the tick.
  pc::CpuRegisters registers;
  registers.flags = static_cast<uint16_t>(pc::kReservedFlag | (p.pc.InterruptsEnabled() ? pc::kInterruptFlag : 0));
  cpu.SetRegisters(registers);
  pc::CpuResult result = cpu.FarCall(pc::FarPtr{pc::kDriverSegment, entry}, budget);
  // A call the host stopped because the show ends is no fault of the driver.
  if (result != pc::CpuResult::kReturned && result != pc::CpuResult::kEndRequested) {
    sound.DriverFailed = true;
    sound.MusicEnabled = 0;
    std::fprintf(stderr, "intro: music switched off: the music driver's %s %s\n", name, pc::Describe(result));
  }
  // A tick that came while the driver ran is delivered now that it is done.
  p.pc.DeliverInterrupts();
}

struct LongOperands {
  int32_t first;
  int32_t second;
};

LongOperands ReadOperands(Program& p) {
  pc::CpuRegisters r = p.pc.cpu().registers();
  auto first = static_cast<uint32_t>((r.edx & 0xFFFF) << 16 | (r.eax & 0xFFFF));
  auto second = static_cast<uint32_t>((r.ecx & 0xFFFF) << 16 | (r.ebx & 0xFFFF));
  return {static_cast<int32_t>(first), static_cast<int32_t>(second)};
}

// Puts the result in DX:AX, keeping the upper halves of EAX and EDX, and
// returns to the driver as RETF would.
void ReturnResult(Program& p, int32_t result) {
  pc::Cpu& cpu = p.pc.cpu();
  pc::CpuRegisters r = cpu.registers();
  auto value = static_cast<uint32_t>(result);
  cpu.SetEax((r.eax & 0xFFFF0000u) | (value & 0xFFFF));
  cpu.SetEdx((r.edx & 0xFFFF0000u) | (value >> 16));
  cpu.ReturnFar();
}

}  // namespace

int32_t LongQuotient(int32_t dividend, int32_t divisor) {
  if (divisor == 0) return 0;
  if (divisor == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(dividend));
  return dividend / divisor;
}

int32_t LongRemainder(int32_t dividend, int32_t divisor) {
  if (divisor == 0) return dividend;
  if (divisor == -1) return 0;
  return dividend % divisor;
}

int32_t LongProduct(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

void LongDivide(Program& p) {
  LongOperands o = ReadOperands(p);
  ReturnResult(p, LongQuotient(o.first, o.second));
}

void LongModulo(Program& p) {
  LongOperands o = ReadOperands(p);
  ReturnResult(p, LongRemainder(o.first, o.second));
}

void LongMultiply(Program& p) {
  LongOperands o = ReadOperands(p);
  ReturnResult(p, LongProduct(o.first, o.second));
}

void InstallNullDriver(Program& p) {
  SoundState& sound = p.sound;
  sound.LongDivideAddress = p.pc.RegisterHostHandler([&p](pc::InterruptContext&) { LongDivide(p); });
  sound.LongModuloAddress = p.pc.RegisterHostHandler([&p](pc::InterruptContext&) { LongModulo(p); });
  sound.LongMultiplyAddress = p.pc.RegisterHostHandler([&p](pc::InterruptContext&) { LongMultiply(p); });

  std::span<uint8_t> segment = p.DriverSegment();
  std::fill(segment.begin(), segment.end(), uint8_t{0});
  std::span<const uint8_t> image = NullDriverImage();
  std::copy_n(image.begin(), std::min(image.size(), segment.size()), segment.begin());
  WriteFarJump(p, kLongDivideJump, sound.LongDivideAddress);
  WriteFarJump(p, kLongModuloJump, sound.LongModuloAddress);
  WriteFarJump(p, kLongMultiplyJump, sound.LongMultiplyAddress);
}

void LoadSoundDriver(Program& p) {
  SoundState& sound = p.sound;
  sound.SoundDevice = 0;
  // Two bytes, low byte first; a shorter file leaves the rest 0.
  std::array<uint8_t, 2> config{};
  uint16_t count = LoadFile(p, soundconfig::kFileName, config);
  sound.SoundDevice = soundconfig::Decode(std::span(config).first(count));

  sound.MusicEnabled = 0;
  // A card without a driver (none, PC speaker) and a value that names no
  // card keep the NullDriver.
  const soundconfig::SoundCard* card = soundconfig::FindMusicCard(sound.SoundDevice);
  if (card == nullptr) return;
  LoadFile(p, card->driver_image, p.DriverSegment().subspan(kDriverImageOffset, kDriverImageRoom));
  // Only a whole image is ever ticked.
  sound.MusicEnabled = 1;
}

void StartMusic(Program& p) {
  const soundconfig::SoundCard* card = soundconfig::FindMusicCard(p.sound.SoundDevice);
  if (card == nullptr) return;
  // The driver lets go of the tune area before it is overwritten.
  DriverStop(p);
  LoadFile(p, card->tune, p.DriverSegment().subspan(kTuneOffset, kTuneRoom));
  DriverStart(p);
}

void DriverStart(Program& p) { CallDriver(p, kDriverStartEntry, "DriverStart", p.sound.DriverStartBudget); }
void DriverTick(Program& p) { CallDriver(p, kDriverTickEntry, "DriverTick", p.sound.DriverTickBudget); }
void DriverStop(Program& p) { CallDriver(p, kDriverStopEntry, "DriverStop", p.sound.DriverStartBudget); }

}  // namespace intro
