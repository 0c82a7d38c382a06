// The test drivers assembled from drivers/*.asm, and a game directory to run them in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "tests/support/temp_dir.h"

namespace test_drivers {

std::span<const uint8_t> logging();
std::span<const uint8_t> loops();
std::span<const uint8_t> invalid();
std::span<const uint8_t> divides();
std::span<const uint8_t> divide_prefixed();
std::span<const uint8_t> services();
std::span<const uint8_t> hostile();
std::span<const uint8_t> exact();

// A game directory of the test's own, with its GRAPHICS folder.
struct TempDir : testing_support::TempDir {
  TempDir() : testing_support::TempDir("intro-sound") { std::filesystem::create_directory(path() / "GRAPHICS"); }
};

// The ports the test drivers report on: 0xE0 the log, 0xE1 the first byte
// of the tune, 0xE3 a request for a timer tick in the middle of the call.
class DriverLog : public pc::PortDevice {
 public:
  explicit DriverLog(pc::Pc& pc) : pc_(pc) { pc.AttachPorts(0xE0, 0xE3, *this); }
  uint8_t In(uint16_t) override { return 0xFF; }
  void Out(uint16_t port, uint8_t value) override {
    if (port == 0xE0) text.push_back(static_cast<char>(value));
    if (port == 0xE1) tune_bytes.push_back(value);
    if (port == 0xE3 && tick_on_request) pc_.RaiseTimerInterrupt();
  }
  std::string text;
  std::vector<uint8_t> tune_bytes;
  bool tick_on_request = false;

 private:
  pc::Pc& pc_;
};

}  // namespace test_drivers
