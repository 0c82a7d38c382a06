#include "console/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "shared/cp437/cp437.h"

namespace console {
namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr int kWaitForever = -1;
// The bytes of one key's escape sequence arrive together; a lone Escape key
// is known by the silence after it.
constexpr int kEscapeSequenceGapMs = 100;

// Signals whose default is to end the program and that come from outside,
// not from a fault of the program itself. While the console is in use each
// one restores the terminal first; the real-time signals count as well.
constexpr std::array kStopSignals = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM,   SIGUSR1, SIGUSR2,
    SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR,
};

// The stop signals that would end the program now: those the program ignores
// (nohup's SIGHUP) must stay ignored, and a blocked signal is never ignored.
sigset_t EndingStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  auto add_if_default = [&stops](int s) {
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) {
      sigaddset(&stops, s);
    }
  };
  for (int s : kStopSignals) add_if_default(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) add_if_default(s);
  return stops;
}

// The ANSI colour number of each PC text colour 0..7: the PC counts blue,
// green, red as bits 0, 1, 2, ANSI red, green, blue.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kBright = 8;

bool IsCsiFinal(int byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

TerminalConsole::TerminalConsole(int input, int output) : input_(input), output_(output) {}

TerminalConsole::~TerminalConsole() { Restore(); }

void TerminalConsole::SetTextColour(uint8_t colour) {
  Begin();
  text_ = colour & 0x0F;
  EmitColours();
}

void TerminalConsole::SetBackgroundColour(uint8_t colour) {
  Begin();
  background_ = colour & 0x0F;
  EmitColours();
}

// The terminal blanks the cleared cells in the current background colour.
void TerminalConsole::ClearScreen() {
  Begin();
  Emit("\x1b[2J\x1b[H");
}

void TerminalConsole::GoToXY(int column, int row) {
  Begin();
  Emit("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void TerminalConsole::Print(std::string_view text) {
  Begin();
  std::string out;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      out += c;
    } else {
      cp437::AppendUtf8(out, cp437::ToUnicode(static_cast<uint8_t>(c)));
    }
  }
  Emit(out);
}

std::optional<uint8_t> TerminalConsole::ReadKey() {
  Begin();
  Flush();
  if (input_ended_ || caught_signal_ != 0) return std::nullopt;

  // Non-canonical and without echo only for the wait itself; signals from
  // the keyboard stay on so that Ctrl+C still stops the program.
  bool mode_changed = false;
  if (input_is_terminal_) {
    struct termios key_mode = saved_mode_;
    key_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    mode_changed = tcsetattr(input_, TCSANOW, &key_mode) == 0;
  }

  std::optional<uint8_t> key;
  for (;;) {
    int byte = ReadByte(kWaitForever);
    if (byte < 0) break;
    if (input_is_terminal_ && byte == kEscape) {
      if (SwallowEscapeSequence()) {
        if (input_ended_ || caught_signal_ != 0) break;
        continue;
      }
    }
    key = static_cast<uint8_t>(byte);
    break;
  }

  if (mode_changed) tcsetattr(input_, TCSANOW, &saved_mode_);
  return key;
}

void TerminalConsole::Restore() {
  if (!begun_) return;
  if (coloured_) Emit("\x1b[0m");
  // A wait broken off leaves the cursor behind the prompt; the next text
  // starts on a line of its own.
  if (caught_signal_ != 0 || input_ended_) Emit("\r\n");
  Flush();
  if (signal_fd_ >= 0) close(signal_fd_);
  signal_fd_ = -1;
  begun_ = false;
  coloured_ = false;

  if (caught_signal_ != 0) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(caught_signal_, &fallback, nullptr);
  }
  // Signals that came while the screen was drawn are delivered here, after
  // the terminal is whole again.
  sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
  if (caught_signal_ != 0) raise(caught_signal_);
}

// On first use the stop signals are held back and taken through a
// descriptor, so that the terminal is restored before the program ends.
void TerminalConsole::Begin() {
  if (begun_) return;
  begun_ = true;
  sigset_t stops = EndingStopSignals();
  sigprocmask(SIG_BLOCK, &stops, &saved_mask_);
  signal_fd_ = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  // Without the descriptor the signals keep their usual effect.
  if (signal_fd_ < 0) sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
  input_is_terminal_ = isatty(input_) && tcgetattr(input_, &saved_mode_) == 0;
}

void TerminalConsole::Emit(std::string_view bytes) { pending_.append(bytes); }

