// The main of every test program. With INTRO_NO_SKIP set (as continuous
// integration sets it), a test that skips fails: a skipped test has tested
// nothing, and nothing may pass unnoticed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace {

// Listeners hear the end of a test in reverse order, so this one, appended
// after the result printer, turns the skip into a failure before the printer
// reports the test: no "[  SKIPPED ]" mark is left for CTest to count.
class SkipFails : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& test) override {
    if (test.result()->Skipped()) ADD_FAILURE() << "skipped, and INTRO_NO_SKIP does not allow a skip";
  }
};

bool SkipsFail() {
  const char* value = std::getenv("INTRO_NO_SKIP");
  return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (SkipsFail()) testing::UnitTest::GetInstance()->listeners().Append(new SkipFails);
  return RUN_ALL_TESTS();
}
