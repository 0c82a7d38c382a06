// Decoding each demo picture, against a memcpy of the file's bytes in the
// same run: the ratio says what the walk and ByteRun1 cost over moving bytes.

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio.h"
#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "intro/picture/picture.h"
#include "tools/common/file_bytes.h"

namespace {

// Times intro::DecodePicture on pictures 1 to 8 beside a plain memcpy of the same file into
// LoadBuffer, then pairs the two times by benchmark name to print a ratio for each picture. Each
// benchmark builds its own machine and program; the members must stay in this order, since pc is
// built from host and program from pc.
struct Bench {
  host::HeadlessHost host;
  std::unique_ptr<pc::Pc> pc = std::make_unique<pc::Pc>(host);
  std::unique_ptr<intro::Program> program = std::make_unique<intro::Program>(*pc);
};

std::vector<uint8_t> Picture(int n) {
  return tools::FileBytes(std::string(GAME_GRAPHICS) + "/PIC" + std::to_string(n) + ".LBM");
}

void BM_DecodePicture(benchmark::State& state) {
  Bench b;
  std::vector<uint8_t> file = Picture(static_cast<int>(state.range(0)));
  // The file is put in LoadBuffer once, outside the timed loop, so no copying or disk reading
  // counts towards the decode.
  std::memcpy(b.program->LoadBuffer.data(), file.data(), file.size());
  b.program->picture.PictureBytes = static_cast<uint16_t>(file.size());
  for (auto _ : state) {
    intro::DecodePicture(*b.program);
    benchmark::DoNotOptimize(b.program->BackBuffer.data());
    // With the line above, makes the compiler treat BackBuffer as read, so the decode's writes
    // cannot be dropped.
    benchmark::ClobberMemory();
  }
  // Counts bytes of the file, not decoded pixels, as BM_CopyFile does, so the two throughputs
  // compare directly.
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench_support::Ratio> ratios;
  for (int n = 1; n <= 8; ++n) {
    std::string picture = std::to_string(n);
    // These must match the names the library makes from DenseRange, such as BM_DecodePicture/3;
    // RunWithRatios silently skips a pair it cannot find, as when a filter leaves one out. Keep
    // this loop's range equal to the registered one.
    ratios.push_back({"BM_DecodePicture/" + picture, "BM_CopyFile/" + picture,
                      "PIC" + picture + ".LBM: decode vs memcpy of its bytes"});
  }
  return bench_support::RunWithRatios(argc, argv, ratios);
}
