/*
 * Checks the palette fade, which moves CurrentPalette from a source to a target in a given number
 * of steps using 8.8 fixed-point increments. Start fills in the three inputs and calls StartFade,
 * which works out FadeDeltas and loads the first palette; Finish then calls StepFade until the
 * step index reaches the count. Only the first 762 components fade, since the last two colours
 * belong to the ticker and keep fixed values.
 */
#include "intro/display/fade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tests/support/machine.h"

namespace {

class FadeTest : public ::testing::Test {
 protected:
  intro::Program& p() { return *machine.program; }
  intro::FadeState& f() { return p().fade; }

  // The inputs must be in place before StartFade, which derives the increments from them and may
  // raise the step count.
  void Start(std::span<const uint8_t> source, std::span<const uint8_t> target, uint16_t steps) {
    f().FadeSource = source;
    f().FadeTarget = target;
    f().FadeStepCount = steps;
    intro::StartFade(p());
  }
  void Finish() {
    while (f().FadeStepIndex < f().FadeStepCount) intro::StepFade(p());
  }
  // Components 762 to 767 are colours 254 and 255: (60, 50, 0) and black.
  void ExpectTickerColours() {
    EXPECT_EQ(std::vector<uint8_t>(p().CurrentPalette.begin() + 762, p().CurrentPalette.end()),
              (std::vector<uint8_t>{60, 50, 0, 0, 0, 0}));
  }

  testing_support::Machine<> machine;
  std::array<uint8_t, 768> source{};
  std::array<uint8_t, 768> target{};
};

TEST_F(FadeTest, IncrementsAndEndValuesOfTruncatedSteps) {
  // The increment is (to - from) * 256 / steps, cut toward zero. From 40 to 63 in 50 steps that is
  // 5888 / 50 = 117; fifty of them add 5850, or 22.85, so the fade ends on 62 and not 63. Falling
  // from 63 to 40 in 30 steps, -196 leaves 40.03, which reads as 40.
  const struct {
    uint8_t from, to;
    uint16_t steps;
    int16_t delta;
    uint8_t end;
  } cases[] = {
      {40, 63, 50, 117, 62},
      {63, 40, 30, -196, 40},
      {0, 45, 30, 384, 45},
      {10, 63, 1, 53 * 256, 63},
      {63, 0, 7, -2304, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.from) << " to " << int(c.to) << " in " << c.steps);
    source.fill(c.from);
    target.fill(c.to);
    Start(source, target, c.steps);
    EXPECT_EQ(f().FadeDeltas[0], c.delta);
    EXPECT_EQ(f().FadeDeltas[761], c.delta);
    EXPECT_EQ(p().CurrentPalette[0], c.from);
    Finish();
    EXPECT_EQ(f().FadeStepIndex, c.steps);
    EXPECT_EQ(p().CurrentPalette[0], c.end);
    EXPECT_EQ(p().CurrentPalette[761], c.end);
    ExpectTickerColours();
  }
}

