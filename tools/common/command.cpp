/*
 * Turns a command line into one call of a subcommand's function and turns what that returns into
 * the exit code. RunCommand looks up the name, answers requests for help itself and hands the rest
 * to the function along with a Report that carries the name. Functions signal a wrong command line
 * by return value and leave printing the usage to RunCommand, while Report prints a message at
 * once and returns the code to pass on. RunTranslator is a ready body for such functions and
 * follows the same convention.
 */
#include "tools/common/command.h"

#include <algorithm>
#include <cstdio>

#include "tools/common/file_bytes.h"

namespace tools {

namespace {

constexpr std::string_view kProgram = "intro-data";

void PrintUsage(std::FILE* to, std::span<const Subcommand> subcommands) {
  // Only the first line printed carries "usage: ". Later ones, including those of further
  // subcommands, get seven spaces so that they line up under it.
  std::string_view lead = "usage: ";
  for (const Subcommand& subcommand : subcommands) {
    std::string_view usage = subcommand.usage;
    while (!usage.empty()) {
      size_t end = usage.find('\n');
      std::string_view line = usage.substr(0, end);
      // Lines that go on an earlier one are indented to match it.
      bool continues = line.starts_with(' ');
      // The precision cuts the program name to nothing on a continuation line. Otherwise it is 11,
      // the length of the name and its space, so kProgram and the literal must change together.
      std::fprintf(to, "%.*s%.*s%.*s\n", static_cast<int>(lead.size()), lead.data(),
                   continues ? 0 : static_cast<int>(kProgram.size() + 1), "intro-data ",
                   static_cast<int>(line.size()), line.data());
      lead = "       ";
      usage = end == std::string_view::npos ? "" : usage.substr(end + 1);
    }
  }
}

}  // namespace

// Views need not end in a zero, so each is printed with its length.
int Report::Fail(std::string_view message) const {
  std::fprintf(stderr, "%.*s %.*s: %.*s\n", static_cast<int>(kProgram.size()), kProgram.data(),
               static_cast<int>(name_.size()), name_.data(), static_cast<int>(message.size()), message.data());
  return kFailed;
}

// Drops Fail's return value: a warning alone doesn't decide the exit code, the caller does.
void Report::Warn(std::string_view message) const { Fail("warning: " + std::string(message)); }

int Report::WrongValue(std::string_view message) const {
  Fail(message);
  return kWrongValue;
}

// The message is already out when this returns false, so callers just return kFailed.
bool Report::Read(const std::string& path, std::vector<uint8_t>& bytes) const {
  if (ReadFileBytes(path, bytes)) return true;
  Fail("cannot read '" + path + "'");
  return false;
}

bool Report::Write(const std::string& path, std::span<const uint8_t> bytes) const {
  if (WriteFileBytes(path, bytes)) return true;
  Fail("cannot write '" + path + "'");
  return false;
}

int RunCommand(std::span<const Subcommand> subcommands, int argc, char** argv) {
  std::string_view word = argc > 1 ? argv[1] : "";
  if (word == "--help" || word == "-h") {
    PrintUsage(stdout, subcommands);
    return 0;
  }
  auto found = std::ranges::find(subcommands, word, &Subcommand::name);
  if (found == subcommands.end()) {
    if (!word.empty()) std::fprintf(stderr, "intro-data: unknown subcommand '%s'\n", argv[1]);
    PrintUsage(stderr, subcommands);
    return kBadUsage;
  }
  // A match means argv[1] exists, so argv + 2 is at most the end. This relies on no subcommand
  // having an empty name.
  std::vector<std::string> args(argv + 2, argv + argc);
  // Help counts only as the sole argument; next to others it is passed to the subcommand.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    PrintUsage(stdout, std::span(&*found, 1));
    return 0;
  }
  int status = found->run(Report(found->name), args);
  // kWrongValue is negative and must not reach the shell, so it becomes 2 here, before the usage
  // check, because its message has already been printed.
  if (status == kWrongValue) return kBadUsage;
  if (status == kBadUsage) PrintUsage(stderr, std::span(&*found, 1));
  return status;
}

int RunTranslator(const Translator& translator, const Report& report, std::span<const std::string> args) {
  if (args.size() == 3 && args[0] == "compile") {
    std::vector<uint8_t> source;
    if (!report.Read(args[1], source)) return kFailed;
    std::string error;
    // The view points into `source`, which lives until the end of this block. The output path is
    // touched only after a successful compile, so a faulty source leaves an existing file as it
    // was.
    auto file =
        translator.compile(std::string_view(reinterpret_cast<const char*>(source.data()), source.size()), error);
    if (!file) return report.Fail(args[1] + ": " + error);
    return report.Write(args[2], *file) ? 0 : kFailed;
  }
  if (args.size() == 2 && args[0] == "show") {
    std::vector<uint8_t> file;
    if (!report.Read(args[1], file)) return kFailed;
    std::vector<std::string> problems;
    auto source = translator.show(file, problems);
    if (source) std::fputs(source->c_str(), stdout);
    for (const std::string& problem : problems) {
      // With a source printed, a problem is only something it couldn't hold; without one, it is
      // the reason for the failure. Both end in exit code 1.
      if (source) report.Warn(args[1] + ": " + problem);
      else report.Fail(args[1] + ": " + problem);
    }
    return problems.empty() ? 0 : kFailed;
  }
  return kBadUsage;
}

}  // namespace tools
