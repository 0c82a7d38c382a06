// Writes driver_layout.inc, the nasm spelling of the driver segment's layout
// and of our tune format, so that every assembled program takes the numbers
// from the same C++ constants as the program and the tune tool.
//   nasm_constants OUTPUT.inc
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "drivers/tune_format.h"
#include "intro/sound/driver_layout.h"

namespace {

struct Constant {
  const char* name;
  uint32_t value;
};

constexpr Constant kConstants[] = {
    {"LONG_DIVIDE_JUMP", intro::kLongDivideJump},
    {"LONG_MODULO_JUMP", intro::kLongModuloJump},
    {"LONG_MULTIPLY_JUMP", intro::kLongMultiplyJump},
    {"DRIVER_PLAYING", intro::kDriverPlayingOffset},
    {"PLAYING_VALUE", intro::kDriverPlayingValue},
    {"DRIVER_START", intro::kDriverStartEntry},
    {"DRIVER_TICK", intro::kDriverTickEntry},
    {"DRIVER_STOP", intro::kDriverStopEntry},
    {"DRIVER_STOP_ALTERNATE", intro::kDriverStopAlternateEntry},
    {"DRIVER_RESUME", intro::kDriverResumeEntry},
    {"DRIVER_COMMAND", intro::kDriverCommandEntry},
    {"DRIVER_SERVICE", intro::kDriverServiceEntry},
    {"DRIVER_SERVICE_MASKED", intro::kDriverServiceMaskedEntry},
    {"DRIVER_COMMAND_TABLE", intro::kDriverCommandTableOffset},
    {"DRIVER_COMMANDS", intro::kDriverCommandCount},
    {"INITIALISE_ROUTINE_OFFSET", intro::kInitialiseRoutineOffset},
    {"TICK_ROUTINE_OFFSET", intro::kTickRoutineOffset},
    {"STOP_ROUTINE_OFFSET", intro::kStopRoutineOffset},
    {"ALTERNATE_STOP_ROUTINE_OFFSET", intro::kAlternateStopRoutineOffset},
    {"GENERAL_ROUTINE_OFFSET", intro::kGeneralRoutineOffset},
    {"DRIVER_TUNE_POINTER", intro::kDriverTunePointerOffset},
    {"IMAGE", intro::kDriverImageOffset},
    {"IMAGE_ROOM", intro::kDriverImageRoom},
    {"TUNE", intro::kTuneOffset},
    {"TUNE_ROOM", intro::kTuneRoom},
    {"DRIVER_SEGMENT_BYTES", intro::kDriverSegmentBytes},

    {"TUNE_START_WORD", drivers::kTuneStartWord},
    {"TUNE_LOOP_WORD", drivers::kTuneLoopWord},
    {"TUNE_HEADER_BYTES", drivers::kTuneHeaderBytes},
    {"PATCH_BYTES", drivers::kPatchBytes},
    {"STREAM_END", drivers::kStreamEnd},
    {"STREAM_LONGEST_WAIT", drivers::kStreamLongestWait},
    {"STREAM_CALL", drivers::kStreamCall},
    {"STREAM_RETURN", drivers::kStreamReturn},
    {"EVENT_KIND_MASK", drivers::kEventKindMask},
    {"EVENT_VOICE_MASK", drivers::kEventVoiceMask},
    {"ADLIB_KEY_OFF", drivers::kAdlibKeyOff},
    {"ADLIB_KEY_ON", drivers::kAdlibKeyOn},
    {"ADLIB_LEVEL", drivers::kAdlibLevel},
    {"ADLIB_PATCH", drivers::kAdlibPatch},
    {"ADLIB_RHYTHM", drivers::kAdlibRhythm},
    {"ADLIB_REGISTER", drivers::kAdlibRegister},
    {"ROLAND_RAW", drivers::kRolandRaw},
    {"OPL_WAVEFORM_SELECT", drivers::kOplWaveformSelect},
    {"OPL_WAVEFORM_SELECT_ON", drivers::kOplWaveformSelectOn},
    {"OPL_CHARACTER", drivers::kOplCharacter},
    {"OPL_LEVEL", drivers::kOplLevel},
    {"OPL_ATTACK_DECAY", drivers::kOplAttackDecay},
    {"OPL_SUSTAIN_RELEASE", drivers::kOplSustainRelease},
    {"OPL_FNUMBER", drivers::kOplFNumber},
    {"OPL_KEY_BLOCK", drivers::kOplKeyBlock},
    {"OPL_KEY_ON_BIT", drivers::kOplKeyOnBit},
    {"OPL_RHYTHM", drivers::kOplRhythm},
    {"OPL_RHYTHM_ON", drivers::kOplRhythmOn},
    {"OPL_FEEDBACK", drivers::kOplFeedback},
    {"OPL_WAVEFORM", drivers::kOplWaveform},
    {"OPL_REGISTER_END", drivers::kOplRegisterEnd},
    {"MIDI_NOTE_OFF", drivers::kMidiNoteOff},
    {"MIDI_NOTE_ON", drivers::kMidiNoteOn},
    {"MIDI_CONTROLLER", drivers::kMidiController},
    {"MIDI_PROGRAM", drivers::kMidiProgram},
    {"MIDI_EXCLUSIVE", drivers::kMidiExclusive},
    {"MIDI_EXCLUSIVE_END", drivers::kMidiExclusiveEnd},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nasm_constants OUTPUT.inc\n");
    return 2;
  }
  std::ofstream out(argv[1]);
  out << "; The driver segment's layout and our tune format, written by the build\n"
         "; from intro/sound/driver_layout.h and drivers/tune_format.h. Do not edit.\n";
  for (const Constant& constant : kConstants) {
    char line[80];
    std::snprintf(line, sizeof line, "%-30s equ 0x%04X\n", constant.name, static_cast<unsigned>(constant.value));
    out << line;
  }
  // For images assembled with "org IMAGE": pads up to an offset of the segment.
  out << "\n%macro place 1\n  times (%1) - IMAGE - ($ - $$) db 0\n%endmacro\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "nasm_constants: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
