#include "host/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace host {
namespace {

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool Executable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A descriptor that becomes readable when the child ends, or -1 where the
// kernel has none (before Linux 5.3, or a sandbox that refuses the call).
int OpenPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// The parent's end and the child's end of one standard stream.
struct Ends {
  int parent = -1;
  int child = -1;
  bool child_owned = false;  // the child's end was made for it and closes after the start
};

bool OpenStream(const ChildStream& stream, bool for_input, Ends& ends, std::string& error) {
  switch (stream.kind) {
    case ChildStream::Kind::kInherit: return true;
    case ChildStream::Kind::kNull:
      ends.child = open("/dev/null", (for_input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      ends.child_owned = true;
      break;
    case ChildStream::Kind::kFile:
      ends.child =
          open(stream.path.c_str(), (for_input ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC) | O_CLOEXEC | O_NOCTTY, 0600);
      ends.child_owned = true;
      break;
    case ChildStream::Kind::kDescriptor: ends.child = stream.fd; return true;
    case ChildStream::Kind::kPipe: {
      int pipe_ends[2];
      if (pipe2(pipe_ends, O_CLOEXEC) != 0) break;
      ends.child = for_input ? pipe_ends[0] : pipe_ends[1];
      ends.parent = for_input ? pipe_ends[1] : pipe_ends[0];
      ends.child_owned = true;
      break;
    }
  }
  if (ends.child >= 0) return true;
  error = std::strerror(errno);
  return false;
}

void CloseChildEnds(std::array<Ends, 3>& streams) {
  for (Ends& ends : streams) {
    if (ends.child_owned) CloseIfOpen(ends.child);
  }
}

// The three standard streams' ends as `options` asks for them, and the pipe
// that reports a failed exec; false with the reason, and nothing left open.
bool OpenStreams(const ChildOptions& options, std::array<Ends, 3>& streams, int (&report)[2], std::string& reason) {
  const std::array<const ChildStream*, 3> wanted = {&options.input, &options.output, &options.error};
  bool opened = true;
  for (size_t i = 0; i < streams.size() && opened; ++i) opened = OpenStream(*wanted[i], i == 0, streams[i], reason);
  if (opened && pipe2(report, O_CLOEXEC) != 0) {
    reason = std::strerror(errno);
    opened = false;
  }
  if (!opened) {
    CloseChildEnds(streams);
    for (Ends& ends : streams) CloseIfOpen(ends.parent);
  }
  return opened;
}

// What the child's side of a start needs, all made before the fork.
struct Launch {
  std::string path;
  std::vector<std::string> args;
  std::vector<char*> argv;
  // (source, target) pairs: the three standard streams, then the extras.
  std::vector<std::pair<int, int>> moves;
  int above_targets = 3;
  const char* directory = nullptr;
  pid_t parent = 0;
  // The write end of the pipe that reports a failed exec.
  int report = -1;
};

// Everything the child needs, made before the fork: between fork and exec
// it may only make system calls, since another thread may hold a lock of
// the allocator.
void PrepareLaunch(const ChildOptions& options, const std::string& name, const std::array<Ends, 3>& streams, int report,
                   Launch& launch) {
  launch.args = options.args;
  launch.args[0] = name;
  for (std::string& arg : launch.args) launch.argv.push_back(arg.data());
  launch.argv.push_back(nullptr);
  for (int i = 0; i < 3; ++i) {
    if (streams[static_cast<size_t>(i)].child >= 0) launch.moves.emplace_back(streams[static_cast<size_t>(i)].child, i);
  }
  for (size_t i = 0; i < options.descriptors.size(); ++i)
    launch.moves.emplace_back(options.descriptors[i], 3 + static_cast<int>(i));
  launch.above_targets = 3 + static_cast<int>(options.descriptors.size());
  launch.directory = options.directory.empty() ? nullptr : options.directory.c_str();
  launch.parent = getpid();
  launch.report = report;
}

// The child's side, from the fork to the exec; it makes system calls only.
// Where the exec fails, the reason goes through the reporting pipe.
[[noreturn]] void RunChild(Launch& launch) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have gone between the fork and the line above.
  if (getppid() != launch.parent) _exit(127);
  // A host that takes its signals through a descriptor blocks them; the
  // child starts with none blocked and the ending signals at their defaults.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &fallback, nullptr);
  int failure = 0;
  if (launch.directory && chdir(launch.directory) != 0) failure = errno;
  // The pipe that reports a failed exec, and each source, move above
  // every target first, so that placing one never overwrites another.
  const int above_targets = launch.above_targets;
  int reporter = fcntl(launch.report, F_DUPFD_CLOEXEC, above_targets);
  if (reporter < 0) _exit(127);
  for (auto& [source, target] : launch.moves) {
    if (failure) break;
    source = fcntl(source, F_DUPFD_CLOEXEC, above_targets);
    if (source < 0) failure = errno;
  }
  for (auto& [source, target] : launch.moves) {
    if (failure) break;
    if (dup2(source, target) < 0) failure = errno;
  }
  // Nothing else of ours reaches the child, not even what stays open
  // across exec (where the kernel can close a range; else exec closes
  // what is marked to close), but the reporting pipe.
  if (!failure) {
    if (reporter > above_targets) syscall(SYS_close_range, above_targets, reporter - 1, 0);
    syscall(SYS_close_range, reporter + 1, ~0U, 0);
  }
  if (!failure) {
    execve(launch.path.c_str(), launch.argv.data(), environ);
    failure = errno;
  }
  (void)!write(reporter, &failure, sizeof failure);
  _exit(127);
}

}  // namespace

std::string ChildStatus::Describe(std::string_view program) const {
  std::string name(program);
  if (code >= 0) return name + " failed with exit code " + std::to_string(code);
  return name + " was ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return Executable(program) ? program : std::string();
  const char* path = getenv("PATH");
  std::string directories = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; start <= directories.size();) {
    size_t end = std::min(directories.find(':', start), directories.size());
    std::string directory = directories.substr(start, end - start);
    std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
    if (Executable(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Terminate();
  Release();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) Terminate();
    Release();
    std::swap(pid_, other.pid_);
    std::swap(pidfd_, other.pidfd_);
    std::swap(input_, other.input_);
    std::swap(output_, other.output_);
  }
  return *this;
}

void ChildProcess::Release() {
  CloseIfOpen(pidfd_);
  CloseIfOpen(input_);
  CloseIfOpen(output_);
}

void ChildProcess::CloseInput() { CloseIfOpen(input_); }
void ChildProcess::CloseOutput() { CloseIfOpen(output_); }

bool ChildProcess::Start(const ChildOptions& options, std::string& error) {
  if (pid_ > 0) Terminate();
  Release();
  std::string name = options.args.empty() ? std::string() : options.args[0];
  Launch launch;
  launch.path = FindProgram(name);
  if (launch.path.empty()) {
    error = "cannot start " + name + ": no such program";
    return false;
  }
  std::array<Ends, 3> streams;
  int report[2] = {-1, -1};
  std::string reason;
  if (!OpenStreams(options, streams, report, reason)) {
    error = "cannot start " + name + ": " + reason;
    return false;
  }
  PrepareLaunch(options, name, streams, report[1], launch);
  pid_t pid = fork();
  if (pid == 0) RunChild(launch);
  int fork_error = errno;
  close(report[1]);
  CloseChildEnds(streams);
  if (pid < 0) {
    close(report[0]);
    for (Ends& ends : streams) CloseIfOpen(ends.parent);
    error = "cannot start " + name + ": " + std::strerror(fork_error);
    return false;
  }
  // Set here too, so that the group exists whichever side runs first.
  setpgid(pid, pid);
  int failure = 0;
  ssize_t got;
  while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  pid_ = pid;
  input_ = streams[0].parent;
  output_ = streams[1].parent;
  CloseIfOpen(streams[2].parent);
  if (got > 0) {
    Collect();
    Release();
    error = "cannot start " + name + ": " + std::strerror(failure);
    return false;
  }
  pidfd_ = OpenPidfd(pid);
  return true;
}

bool ChildProcess::Ended() const {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

ChildStatus ChildProcess::Collect() {
  ChildStatus status;
  if (pid_ <= 0) return status;
  int raw = 0;
  pid_t got;
  while ((got = waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  CloseIfOpen(pidfd_);
  if (got < 0) return status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

std::optional<ChildStatus> ChildProcess::Wait(int interrupt_fd) {
  if (pid_ <= 0) return ChildStatus{};
  if (interrupt_fd >= 0) {
    if (pidfd_ >= 0) {
      if (!WaitReady(pidfd_, POLLIN, interrupt_fd)) return std::nullopt;
    } else {
      // Without a process descriptor the child's end cannot be waited for
      // next to another descriptor; it is looked at between short waits.
      while (!Ended()) {
        pollfd ready{interrupt_fd, POLLIN, 0};
        if (poll(&ready, 1, 20) > 0) return std::nullopt;
      }
    }
  }
  return Collect();
}

std::optional<ChildStatus> ChildProcess::WaitAtMost(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return ChildStatus{};
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Ended()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidfd_ >= 0) {
      pollfd ready{pidfd_, POLLIN, 0};
      poll(&ready, 1, static_cast<int>(left.count()));
    } else {
      // Without a process descriptor, short waits between looks.
      usleep(10 * 1000);
    }
  }
  return Collect();
}

ChildStatus ChildProcess::Terminate(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return ChildStatus{};
  kill(pid_, SIGTERM);
  if (std::optional<ChildStatus> status = WaitAtMost(grace)) return *status;
  kill(pid_, SIGKILL);
  return Collect();
}

}  // namespace host
