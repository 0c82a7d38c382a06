// The cost of one StepFade, the per-frame work of a fade, and of StartFade.
#include <benchmark/benchmark.h>

#include <memory>

#include "host/headless/headless_host.h"
#include "intro/display/fade.h"
#include "intro/frame/program.h"

namespace {

struct Bench {
  Bench() {
    auto picture = program->PicturePalette();
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>((i * 37) % 64);
    intro::MakeGreyPalette(*program);
    program->fade.FadeSource = program->fade.GreyPalette;
    program->fade.FadeTarget = program->PicturePalette();
    program->fade.FadeStepCount = 50;
  }
  host::HeadlessHost host;
  std::unique_ptr<pc::Pc> pc = std::make_unique<pc::Pc>(host);
  std::unique_ptr<intro::Program> program = std::make_unique<intro::Program>(*pc);
};

void BM_StepFade(benchmark::State& state) {
  Bench b;
  intro::StartFade(*b.program);
  for (auto _ : state) {
    // Keep the fade running: the step index goes back without touching the palette.
    b.program->fade.FadeStepIndex = 0;
    intro::StepFade(*b.program);
    benchmark::DoNotOptimize(b.program->CurrentPalette.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StepFade);

void BM_StartFade(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    intro::StartFade(*b.program);
    benchmark::DoNotOptimize(b.program->fade.FadeDeltas.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StartFade);

}  // namespace

BENCHMARK_MAIN();
