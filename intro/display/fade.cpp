#include "intro/display/fade.h"

#include <algorithm>

#include "intro/frame/program.h"

namespace intro {

namespace {

// Reads a fade palette as 762 components: a byte of 0x80 or more, or the end
// of the palette's bytes, ends it, and every component from there reads as 0.
void ReadFadePalette(std::span<const uint8_t> palette, std::span<uint8_t, kFadeComponents> out) {
  size_t stop = std::min(palette.size(), kFadeComponents);
  size_t end = 0;
  while (end < stop && palette[end] < kFadePaletteEnd) ++end;
  std::copy_n(palette.begin(), end, out.begin());
  std::fill(out.begin() + static_cast<ptrdiff_t>(end), out.end(), 0);
}

}  // namespace

void MakeGreyPalette(Program& p) {
  auto picture = p.PicturePalette();
  for (size_t e = 0; e < kFadeComponents / 3; ++e) {
    int sum = picture[3 * e] + picture[3 * e + 1] + picture[3 * e + 2];
    auto grey = static_cast<uint8_t>(sum / 3);
    std::fill_n(p.fade.GreyPalette.begin() + static_cast<ptrdiff_t>(3 * e), 3, grey);
  }
}

void StartFade(Program& p) {
  FadeState& f = p.fade;
  if (f.FadeStepCount == 0) f.FadeStepCount = 1;

  auto current = std::span<uint8_t, kFadeComponents>(p.CurrentPalette.data(), kFadeComponents);
  ReadFadePalette(f.FadeSource, current);
  f.FadeFractions.fill(0);
  std::copy(kTickerColours.begin(), kTickerColours.end(), p.CurrentPalette.begin() + kFadeComponents);

  std::array<uint8_t, kFadeComponents> target;
  ReadFadePalette(f.FadeTarget, target);
  for (size_t i = 0; i < kFadeComponents; ++i) {
    int difference = target[i] - current[i];
    // Signed division truncates toward zero, so a falling component ends on its target.
    f.FadeDeltas[i] = static_cast<int16_t>(difference * 256 / f.FadeStepCount);
  }
  f.FadeStepIndex = 0;
}

void StepFade(Program& p) {
  FadeState& f = p.fade;
  if (f.FadeStepIndex >= f.FadeStepCount) return;
  for (size_t i = 0; i < kFadeComponents; ++i) {
    // The 8.8 value wraps at 16 bits, so a negative increment subtracts.
    auto value = static_cast<uint16_t>((p.CurrentPalette[i] << 8 | f.FadeFractions[i]) + f.FadeDeltas[i]);
    p.CurrentPalette[i] = static_cast<uint8_t>(value >> 8);
    f.FadeFractions[i] = static_cast<uint8_t>(value);
  }
  ++f.FadeStepIndex;
}

}  // namespace intro
