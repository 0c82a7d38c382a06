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
// A byte of this value or more ends a fade palette: it and all after it read as 0.
constexpr uint8_t kFadePaletteEnd = 0x80;
// Entries 254 and 255 hold the ticker's ink and outline through every fade.
constexpr std::array<uint8_t, 6> kTickerColours = {60, 50, 0, 0, 0, 0};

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

// GreyPalette entry e := (r + g + b) / 3 of PicturePalette entry e, for e in 0..253.
void MakeGreyPalette(Program& p);
// Sets CurrentPalette to FadeSource and the per-step increments toward
// FadeTarget over FadeStepCount steps (0 counts as 1); entries 254 and 255
// take the ticker's colours.
void StartFade(Program& p);
// One step of the fade; after the last step it changes nothing.
void StepFade(Program& p);

}  // namespace intro
