// tune: compiles our readable score into the AdLib and the Roland tune.
//   tune SCORE --adlib ATUNE6.DAT --roland RTUNE6.DAT
#include <cstdio>
#include <string>

#include "tools/common/file_bytes.h"
#include "tools/tune/score.h"

// Exits with 2 for bad usage and with 1 when reading, parsing, compiling or writing fails, so a
// build step stops on either.
int main(int argc, char** argv) {
  std::string score_path, adlib_path, roland_path;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The value must exist before it is taken; a trailing "--adlib" drops to the last branch
    // instead.
    if (arg == "--adlib" && i + 1 < argc) {
      adlib_path = argv[++i];
    } else if (arg == "--roland" && i + 1 < argc) {
      roland_path = argv[++i];
    } else if (score_path.empty() && arg[0] != '-') {
      score_path = arg;
    } else {
      // Clearing the path sends a bad argument to the usage check below, even when a score was
      // already named.
      score_path.clear();
      break;
    }
  }
  if (score_path.empty() || (adlib_path.empty() && roland_path.empty())) {
    std::fprintf(stderr, "usage: tune SCORE [--adlib ATUNE.DAT] [--roland RTUNE.DAT]\n");
    return 2;
  }
  std::string text;
  if (!tools::ReadFileBytes(score_path, text)) {
    std::fprintf(stderr, "tune: cannot read '%s'\n", score_path.c_str());
    return 1;
  }
  tune::Score score;
  std::string error;
  if (!tune::ParseScore(text, score, error)) {
    std::fprintf(stderr, "tune: %s: %s\n", score_path.c_str(), error.c_str());
    return 1;
  }
  struct Target {
    const std::string& path;
    bool (*compile)(const tune::Score&, std::vector<uint8_t>&, std::string&);
  };
  // One parsed score serves both compilers. A target without a path is skipped, and an AdLib file
  // already written stays if the Roland step then fails.
  for (const Target& target : {Target{adlib_path, &tune::CompileAdlib}, Target{roland_path, &tune::CompileRoland}}) {
    if (target.path.empty()) continue;
    std::vector<uint8_t> bytes;
    if (!target.compile(score, bytes, error)) {
      std::fprintf(stderr, "tune: %s: %s\n", score_path.c_str(), error.c_str());
      return 1;
    }
    if (!tools::WriteFileBytes(target.path, bytes)) {
      std::fprintf(stderr, "tune: cannot write '%s'\n", target.path.c_str());
      return 1;
    }
  }
  return 0;
}
