// The headline bank compiled from headlines.txt at build time.
#pragma once

#include <cstdint>
#include <span>

namespace intro::headlines {

std::span<const uint8_t> BuiltInBank();

}  // namespace intro::headlines
