// Palette fades between BlackPalette, GreyPalette and PicturePalette, in
// 8.8 fixed point whose integer plane is CurrentPalette itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace intro {

struct Program;

// Components of entries 0..253, the part of a palette that fades.
constexpr size_t kFadeComponents = 762;

struct FadeState {
  std::array<uint8_t, kFadeComponents> GreyPalette{};
  // The end marker alone: read by the fade rule it gives 762 zeros.
  std::array<uint8_t, 1> BlackPalette{0xFF};
  std::array<uint8_t, kFadeComponents> FadeFractions{};
  std::array<int16_t, kFadeComponents> FadeDeltas{};
  std::span<const uint8_t> FadeSource;
  std::span<const uint8_t> FadeTarget;
  uint16_t FadeStepCount = 0;
  uint16_t FadeStepIndex = 0;
};

void MakeGreyPalette(Program& p);
void StartFade(Program& p);
void StepFade(Program& p);

}  // namespace intro
