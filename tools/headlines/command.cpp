// intro-data headlines: compiles the readable headline source into the
// game's 3632-byte headline bank, and shows a bank as readable source again.
#include "tools/common/command.h"
#include "tools/headlines/headline_source.h"
#include "tools/subcommands.h"

namespace tools {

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

int Run(const Report& report, std::span<const std::string> args) {
  return RunTranslator({.compile = &Compile, .show = &Show}, report, args);
}

}  // namespace

const Subcommand kHeadlinesCommand = {
    .name = "headlines",
    .usage = "headlines compile SOURCE BANK the UTF-8 source into a 3632-byte bank\n"
             "headlines show BANK           a bank as source on standard output",
    .run = &Run,
};

}  // namespace tools
