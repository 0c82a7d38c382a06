// The show in a window. The window, SDL and what SDL pulls in (X11,
// Wayland, the sound server's client) live in a module of their own,
// intro-window.so, loaded only for a show in a window, so that a headless
// show and --help never load them.
#pragma once

#include "app/options.h"

namespace intro {

// Loads the window's module and plays the show in it; the exit code. Where
// there is no module, says so in one line and gives 1.
int RunInWindow(const Options& options);

}  // namespace intro
