// SIGINT, SIGTERM and SIGHUP as a request to end the show rather than an
// end of the process: blocked and read from a descriptor, so that the show
// leaves through the program's normal exit and every file it writes is
// closed. A signal stays on the descriptor until the host acts on it, so
// every wait that polls it meanwhile (a capture's behind a slow reader)
// wakes at once; once taken, the descriptor wakes them only for another.
#pragma once

#include <signal.h>

namespace host {

class EndSignals {
 public:
  EndSignals() = default;
  ~EndSignals() { Release(); }
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // Blocks the signals in the calling thread and opens the descriptor.
  // Threads started later inherit the mask, so call it before any starts;
  // child processes must be given back the mask they would have had.
  bool Catch();
  // Takes what came and gives the signals back as they were.
  void Release();

  // -1 until caught.
  int fd() const { return fd_; }
  // Whether one has come; leaves it on the descriptor.
  bool Came() const;
  // The first signal that came, once the show is over, or 0.
  int Take();

 private:
  int fd_ = -1;
  int first_ = 0;
  sigset_t saved_mask_{};
};

}  // namespace host
