#include "intro/text/ticker.h"

namespace intro {

std::span<const uint8_t> BuiltInHeadlineBank() { return {}; }

void ClearTicker(Program&) {}
void OverlayTicker(Program&) {}
void AdvanceTicker(Program&) {}

}  // namespace intro