// The output is written without blocking and waited for together with the
// stop signals: a terminal whose output is held (Ctrl+S) or a pipe that
// nobody reads never keeps a signal from ending the program. Once a stop
// signal has come nothing is waited for any more; what the output does not
// take at once is dropped.
void TerminalConsole::Flush() {
  int flags = signal_fd_ >= 0 ? fcntl(output_, F_GETFL) : -1;
  bool waits_itself = flags >= 0 && ((flags & O_NONBLOCK) || fcntl(output_, F_SETFL, flags | O_NONBLOCK) == 0);
  bool held_output_released = false;
  size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = write(output_, pending_.data() + done, pending_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waits_itself) {
      if (caught_signal_ == 0) {
        if (AwaitOutput()) continue;
        break;
      }
      if (!held_output_released) {
        held_output_released = true;
        if (ReleaseHeldOutput()) continue;
      }
    }
    break;
  }
  // The descriptor may be shared (the shell's terminal): its mode comes back at once.
  if (waits_itself && !(flags & O_NONBLOCK)) fcntl(output_, F_SETFL, flags);
  pending_.clear();
}

bool TerminalConsole::AwaitOutput() {
  for (;;) {
    std::array<struct pollfd, 2> waits = {{{output_, POLLOUT, 0}, {signal_fd_, POLLIN, 0}}};
    if (poll(waits.data(), waits.size(), kWaitForever) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((waits[1].revents & POLLIN) && TakeSignal()) return false;
    if (waits[0].revents != 0) return true;
  }
}

// On the way out, a terminal whose output was held with Ctrl+S is let go, so
// that it gets its colours back and shows what follows: the line discipline
// starts held output again when IXON is turned off. IXON is then turned back on.
bool TerminalConsole::ReleaseHeldOutput() {
  struct termios mode {};
  if (tcgetattr(output_, &mode) != 0 || !(mode.c_iflag & IXON)) return false;
  struct termios released = mode;
  released.c_iflag &= static_cast<tcflag_t>(~IXON);
  bool done = tcsetattr(output_, TCSANOW, &released) == 0;
  tcsetattr(output_, TCSANOW, &mode);
  return done;
}

bool TerminalConsole::TakeSignal() {
  struct signalfd_siginfo info {};
  if (read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return false;
  caught_signal_ = static_cast<int>(info.ssi_signo);
  return true;
}

void TerminalConsole::EmitColours() {
  coloured_ = true;
  int text = kAnsiColour[text_ & 7] + ((text_ & kBright) ? 90 : 30);
  int background = kAnsiColour[background_ & 7] + ((background_ & kBright) ? 100 : 40);
  Emit("\x1b[0;" + std::to_string(text) + ";" + std::to_string(background) + "m");
}

int TerminalConsole::ReadByte(int timeout_ms) {
  for (;;) {
    std::array<struct pollfd, 2> waits = {{{input_, POLLIN, 0}, {signal_fd_, POLLIN, 0}}};
    int ready = poll(waits.data(), signal_fd_ >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      input_ended_ = true;
      return kNoMoreKeys;
    }
    if (ready == 0) return kTimedOut;

    if (signal_fd_ >= 0 && (waits[1].revents & POLLIN) && TakeSignal()) return kNoMoreKeys;
    if (waits[0].revents == 0) continue;

    uint8_t byte = 0;
    ssize_t n = read(input_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of file, or the terminal has gone away.
    input_ended_ = true;
    return kNoMoreKeys;
  }
}

// After an Escape byte: takes the rest of a key's sequence (CSI "ESC [",
// SS3 "ESC O", or Alt with a key) and says whether there was one. A run of
// Escape bytes (Alt+Escape, a paste, a stuck key) is taken in one loop, so
// that no stream of them can exhaust the stack.
bool TerminalConsole::SwallowEscapeSequence() {
  bool escapes_followed = false;
  int next = ReadByte(kEscapeSequenceGapMs);
  while (next == kEscape) {
    escapes_followed = true;
    next = ReadByte(kEscapeSequenceGapMs);
  }
  if (next == kTimedOut) return escapes_followed;
  if (next == kNoMoreKeys) return true;
  if (next == '[') {
    int byte = ReadByte(kEscapeSequenceGapMs);
    // The Linux console's function keys: ESC [ [ A to ESC [ [ E.
    if (byte == '[') byte = ReadByte(kEscapeSequenceGapMs);
    while (byte >= 0 && !IsCsiFinal(byte)) byte = ReadByte(kEscapeSequenceGapMs);
    return true;
  }
  if (next == 'O') {
    int byte = ReadByte(kEscapeSequenceGapMs);
    while (byte >= '0' && byte <= '?') byte = ReadByte(kEscapeSequenceGapMs);
    return true;
  }
  return true;
}

}  // namespace console
