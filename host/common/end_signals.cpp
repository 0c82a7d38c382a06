/*
 * Turns the ending signals into data on a non-blocking signalfd, with the thread's earlier mask
 * kept from Catch until Release puts it back.
 */
#include "host/common/end_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "host/process/waits.h"

namespace host {
namespace {

sigset_t Ending() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

bool EndSignals::Catch() {
  // A second call would save the already blocked mask over the true one.
  if (fd_ >= 0) return true;
  sigset_t ending = Ending();
  if (pthread_sigmask(SIG_BLOCK, &ending, &saved_mask_) != 0) return false;
  fd_ = signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    return false;
  }
  return true;
}

void EndSignals::Release() {
  if (fd_ < 0) return;
  // What came is taken first: unblocked, it would end the process at once.
  Take();
  close(fd_);
  fd_ = -1;
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

bool EndSignals::Came() const { return Readable(fd_); }

int EndSignals::Take() {
  // The first signal read is remembered, so it can still be asked for after Release.
  if (fd_ < 0) return first_;
  signalfd_siginfo info{};
  // Reads until the descriptor is empty; later signals are consumed but don't replace the first.
  while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (first_ == 0) first_ = static_cast<int>(info.ssi_signo);
  }
  return first_;
}

}  // namespace host
