// A fresh virtual PC and program object on the headless host, in a
// temporary game directory of the test's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "intro/frame/run.h"
#include "pc/cpu.h"
#include "pc/pc.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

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
