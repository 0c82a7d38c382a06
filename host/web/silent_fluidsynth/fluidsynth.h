// The page's build has no FluidSynth yet: this stands in for the part of
// its interface that pc/mpu401.cpp calls, with a synthesizer that can never
// be created, so that Roland music is silent on the page. It goes once the
// MPU-401 hands its MIDI to a synth interface that the page implements.
#pragma once

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef void (*fluid_log_function_t)(int level, const char* message, void* data);

enum { FLUID_OK = 0, FLUID_FAILED = -1 };
enum { FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG };

inline fluid_settings_t* new_fluid_settings() { return nullptr; }
inline void delete_fluid_settings(fluid_settings_t*) {}
inline int fluid_settings_dupstr(fluid_settings_t*, const char*, char**) { return FLUID_FAILED; }
inline int fluid_settings_setnum(fluid_settings_t*, const char*, double) { return FLUID_FAILED; }
inline int fluid_settings_setint(fluid_settings_t*, const char*, int) { return FLUID_FAILED; }
inline void fluid_free(void*) {}
inline fluid_log_function_t fluid_set_log_function(int, fluid_log_function_t, void*) { return nullptr; }
inline int fluid_is_soundfont(const char*) { return 0; }
inline fluid_synth_t* new_fluid_synth(fluid_settings_t*) { return nullptr; }
inline void delete_fluid_synth(fluid_synth_t*) {}
inline int fluid_synth_sfload(fluid_synth_t*, const char*, int) { return FLUID_FAILED; }
inline int fluid_synth_write_s16(fluid_synth_t*, int, void*, int, int, void*, int, int) { return FLUID_FAILED; }
inline int fluid_synth_noteoff(fluid_synth_t*, int, int) { return FLUID_FAILED; }
inline int fluid_synth_noteon(fluid_synth_t*, int, int, int) { return FLUID_FAILED; }
inline int fluid_synth_key_pressure(fluid_synth_t*, int, int, int) { return FLUID_FAILED; }
inline int fluid_synth_cc(fluid_synth_t*, int, int, int) { return FLUID_FAILED; }
inline int fluid_synth_program_change(fluid_synth_t*, int, int) { return FLUID_FAILED; }
inline int fluid_synth_channel_pressure(fluid_synth_t*, int, int) { return FLUID_FAILED; }
inline int fluid_synth_pitch_bend(fluid_synth_t*, int, int) { return FLUID_FAILED; }
inline int fluid_synth_sysex(fluid_synth_t*, const char*, int, char*, int*, int*, int) { return FLUID_FAILED; }
