// How the picture reaches the window: through a graphics processor (SDL's
// renderer), straight into the window's surface where the only renderer is
// a software rasteriser, or picked by what the machine has. A header of its
// own, without SDL, for the command line that chooses it.
#pragma once

#include <optional>
#include <string_view>

namespace host {

enum class RendererChoice { kAuto, kSoftware, kGpu };

// The choice by its name: "auto", "software" or "gpu"; nothing for another word.
constexpr std::optional<RendererChoice> RendererNamed(std::string_view name) {
  if (name == "auto") return RendererChoice::kAuto;
  if (name == "software") return RendererChoice::kSoftware;
  if (name == "gpu") return RendererChoice::kGpu;
  return std::nullopt;
}

}  // namespace host
