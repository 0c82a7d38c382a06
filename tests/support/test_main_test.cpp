#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/files.h"
#include "tests/support/rerun.h"
#include "tests/support/temp_dir.h"

namespace {

// Skips only when its outer run below starts it again with INTRO_SKIP_PROBE.
TEST(NoSkip, ASkipFailsWhereSkipsAreNotAllowed) {
  if (std::getenv("INTRO_SKIP_PROBE") != nullptr) GTEST_SKIP() << "the probe's skip";

  testing_support::Rerun allowed = testing_support::RerunThisTest({"INTRO_SKIP_PROBE=1", "INTRO_NO_SKIP=0"});
  EXPECT_EQ(allowed.status, 0) << allowed.output;
  EXPECT_NE(allowed.output.find("[  SKIPPED ] 1 test"), std::string::npos) << allowed.output;

  testing_support::Rerun refused = testing_support::RerunThisTest({"INTRO_SKIP_PROBE=1", "INTRO_NO_SKIP=1"});
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("the probe's skip"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("[  FAILED  ] 1 test"), std::string::npos) << refused.output;
  // CTest counts output with this mark as skipped, whatever the exit code.
  EXPECT_EQ(refused.output.find("[  SKIPPED ]"), std::string::npos) << refused.output;
}

// A test that runs again as "nobody" reaches what it runs and reads, however
// closed the place the build lies in is: here a program and a game folder in
// a directory that only its owner may enter, as a clone in root's home is.
TEST(RerunAsNobody, ReachesWhatItRunsBehindADirectoryOnlyItsOwnerMayEnter) {
  testing_support::TempDir closed("closed");
  closed.Write("build/program", "#!/bin/sh\necho reached\n");
  closed.Write("build/game/GRAPHICS/PIC1.LBM", "picture");
  chmod((closed / "build/program").c_str(), 0700);
  chmod((closed / "build/game/GRAPHICS/PIC1.LBM").c_str(), 0600);
  chmod(closed.path().c_str(), 0700);
  if (testing_support::RanAsUnprivilegedUser(
          {{"PROGRAM_UNDER_TEST", closed / "build/program"}, {"GAME_UNDER_TEST", closed / "build/game"}},
          {"CLOSED_BUILD=" + (closed / "build/program").string()})) {
    return;
  }
  // As nobody the build's own path is closed, as one in root's home is.
  if (const char* built = std::getenv("CLOSED_BUILD")) {
    EXPECT_NE(access(built, X_OK), 0);
  }
  std::filesystem::path program = testing_support::ShelvedPath("PROGRAM_UNDER_TEST", closed / "build/program");
  std::filesystem::path game = testing_support::ShelvedPath("GAME_UNDER_TEST", closed / "build/game");
  testing_support::TempDir out;
  std::string run = program.string();
  run += " > ";
  run += (out / "said").string();
  EXPECT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(testing_support::ReadText(out / "said"), "reached\n");
  EXPECT_EQ(testing_support::ReadText(game / "GRAPHICS/PIC1.LBM"), "picture");
}

}  // namespace
