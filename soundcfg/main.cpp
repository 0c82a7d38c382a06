#include <unistd.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "console/terminal_console.h"
#include "soundcfg/soundcfg.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  console::TerminalConsole terminal(STDIN_FILENO, STDOUT_FILENO);
  soundcfg::Output output{&std::cout, isatty(STDERR_FILENO) ? &std::cerr : nullptr};
  int code = soundcfg::RunSoundcfg(arguments, terminal, ".", output);
  terminal.Restore();
  return code;
}
