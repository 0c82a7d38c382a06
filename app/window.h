// The show in a window. The window, SDL and what SDL pulls in (X11,
// Wayland, the sound server's client) live in a module of their own,
// intro-window.so, loaded only for a show in a window, so that a headless
// show and --help never load them.
#pragma once

#include "app/options.h"

namespace intro {

// What the window's module exports under the C name "intro_window_module":
// the ID of the build it was made by, which intro compares with its own
// before it uses anything of the module, and its entry. A module of another
// build may see Options, the session and every function of intro it calls
// otherwise; it is not run.
struct WindowModule {
  const char* build_id;
  int (*run)(const Options& options);
};

// Loads the window's module and plays the show in it; the exit code. Where
// there is no module, or one of another build, says so in one line and gives 1.
int RunInWindow(const Options& options);

}  // namespace intro
