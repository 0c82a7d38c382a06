/*
 * Builds a Program whose interrupt handlers already have far addresses when EntryRoutine comes to
 * hook them.
 */
#include "intro/frame/program.h"

#include <algorithm>

namespace intro {

Program::Program(pc::Pc& pc_) : pc(pc_) {
  std::span<const uint8_t> bank = BuiltInHeadlineBank();
  std::copy_n(bank.begin(), std::min(bank.size(), HeadlineBank.size()), HeadlineBank.begin());
  // Both handlers capture this, so the Program must outlive their use.
  display.TimerTickAddress = pc.RegisterHostHandler([this](pc::InterruptContext&) { TimerTick(*this); });
  frame.DivideFaultAddress =
      pc.RegisterHostHandler([this](pc::InterruptContext& context) { DivideFaultHandler(*this, context); });
  InstallNullDriver(*this);
}

}  // namespace intro
