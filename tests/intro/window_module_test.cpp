// Which window module intro loads: only the one its build put in its place
// (beside the build's program, or in an installed copy's library folder),
// and only one of its own build. Run as an installed copy in a prefix of
// the test's, without a display.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/spawn.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHint = "; try: intro --headless --record show.gif\n";

class WindowModule : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program.parent_path());
    fs::create_directories(module.parent_path());
    fs::copy_file(INTRO_PROGRAM, program);
    // The build's own module, in the program's folder, where intro never looks.
    fs::copy_file(BUILT_MODULE, program.parent_path() / "intro-window.so");
  }

  // What the installed copy says when asked for a window, and its exit code.
  std::pair<int, std::string> Run() {
    std::string err = (prefix / "err").string();
    int code = testing_support::Spawn(
        prefix.path(), {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", program.string()}, "/dev/null", err);
    return {code, testing_support::ReadText(err)};
  }

  testing_support::TempDir prefix{"intro-window"};
  fs::path program = prefix.path() / INSTALLED_PROGRAM_DIR / "intro";
  fs::path module = prefix.path() / INSTALLED_MODULE_DIR / "intro-window.so";
};

TEST_F(WindowModule, OneOfAnotherBuildIsNotRun) {
  fs::copy_file(OTHER_MODULE, module);
  EXPECT_EQ(Run(), std::make_pair(1, "intro: " + module.string() + " belongs to another build of intro" + kHint));
}

TEST_F(WindowModule, OneWithoutTheEntryIsNoWindowModule) {
  fs::copy_file(NO_ENTRY_MODULE, module);
  EXPECT_EQ(Run(), std::make_pair(1, "intro: " + module.string() + " is no window module of intro" + kHint));
}

// The module in the program's folder is left alone: the one in its place is missing.
TEST_F(WindowModule, OnlyItsPlaceIsLookedAt) {
  EXPECT_EQ(Run(), std::make_pair(1, "intro: its window's module " + module.string() + " is missing" + kHint));
}

// The build's own module in its place: it runs, and says there is no display.
TEST_F(WindowModule, ItsOwnBuildsModuleRuns) {
  fs::copy_file(BUILT_MODULE, module);
  auto [code, said] = Run();
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(said.starts_with("intro: no display to open a window on")) << said;
}

}  // namespace
