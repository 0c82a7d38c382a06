// intro-data tune: compiles our readable score into the AdLib and the Roland tune.
#include "tools/common/command.h"
#include "tools/subcommands.h"
#include "tools/tune/score.h"

namespace tools {

namespace {

// Options come from the TuneCompilers table: "--" plus a name, followed by the output path.
// Arguments are checked in full before the score is read, so bad usage touches no file.
int Run(const Report& report, std::span<const std::string> args) {
  // The tunes to write: a compiler of the table and a path, in order.
  struct Target {
    const tune::TuneCompiler* compiler;
    std::string path;
  };
  std::string score_path;
  std::vector<Target> targets;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const tune::TuneCompiler* compiler = nullptr;
    for (const tune::TuneCompiler& known : tune::TuneCompilers()) {
      if (arg == "--" + std::string(known.name)) compiler = &known;
    }
    // An option with no path after it falls through to the tests below and ends as bad usage,
    // because it starts with '-'. A second score path ends there too, since score_path is already
    // set.
    if (compiler != nullptr && i + 1 < args.size()) {
      targets.push_back({compiler, args[++i]});
    } else if (score_path.empty() && !arg.starts_with('-')) {
      score_path = arg;
    } else {
      return kBadUsage;
    }
  }
  if (score_path.empty() || targets.empty()) return kBadUsage;

  std::vector<uint8_t> bytes;
  if (!report.Read(score_path, bytes)) return kFailed;
  tune::Score score;
  std::string error;
  if (!tune::ParseScore(std::string(bytes.begin(), bytes.end()), score, error))
    return report.Fail(score_path + ": " + error);
  // One parsed score serves every target, in command-line order. If a later target fails, the
  // files written before it stay.
  for (const Target& target : targets) {
    std::vector<uint8_t> tune;
    if (!target.compiler->compile(score, tune, error))
      return report.Fail(std::string(score_path).append(": ").append(error));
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
