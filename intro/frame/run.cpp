/*
 * Turns the pc::Terminated thrown out of the entry routine into a return code.
 */
#include "intro/frame/run.h"

#include "intro/frame/program.h"

namespace intro {

int RunProgram(Program& program) {
  try {
    EntryRoutine(program);
  } catch (const pc::Terminated& end) {
    return end.code();
  }
}

}  // namespace intro
