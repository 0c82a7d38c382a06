#include <unistd.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "console/terminal_console.h"
#include "shared/standard_descriptors/standard_descriptors.h"
#include "soundcfg/soundcfg.h"

int main(int argc, char** argv) {
  // A closed standard descriptor would hand its number to the next file
  // opened: the console would wait for keys on its own signal descriptor.
  if (!standard_descriptors::OpenWhereClosed()) return soundcfg::kExitNotDone;
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  console::TerminalConsole terminal(STDIN_FILENO, STDOUT_FILENO);
  soundcfg::Output output{&std::cout, isatty(STDERR_FILENO) ? &std::cerr : nullptr, &std::cerr};
  int code = soundcfg::RunSoundcfg(arguments, terminal, ".", output);
  terminal.Restore();
  return code;
}
