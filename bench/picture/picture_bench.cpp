// Decoding each demo picture, against a memcpy of the file's bytes in the
// same run: the ratio says what the walk and ByteRun1 cost over moving bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "intro/picture/picture.h"

namespace {

struct Bench {
  host::HeadlessHost host;
  std::unique_ptr<pc::Pc> pc = std::make_unique<pc::Pc>(host);
  std::unique_ptr<intro::Program> program = std::make_unique<intro::Program>(*pc);
};

std::vector<uint8_t> Picture(int n) {
  std::ifstream in(std::string(GAME_GRAPHICS) + "/PIC" + std::to_string(n) + ".LBM", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_DecodePicture(benchmark::State& state) {
  Bench b;
  std::vector<uint8_t> file = Picture(static_cast<int>(state.range(0)));
  std::memcpy(b.program->LoadBuffer.data(), file.data(), file.size());
  b.program->picture.PictureBytes = static_cast<uint16_t>(file.size());
  for (auto _ : state) {
    intro::DecodePicture(*b.program);
    benchmark::DoNotOptimize(b.program->BackBuffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BM_CopyFile(benchmark::State& state) {
  Bench b;
  std::vector<uint8_t> file = Picture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::memcpy(b.program->LoadBuffer.data(), file.data(), file.size());
    benchmark::DoNotOptimize(b.program->LoadBuffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

BENCHMARK(BM_DecodePicture)->DenseRange(1, 8);
BENCHMARK(BM_CopyFile)->DenseRange(1, 8);

// Prints, after the table, each picture's decode time as a multiple of the memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      double t = run.GetAdjustedRealTime();
      std::string picture = name.substr(name.find('/') + 1);
      (name.starts_with("BM_DecodePicture") ? decode_ : copy_)[picture] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [picture, decode] : decode_) {
      if (!copy_.count(picture)) continue;
      std::printf("PIC%s.LBM: decode %.1f us, %.1fx the memcpy of its bytes\n", picture.c_str(), decode / 1000, decode / copy_[picture]);
    }
  }

 private:
  std::map<std::string, double> decode_, copy_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
