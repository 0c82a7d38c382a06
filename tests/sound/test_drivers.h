// The test drivers assembled from drivers/*.asm, and a game directory to run them in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace test_drivers {

std::span<const uint8_t> logging();
std::span<const uint8_t> loops();
std::span<const uint8_t> invalid();
std::span<const uint8_t> divides();
std::span<const uint8_t> divide_prefixed();
std::span<const uint8_t> services();

// A fresh directory below the system's temporary one, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "intro-sound-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = mkdtemp(name.data());
    std::filesystem::create_directory(path_ / "GRAPHICS");
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

  void Write(const std::string& name, std::span<const uint8_t> bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    Write(name, std::span<const uint8_t>(bytes));
  }

 private:
  std::filesystem::path path_;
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
