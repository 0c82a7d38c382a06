// SIGINT, SIGTERM and SIGHUP as a request to end the show rather than an
// end of the process: blocked and read from a descriptor, so that the show
// leaves through the program's normal exit and every file it writes is
// closed. Nothing reads the descriptor while the show runs, so once a
// signal has come it stays readable: every wait that polls it (the host's,
// a capture's behind a slow reader) wakes at once.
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
