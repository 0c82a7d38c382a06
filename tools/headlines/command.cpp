// intro-data headlines: compiles the readable headline source into the
// game's 3632-byte headline bank, shows a bank as readable source again, and
// prints the source of the built-in headlines to start a set of one's own.
#include <cstdio>

#include "tools/common/command.h"
#include "tools/headlines/headline_source.h"
#include "tools/subcommands.h"

namespace tools {

// intro/text/headlines.txt, embedded by the build.
std::span<const uint8_t> BuiltInHeadlineSource();

namespace {

std::optional<std::vector<uint8_t>> Compile(std::string_view source, std::string& error) {
  auto texts = headlines::ParseSource(source, error);
  return texts ? headlines::BuildBank(*texts, error) : std::nullopt;
}

std::optional<std::string> Show(std::span<const uint8_t> bank, std::vector<std::string>& problems) {
  if (bank.size() != headlines::kBankBytes) {
    problems.push_back(std::to_string(bank.size()) + " bytes, a bank has " + std::to_string(headlines::kBankBytes));
    return std::nullopt;
  }
  return headlines::WriteSource(headlines::ReadBank(bank, problems));
}

int Export(const Report& report) {
  std::span<const uint8_t> source = BuiltInHeadlineSource();
  if (std::fwrite(source.data(), 1, source.size(), stdout) != source.size() || std::fflush(stdout) != 0) {
    return report.Fail("cannot write the source to standard output");
  }
  return 0;
}

int Run(const Report& report, std::span<const std::string> args) {
  if (args.size() == 1 && args[0] == "export") return Export(report);
  return RunTranslator({.compile = &Compile, .show = &Show}, report, args);
}

}  // namespace

const Subcommand kHeadlinesCommand = {
    .name = "headlines",
    .usage =
        "headlines compile SOURCE BANK the UTF-8 source into a 3632-byte bank\n"
        "headlines show BANK           a bank as source on standard output\n"
        "headlines export              the built-in headlines' source on standard output\n"
        "  A game plays its own bank, GRAPHICS/HEADLINE.BIN; man intro-data gives the source format.",
    .run = &Run,
};

}  // namespace tools
