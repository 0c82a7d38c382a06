// The ticker's cost per frame (OverlayTicker + AdvanceTicker) against a plain
// scan of 64000 bytes in the same run, and the cost of starting a headline.

#include <cstdio>
#include <memory>
#include <string>

#include "bench/support/ratio.h"
#include "host/headless/headless_host.h"
#include "intro/frame/program.h"

namespace {

struct Show {
  host::HeadlessHost host;
  pc::Pc machine{host};
  std::unique_ptr<intro::Program> program = std::make_unique<intro::Program>(machine);

  Show() {
    machine.dos().SetCurrentDirectory(INTRO_GAME_DIR);
    intro::PrepareFont(*program);
    intro::ClearTicker(*program);
  }
  // Keeps headlines coming: the whole order table, over and over.
  void KeepRangeOpen() {
    if (program->ticker.HeadlineCursor == program->ticker.HeadlineEnd) {
      program->ticker.HeadlineCursor = 0;
      program->ticker.HeadlineEnd = intro::kHeadlineOrderEntries;
    }
  }
};

void PlainScan(benchmark::State& state) {
  Show show;
  auto& back = show.program->BackBuffer;
  for (auto _ : state) {
    unsigned sum = 0;
    for (size_t i = 0; i < 64000; ++i) sum += back[i];
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PlainScan);

void TickerFrame(benchmark::State& state) {
  Show show;
  intro::Program& p = *show.program;
  // A full window of headlines first.
  for (int frame = 0; frame < 400; ++frame) {
    show.KeepRangeOpen();
    intro::AdvanceTicker(p);
  }
  for (auto _ : state) {
    show.KeepRangeOpen();
    intro::OverlayTicker(p);
    intro::AdvanceTicker(p);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(TickerFrame);

void StartOneHeadline(benchmark::State& state) {
  Show show;
  intro::Program& p = *show.program;
  for (auto _ : state) {
    show.KeepRangeOpen();
    intro::StartHeadline(p);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(StartOneHeadline);

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunWithRatios(argc, argv,
                                      {{"TickerFrame", "PlainScan", "OverlayTicker + AdvanceTicker vs plain scan"},
                                       {"StartOneHeadline", "PlainScan", "starting one headline vs plain scan"}});
}
