#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/rerun.h"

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

}  // namespace
