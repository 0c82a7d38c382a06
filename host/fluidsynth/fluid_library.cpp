#include "host/fluidsynth/fluid_library.h"

#include <dlfcn.h>

namespace host {
namespace {

// The library's name with the interface version that our header describes.
constexpr const char* kLibrary = "libfluidsynth.so.3";

}  // namespace

FluidLibrary::~FluidLibrary() {
  if (handle != nullptr) dlclose(handle);
}

std::shared_ptr<const FluidLibrary> OpenFluidLibrary(std::string& error) {
  auto library = std::make_shared<FluidLibrary>();
  // Never unloaded once loaded: its OpenMP worker threads outlive a
  // synthesizer, and code unloaded under them would crash the process.
  library->handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library->handle == nullptr) {
    const char* why = dlerror();
    error = std::string("cannot load FluidSynth (") + (why != nullptr ? why : kLibrary) + ")";
    return nullptr;
  }
#define INTRO_FLUID_LOOKUP(name)                                                      \
  library->name = reinterpret_cast<decltype(&::name)>(dlsym(library->handle, #name)); \
  if (library->name == nullptr) {                                                     \
    error = std::string("FluidSynth's ") + kLibrary + " has no " #name;               \
    return nullptr;                                                                   \
  }
  INTRO_FLUID_FUNCTIONS(INTRO_FLUID_LOOKUP)
#undef INTRO_FLUID_LOOKUP
  return library;
}

}  // namespace host
