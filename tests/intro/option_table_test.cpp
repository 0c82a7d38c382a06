// The option table drives the parsing and --help; the man page and the
// README are written by hand, so each name of the table is looked for in both.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/options.h"
#include "tests/support/files.h"

namespace {

using testing_support::ReadText;

// roff writes a hyphen in an option as "\-".
std::string WithoutRoffEscapes(std::string text) {
  for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
  return text;
}

TEST(OptionTable, EveryOptionAndVariableIsInTheManPageAndTheReadme) {
  std::string man = WithoutRoffEscapes(ReadText(MAN_PAGE));
  std::string readme = ReadText(README);
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(readme.empty());
  auto check = [&](std::span<const intro::Setting> table) {
    for (const intro::Setting& setting : table) {
      std::string name(setting.name);
      EXPECT_NE(man.find(name), std::string::npos) << name << " is not in intro(6)";
      EXPECT_NE(readme.find("`" + name), std::string::npos) << name << " is not in the README";
      std::string usage = intro::Usage();
      EXPECT_NE(usage.find("  " + name), std::string::npos) << name << " is not in --help";
    }
  };
  check(intro::CommandLineOptions());
  check(intro::EnvironmentVariables());
}

// Each option takes its value, and the environment gives way to the command line.
TEST(OptionTable, ValuesReachTheOptions) {
  const char* argv[] = {"intro", "--sound", "ROLAND", "--renderer", "gpu", "--scale", "3", "--wav", "a.WAV"};
  auto environment = [](const char* name) -> const char* {
    return std::string(name) == "INTRO_RENDERER" ? "software" : nullptr;
  };
  std::string error;
  std::optional<intro::Options> options =
      intro::ParseOptions(std::size(argv), const_cast<char**>(argv), environment, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->sound, 2);
  EXPECT_EQ(options->renderer, host::RendererChoice::kGpu);
  EXPECT_EQ(options->scale, 3);
  EXPECT_EQ(options->records, std::vector<std::string>{"a.WAV"});
  EXPECT_EQ(options->arguments.size(), std::size(argv) - 1);
}

}  // namespace
