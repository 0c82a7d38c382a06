/*
 * Runs the show in a window by way of a separately loaded module: the first candidate path that is
 * a regular file is opened, and its intro_run_live gets the options and supplies the exit code.
 * Otherwise the reason goes to stderr and the result is 1.
 */
#include "intro/window.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "intro/installation.h"
#include "shared/printable/printable.h"

namespace intro {

int RunInWindow(const Options& options) {
  std::string why = "this copy of intro was built without its window";
  for (const std::filesystem::path& module : WindowModuleCandidates()) {
    std::error_code missing;
    if (!std::filesystem::is_regular_file(module, missing)) continue;
    // Kept loaded: SDL's threads may outlive the show.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
      const char* error = dlerror();
      why = "its window cannot be loaded (" + std::string(error != nullptr ? error : module.string()) + ")";
      // A module that is present but does not load ends the search, so later candidates cannot
      // replace this reason.
      break;
    }
    auto run = reinterpret_cast<int (*)(const Options&)>(dlsym(handle, "intro_run_live"));
    if (run == nullptr) {
      why = module.string() + " is no window module of intro";
      break;
    }
    return run(options);
  }
  std::fprintf(stderr, "intro: %s; try: intro --headless --record show.gif\n", printable::Escape(why).c_str());
  return 1;
}

}  // namespace intro
