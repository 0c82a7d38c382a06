// Plays each fixture game with the intro program, headless, with and
// without a key schedule, and compares its frame log line for line with
// the log checked in under expected/. Any change in what reaches the
// screen shows here. INTRO_UPDATE_GOLDEN=1 writes the logs afresh instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/spawn.h"

namespace {

using testing_support::ReadText;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs intro in `dir` with `args`, no shell between; gives its exit code.
int RunIntro(const std::filesystem::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), INTRO_PROGRAM);
  return testing_support::Spawn(dir, std::move(args));
}

struct Case {
  const char* game;
  const char* keys;  // empty: no keys
  const char* expected;
  int code;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.game << (*c.keys ? std::string(" with keys ") + c.keys : std::string(" without keys"));
}

class Golden : public testing::TestWithParam<Case> {};

TEST_P(Golden, FrameLogMatchesLineForLine) {
  const Case& c = GetParam();
  std::filesystem::path dir = std::filesystem::path(GOLDEN_GAMES) / c.game;
  std::filesystem::path log = std::filesystem::path(GOLDEN_GAMES) / (std::string(c.expected) + ".out");
  std::vector<std::string> args = {"--headless", "--headlines", "HEADLINES.BIN", "--frame-log", log.string()};
  if (*c.keys) args.insert(args.end(), {"--keys", c.keys});
  EXPECT_EQ(RunIntro(dir, args), c.code);

  std::filesystem::path expected = std::filesystem::path(GOLDEN_EXPECTED) / c.expected;
  std::string got = ReadText(log);
  if (const char* update = std::getenv("INTRO_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(expected, std::ios::binary) << got;
    GTEST_SKIP() << "wrote " << expected;
  }
  std::vector<std::string> want = Lines(ReadText(expected));
  std::vector<std::string> have = Lines(got);
  ASSERT_FALSE(want.empty()) << "no expected log at " << expected;
  for (size_t i = 0; i < std::min(want.size(), have.size()); ++i) {
    ASSERT_EQ(have[i], want[i]) << "first difference at line " << i + 1 << " of " << expected;
  }
  EXPECT_EQ(have.size(), want.size()) << "logs of different length";
}

INSTANTIATE_TEST_SUITE_P(Games, Golden,
                         testing::Values(Case{"alpha", "", "alpha.log", 0},
                                         Case{"alpha", "40,300,300", "alpha_keys.log", 0},
                                         Case{"beta", "", "beta.log", 1},
                                         Case{"beta", "5,200", "beta_keys.log", 1}),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.expected;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
