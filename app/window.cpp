/*
 * Finds a shared module at run time, checks it and passes the options to its entry function. The
 * checks run from path to file to load to symbol to build ID, and the first that fails leaves a
 * reason, printed as one line with exit code 1.
 */
#include "app/window.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "app/installation.h"
#include "shared/printable/printable.h"

namespace intro {
namespace {

// Loads the module and finds its entry; null with the reason in `why`.
const WindowModule* LoadWindowModule(std::string& why) {
  std::optional<std::filesystem::path> module = WindowModulePath();
  if (!module) {
    why = "this copy of intro was built without its window";
    return nullptr;
  }
  std::error_code missing;
  // With the error code given, a failed lookup returns false instead of throwing, so an unreadable
  // path also counts as missing.
  if (!std::filesystem::is_regular_file(*module, missing)) {
    why = "its window's module " + module->string() + " is missing";
    return nullptr;
  }
  // Kept loaded: SDL's threads may outlive the show.
  void* handle = dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* error = dlerror();
    why = "its window cannot be loaded (" + std::string(error != nullptr ? error : module->string()) + ")";
    return nullptr;
  }
  const auto* entry = static_cast<const WindowModule*>(dlsym(handle, "intro_window_module"));
  // The null test on build_id must come first, since strcmp below reads through it.
  if (entry == nullptr || entry->build_id == nullptr) {
    why = module->string() + " is no window module of intro";
    return nullptr;
  }
  if (std::strcmp(entry->build_id, INTRO_BUILD_ID) != 0 || entry->run == nullptr) {
    why = module->string() + " belongs to another build of intro";
    return nullptr;
  }
  // Points into the module's own data, valid because the module is never unloaded.
  return entry;
}

}  // namespace

int RunInWindow(const Options& options) {
  std::string why;
  const WindowModule* module = LoadWindowModule(why);
  if (module == nullptr) {
    std::fprintf(stderr, "intro: %s; try: intro --headless --record show.gif\n", printable::Escape(why).c_str());
    return 1;
  }
  return module->run(options);
}

}  // namespace intro