TEST_F(FadeTest, BlackPaletteReadsAsZerosBothWays) {
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i % 64);
  // Cut increments still reach black: a component of 1 falls by 8/256 per step, 240/256 in all,
  // and the 16/256 left over reads as 0.
  Start(source, f().BlackPalette, 30);
  Finish();
  EXPECT_TRUE(
      std::all_of(p().CurrentPalette.begin(), p().CurrentPalette.begin() + 762, [](uint8_t v) { return v == 0; }));

  // Stale values stand in for an earlier fade's palette. StartFade has to replace them and clear
  // the fractions too, or leftovers would shift the new fade.
  p().CurrentPalette.fill(33);
  Start(f().BlackPalette, source, 30);
  EXPECT_TRUE(
      std::all_of(p().CurrentPalette.begin(), p().CurrentPalette.begin() + 762, [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(f().FadeFractions.begin(), f().FadeFractions.end(), [](uint8_t v) { return v == 0; }));
  ExpectTickerColours();
}

TEST_F(FadeTest, AByteOf0x80OrMoreEndsAPaletteWhereItStands) {
  // 80h is the lowest byte that ends a palette and FFh the highest.
  for (uint8_t marker : {0x80, 0xC3, 0xFF}) {
    SCOPED_TRACE(int(marker));
    source.fill(20);
    // The bytes behind the marker still hold 20, so a 0 read at 761 shows that everything after
    // the marker is ignored, not just the marker itself.
    source[300] = marker;
    target.fill(20);
    target[500] = marker;
    Start(source, target, 10);
    EXPECT_EQ(p().CurrentPalette[299], 20);
    EXPECT_EQ(p().CurrentPalette[300], 0);
    EXPECT_EQ(p().CurrentPalette[761], 0);
    // Components 300..499 rise from 0 toward 20; from 500 on both read 0.
    EXPECT_EQ(f().FadeDeltas[299], 0);
    // 20 * 256 / 10 steps = 512, two whole levels per step.
    EXPECT_EQ(f().FadeDeltas[300], 512);
    EXPECT_EQ(f().FadeDeltas[499], 512);
    EXPECT_EQ(f().FadeDeltas[500], 0);
  }
}

TEST_F(FadeTest, SourceEqualToTargetHoldsStill) {
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * 7) % 64);
  Start(source, source, 50);
  EXPECT_TRUE(std::all_of(f().FadeDeltas.begin(), f().FadeDeltas.end(), [](int16_t d) { return d == 0; }));
  for (int step = 0; step < 50; ++step) {
    intro::StepFade(p());
    // The comparison stops at 762 because the ticker's colours do not follow the source.
    ASSERT_TRUE(std::equal(source.begin(), source.begin() + 762, p().CurrentPalette.begin())) << step;
  }
}

TEST_F(FadeTest, ZeroStepsActAsOneAndStepsAfterTheLastChangeNothing) {
  source.fill(5);
  target.fill(60);
  // A count of 0 would divide by zero; StartFade stores 1 instead, so the whole distance of 55
  // levels is covered in a single step.
  Start(source, target, 0);
  EXPECT_EQ(f().FadeStepCount, 1);
  EXPECT_EQ(f().FadeDeltas[0], 55 * 256);
  intro::StepFade(p());
  EXPECT_EQ(p().CurrentPalette[0], 60);
  auto finished = p().CurrentPalette;
  intro::StepFade(p());
  intro::StepFade(p());
  EXPECT_EQ(p().CurrentPalette, finished);
  EXPECT_EQ(f().FadeStepIndex, 1);
}

TEST_F(FadeTest, TickerEntriesHoldWhateverThePictureHoldsThere) {
  auto picture = p().PicturePalette();
  // This also puts 63 into the ticker's two colours, so they hold only if both StartFade and
  // StepFade leave the picture's values there unused.
  std::ranges::fill(picture, 63);
  Start(picture, f().BlackPalette, 30);
  ExpectTickerColours();
  Finish();
  ExpectTickerColours();
  Start(f().BlackPalette, picture, 30);
  ExpectTickerColours();
}

TEST_F(FadeTest, GreyIsTheMeanOfTheComponents) {
  auto picture = p().PicturePalette();
  // Sums are divided by 3 and cut: 63 / 3 = 21, 188 / 3 = 62, and 2 / 3 = 0.
  const std::array<uint8_t, 9> colours = {63, 0, 0, 63, 63, 62, 1, 1, 0};
  std::ranges::copy(colours, picture.begin());
  picture[762] = 63;
  intro::MakeGreyPalette(p());
  EXPECT_EQ(f().GreyPalette[0], 21);
  EXPECT_EQ(f().GreyPalette[2], 21);
  EXPECT_EQ(f().GreyPalette[3], 62);
  EXPECT_EQ(f().GreyPalette[6], 0);
  EXPECT_EQ(f().GreyPalette[9], 0);
}

}  // namespace
