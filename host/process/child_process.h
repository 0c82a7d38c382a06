// Starts other programs and waits for them: ffmpeg for the film captures,
// the programs under test for the tests. A child is started directly, never
// through a shell, in a process group of its own (so that a terminal's
// Ctrl+C reaches only us, and we decide how it ends), with no signal
// blocked, and it is killed when the thread that started it goes away
// (PR_SET_PDEATHSIG), so that no child outlives the program. Each wait can
// be cut short by a descriptor that becomes readable, such as the host's
// descriptor for the signals that end the show.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/process/waits.h"

namespace host {

// Where one of a child's standard streams goes.
struct ChildStream {
  enum class Kind {
    kInherit,     // ours
    kNull,        // /dev/null
    kPipe,        // a new pipe, whose other end the parent keeps
    kFile,        // `path`, created or truncated (mode 0600)
    kDescriptor,  // `fd`, one of ours
  };
  Kind kind = Kind::kInherit;
  std::string path;
  int fd = -1;

  static ChildStream Inherit() { return {}; }
  static ChildStream Null() { return {Kind::kNull, {}, -1}; }
  static ChildStream Pipe() { return {Kind::kPipe, {}, -1}; }
  static ChildStream File(std::string path) { return {Kind::kFile, std::move(path), -1}; }
  static ChildStream Descriptor(int fd) { return {Kind::kDescriptor, {}, fd}; }
};

struct ChildOptions {
  // args[0] is the program: a path when it holds a slash, else looked up in PATH.
  std::vector<std::string> args;
  // The directory it starts in; empty keeps ours.
  std::string directory;
  ChildStream input = ChildStream::Null();
  ChildStream output = ChildStream::Inherit();
  ChildStream error = ChildStream::Inherit();
  // More of our descriptors, handed over as its descriptors 3, 4, ... in order.
  std::vector<int> descriptors;
};

// How a child ended.
struct ChildStatus {
  int code = -1;   // its exit code, or -1 when a signal ended it
  int signal = 0;  // the signal that ended it, or 0
  bool ok() const { return code == 0; }
  // "ffmpeg failed with exit code 1", "ffmpeg was ended by signal 9 (Killed)"
  std::string Describe(std::string_view program) const;
};

// The time a child has to end after SIGTERM before SIGKILL follows.
constexpr std::chrono::milliseconds kChildGrace{500};

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child still running is ended as Terminate ends it.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the child; false with the reason in `error` (one line), such as
  // a program that does not exist. Start it from a thread that lives as
  // long as the child should: the child dies with that thread.
  bool Start(const ChildOptions& options, std::string& error);

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Our ends of the pipes asked for (-1 otherwise); both close on exec.
  int input() const { return input_; }
  int output() const { return output_; }
  void CloseInput();
  void CloseOutput();

  // Waits for the child to end. Empty when `interrupt_fd` (if not -1)
  // became readable first; the child then goes on running.
  std::optional<ChildStatus> Wait(int interrupt_fd = -1);
  // Waits at most `limit` for the child to end; empty when it has not.
  std::optional<ChildStatus> WaitAtMost(std::chrono::milliseconds limit);
  // Ends the child: SIGTERM, SIGKILL once `grace` has passed, and waits
  // for it. A child that has already ended is only collected.
  ChildStatus Terminate(std::chrono::milliseconds grace = kChildGrace);

 private:
  // Whether the child has ended, without collecting it.
  bool Ended() const;
  ChildStatus Collect();
  void Release();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// The processors this program may run on (as `taskset` or a container's
// share leaves them), not the machine's.
int AvailableProcessors();

// Where Start would find `program`: the path itself when it holds a slash,
// else the first executable file of that name in PATH; empty when none.
std::string FindProgram(const std::string& program);

}  // namespace host
