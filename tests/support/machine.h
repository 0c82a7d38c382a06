// A fresh virtual PC and program object on the headless host, in a
// temporary game directory of the test's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "intro/frame/run.h"
#include "pc/cpu.h"
#include "pc/pc.h"

namespace testing_support {

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("intro-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to the relative host path `name`, making directories.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Write(const std::string& name, std::string_view text) const {
    Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }

 private:
  std::filesystem::path path_;
};

// A machine whose program reads its files from a temporary directory.
template <typename Host = host::HeadlessHost>
struct Machine {
  Machine() : pc(std::make_unique<pc::Pc>(host)), program(std::make_unique<intro::Program>(*pc)) {
    pc->dos().SetCurrentDirectory(dir.path());
  }

  // Runs the entry routine to its end and returns the return code.
  int Run() { return intro::RunProgram(*program); }

  TempDir dir;
  Host host;
  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<intro::Program> program;
};

}  // namespace testing_support
