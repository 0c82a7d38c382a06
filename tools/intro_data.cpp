// intro-data: the data tools of the show in one command, one subcommand for
// each kind of file: pictures, the font, the headline bank and the tunes.
#include <array>

#include "tools/subcommands.h"

int main(int argc, char** argv) {
  const std::array subcommands = {tools::kLbmCommand, tools::kFontCommand, tools::kHeadlinesCommand,
                                  tools::kTuneCommand};
  return tools::RunCommand(subcommands, argc, argv);
}
