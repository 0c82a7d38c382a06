// The functions of FluidSynth that we call, looked up in its shared library
// when first needed rather than linked: the program then starts without it.
#pragma once

#include <fluidsynth.h>

#include <memory>
#include <string>

namespace host {

// clang-format off
#define INTRO_FLUID_FUNCTIONS(X)                                                                             \
  X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setnum) X(fluid_settings_setint)           \
  X(fluid_settings_dupstr) X(fluid_free) X(new_fluid_synth) X(delete_fluid_synth) X(fluid_synth_sfload)      \
  X(fluid_synth_write_s16) X(fluid_synth_noteon) X(fluid_synth_noteoff) X(fluid_synth_key_pressure)          \
  X(fluid_synth_cc) X(fluid_synth_program_change) X(fluid_synth_channel_pressure) X(fluid_synth_pitch_bend) \
  X(fluid_synth_sysex) X(fluid_set_log_function)
// clang-format on

struct FluidLibrary {
  FluidLibrary() = default;
  ~FluidLibrary();
  FluidLibrary(const FluidLibrary&) = delete;
  FluidLibrary& operator=(const FluidLibrary&) = delete;

  void* handle = nullptr;
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a name, declared here.
#define INTRO_FLUID_MEMBER(name) decltype(&::name) name = nullptr;
  INTRO_FLUID_FUNCTIONS(INTRO_FLUID_MEMBER)
#undef INTRO_FLUID_MEMBER
};

// The library with every function found, or null with the reason in `error`.
std::shared_ptr<const FluidLibrary> OpenFluidLibrary(std::string& error);

}  // namespace host
