// intro-data tune: compiles our readable score into the AdLib and the Roland tune.
#include "tools/common/command.h"
#include "tools/subcommands.h"
#include "tools/tune/score.h"

namespace tools {

namespace {

// Reads the score once, then writes a tune for each output named. Bad usage, a failed read, parse,
// compile or write each end the run at once.
int Run(const Report& report, std::span<const std::string> args) {
  std::string score_path, adlib_path, roland_path;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option counts only if a value follows it. A last word "--adlib" falls past the score
    // branch too, since it starts with '-', and ends as bad usage.
    if (arg == "--adlib" && i + 1 < args.size()) {
      adlib_path = args[++i];
    } else if (arg == "--roland" && i + 1 < args.size()) {
      roland_path = args[++i];
    } else if (score_path.empty() && !arg.starts_with('-')) {
      score_path = arg;
    } else {
      return kBadUsage;
    }
  }
  if (score_path.empty() || (adlib_path.empty() && roland_path.empty())) return kBadUsage;

  std::vector<uint8_t> bytes;
  if (!report.Read(score_path, bytes)) return kFailed;
  tune::Score score;
  std::string error;
  if (!tune::ParseScore(std::string(bytes.begin(), bytes.end()), score, error))
    return report.Fail(score_path + ": " + error);
  struct Target {
    // Refers to the path strings above, which outlive the loop.
    const std::string& path;
    bool (*compile)(const tune::Score&, std::vector<uint8_t>&, std::string&);
  };
  // Targets run in order, AdLib first, so when the Roland compile fails the AdLib file has already
  // been written.
  for (const Target& target : {Target{adlib_path, &tune::CompileAdlib}, Target{roland_path, &tune::CompileRoland}}) {
    if (target.path.empty()) continue;
    std::vector<uint8_t> tune;
    if (!target.compile(score, tune, error)) return report.Fail(std::string(score_path).append(": ").append(error));
    if (!report.Write(target.path, tune)) return kFailed;
  }
  return 0;
}

}  // namespace

const Subcommand kTuneCommand = {
    .name = "tune",
    .usage = "tune SCORE [--adlib ATUNE.DAT] [--roland RTUNE.DAT]\n"
             "  a score into the AdLib and the Roland tune",
    .run = &Run,
};

}  // namespace tools
