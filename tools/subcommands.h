// The subcommands of intro-data, one in each tool's folder.
#pragma once

#include "tools/common/command.h"

namespace tools {

extern const Subcommand kLbmCommand;
extern const Subcommand kFontCommand;
extern const Subcommand kHeadlinesCommand;
extern const Subcommand kTuneCommand;

}  // namespace tools
