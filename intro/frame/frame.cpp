/*
 * Runs the show from start to finish and hands the machine back afterwards. EntryRoutine saves the
 * caller's stack and the divide vector before anything else can fail, because ExitProgram restores
 * both on the normal path and on the fatal one that OpenDataFile takes. TimerHooked tells those
 * two whether there is a driver to silence and a timer vector to put back.
 */
#include "intro/frame/frame.h"

#include <algorithm>

#include "intro/frame/program.h"
#include "pc/cpu.h"

namespace intro {

void EntryRoutine(Program& p) {
  p.frame.SavedStack = p.pc.cpu().stack();
  p.pc.cpu().SetStack({pc::kProgramStackSegment, pc::kProgramStackBytes});
  InstallDivideGuard(p);
  p.pc.bios().SetVideoMode(pc::kMode320x200x256);

  PrepareFont(p);
  HookTimer(p);
  LoadSoundDriver(p);
  StartMusic(p);
  PlayScenes(p);
  DriverStop(p);
  ExitProgram(p);
}

uint16_t LoadFile(Program& p, std::string_view name, std::span<uint8_t> target) {
  uint16_t handle = OpenDataFile(p, name);
  uint16_t count = p.pc.dos().Read(handle, target, pc::kDosMaxRead);
  p.pc.dos().Close(handle);
  return count;
}

uint16_t OpenDataFile(Program& p, std::string_view name) {
  if (std::optional<uint16_t> handle = p.pc.dos().Open(name, 0)) return *handle;

  // A music driver that is playing falls silent before the message appears.
  if (p.frame.TimerHooked) DriverStop(p);

  auto& message = p.frame.FileErrorMessage;
  auto out = std::copy(kFileErrorPrefix.begin(), kFileErrorPrefix.end(), message.begin());
  // Cut to 200 characters and then at the first NUL, so prefix, name and suffix together fit
  // FileErrorMessage.
  std::string_view shown = name.substr(0, std::min(name.size(), kFileErrorNameRoom));
  shown = shown.substr(0, shown.find('\0'));
  out = std::copy(shown.begin(), shown.end(), out);
  out = std::copy(kFileErrorSuffix.begin(), kFileErrorSuffix.end(), out);

  p.pc.bios().SetVideoMode(pc::kModeText80x25);
  p.pc.dos().Print(std::span<const uint8_t>(message.data(), static_cast<size_t>(out - message.begin())));
  p.frame.ReturnCode = 1;
  ExitProgram(p);
}

void ExitProgram(Program& p) {
  if (p.frame.TimerHooked) UnhookTimer(p);
  p.pc.dos().SetVector(pc::kDivideFaultVector, p.frame.SavedDivideHandler);
  p.pc.cpu().SetStack(p.frame.SavedStack);
  p.pc.dos().Terminate(p.frame.ReturnCode);
}

void InstallDivideGuard(Program& p) {
  // No interrupt may come between reading the old vector and replacing it.
  p.pc.Cli();
  p.frame.SavedDivideHandler = p.pc.dos().GetVector(pc::kDivideFaultVector);
  p.pc.dos().SetVector(pc::kDivideFaultVector, p.frame.DivideFaultAddress);
  p.pc.Sti();
}

void DivideFaultHandler(Program& p, pc::InterruptContext& context) {
  const pc::Memory& memory = p.pc.memory();
  uint8_t opcode = memory.Read8(context.return_address);
  uint8_t modrm = memory.Read8(pc::FarPtr{context.return_address.segment,
                                          static_cast<uint16_t>(context.return_address.offset + 1)});
  uint8_t reg = (modrm >> 3) & 7;
  // Clearing the low bit accepts both F6 and F7; reg 6 is DIV and 7 is IDIV. Anything else returns
  // with the address unchanged.
  if ((opcode & 0xFE) != 0xF6 || (reg != 6 && reg != 7)) return;
  // For F7 76 04, mod 1 and r/m 6 give index 14, so execution resumes 3 bytes further on.
  uint8_t index = static_cast<uint8_t>((modrm >> 6) * 8 + (modrm & 7));
  context.return_address.offset = static_cast<uint16_t>(context.return_address.offset + DivideSkipLengths[index]);
}

}  // namespace intro
