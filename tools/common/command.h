// The command shell of intro-data: finds the subcommand, prints usage and
// reports errors in one form ("intro-data NAME: message" on standard error),
// and runs the compile/show pair that the font and the headlines share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Exit codes: 0 done, 1 the work failed, 2 the command line was wrong.
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;
// What a subcommand returns for a command line that is wrong in one value,
// once a line has said so: exit code 2, without the usage.
constexpr int kWrongValue = -2;

// What a subcommand has to report through; it knows the subcommand's name.
class Report {
 public:
  explicit Report(std::string_view name) : name_(name) {}
  // Prints the message as an error and returns kFailed.
  int Fail(std::string_view message) const;
  void Warn(std::string_view message) const;
  // Prints the message as an error and returns kWrongValue.
  int WrongValue(std::string_view message) const;
  // Reads a whole input file; on failure says so and returns false.
  bool Read(const std::string& path, std::vector<uint8_t>& bytes) const;
  bool Write(const std::string& path, std::span<const uint8_t> bytes) const;

 private:
  std::string_view name_;
};

struct Subcommand {
  std::string_view name;
  // One usage line or more, each starting with the subcommand's name.
  std::string_view usage;
  // Runs with the arguments after the subcommand's name; returns an exit
  // code, kBadUsage to have its usage printed.
  int (*run)(const Report& report, std::span<const std::string> args);
};

// Runs the subcommand argv[1] names, or prints the usage of all of them
// ("--help" and "-h" to standard output, any other word to standard error).
// "NAME --help" prints that subcommand's usage.
int RunCommand(std::span<const Subcommand> subcommands, int argc, char** argv);

// A file format with a readable source: `compile SOURCE OUT` writes the file,
// `show FILE` prints it as source again (with warnings about whatever of it
// the source cannot hold; they make the exit code 1).
struct Translator {
  std::optional<std::vector<uint8_t>> (*compile)(std::string_view source, std::string& error);
  // The source, or nothing with the reason in `problems`.
  std::optional<std::string> (*show)(std::span<const uint8_t> file, std::vector<std::string>& problems);
};
int RunTranslator(const Translator& translator, const Report& report, std::span<const std::string> args);

}  // namespace tools
