// The one module that starts and waits for other programs: what the child
// gets (its streams, descriptors, group, signals) and how it ends (waits
// cut short, SIGTERM then SIGKILL, never outliving its parent).
#include "host/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadAll;

using std::chrono::steady_clock;

host::ChildOptions Args(std::vector<std::string> args) {
  host::ChildOptions options;
  options.args = std::move(args);
  return options;
}

// Runs `script` in sh and gives what it printed and how it ended.
std::string RunShell(const std::string& script, host::ChildOptions options = {}) {
  options.args = {"sh", "-c", script};
  options.output = host::ChildStream::Pipe();
  host::ChildProcess child;
  std::string error;
  EXPECT_TRUE(child.Start(options, error)) << error;
  std::string out = ReadAll(child.output());
  std::optional<host::ChildStatus> status = child.Wait();
  EXPECT_TRUE(status && status->ok());
  return out;
}

// Whether `pid` runs (a zombie that nobody has collected yet does not).
bool Exists(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

TEST(ChildProcess, GetsItsStreamsDescriptorsAndDirectory) {
  testing_support::TempDir dir;
  std::ofstream(dir / "in.txt") << "from a file";
  int extra = open((dir / "in.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(extra, 0);
  host::ChildOptions options;
  options.directory = dir.path().string();
  options.descriptors = {extra};
  options.error = host::ChildStream::File((dir / "err.txt").string());
  // Standard input is /dev/null unless asked otherwise; descriptor 3 is
  // the file handed over; standard error went to its file; the directory
  // is its own.
  EXPECT_EQ(RunShell("cat; cat <&3; echo oops >&2; pwd", options), "from a file" + dir.path().string() + "\n");
  close(extra);
  std::ifstream err(dir / "err.txt");
  std::string said;
  std::getline(err, said);
  EXPECT_EQ(said, "oops");

  // Ours are not inherited unless handed over, even those that stay open
  // across exec.
  int ours = open("/dev/null", O_RDONLY);
  EXPECT_EQ(RunShell("ls /proc/self/fd | wc -l"), "4\n") << "0, 1, 2 and the one ls reads";
  close(ours);
}

TEST(ChildProcess, StartsInItsOwnGroupWithNoSignalBlocked) {
  // Blocked here as a host that takes its signals through a descriptor
  // blocks them; the child must still be able to receive them.
  sigset_t ending, saved;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, &saved);
  std::string out = RunShell("grep SigBlk /proc/self/status; cut -d' ' -f5 /proc/$$/stat; echo $$");
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
  // Its process group is its own, not ours.
  size_t line = out.find('\n');
  std::string rest = out.substr(line + 1);
  long group = std::stol(rest);
  long pid = std::stol(rest.substr(rest.find('\n') + 1));
  EXPECT_EQ(group, pid) << out;
  EXPECT_NE(group, getpgrp());
}

TEST(ChildProcess, SaysWhyItCannotStartAndHowItEnded) {
  host::ChildProcess child;
  std::string error;
  EXPECT_FALSE(child.Start(Args({"intro-test-no-such-program"}), error));
  EXPECT_EQ(error, "cannot start intro-test-no-such-program: no such program");
  EXPECT_FALSE(child.running());

  ASSERT_TRUE(child.Start(Args({"sh", "-c", "exit 3"}), error)) << error;
  std::optional<host::ChildStatus> status = child.Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Describe("sh"), "sh failed with exit code 3");
  ASSERT_TRUE(child.Start(Args({"sh", "-c", "kill -KILL $$"}), error)) << error;
  status = child.Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Describe("sh"), "sh was ended by signal 9 (Killed)");
  EXPECT_TRUE(host::FindProgram("sh").ends_with("/sh"));
  EXPECT_EQ(host::FindProgram("intro-test-no-such-program"), "");
}

// A wait ends when the interrupt descriptor becomes readable, the child
// still running; Terminate then ends it, with SIGKILL where it ignores
// SIGTERM, after the grace.
TEST(ChildProcess, WaitsEndOnTheInterruptAndTerminateEndsAnyChild) {
  int interrupt[2];
  ASSERT_EQ(pipe2(interrupt, O_CLOEXEC), 0);
  host::ChildProcess child;
  std::string error;
  host::ChildOptions deaf = Args({"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"});
  deaf.output = host::ChildStream::Pipe();
  ASSERT_TRUE(child.Start(deaf, error)) << error;
  pid_t pid = child.pid();
  char ready[6] = {};
  ASSERT_EQ(read(child.output(), ready, 5), 5) << "the shell set its trap";
  ASSERT_EQ(write(interrupt[1], "x", 1), 1);
  auto start = steady_clock::now();
  EXPECT_FALSE(child.Wait(interrupt[0]));
  EXPECT_TRUE(child.running());
  host::ChildStatus status = child.Terminate(std::chrono::milliseconds(200));
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(child.running());
  EXPECT_FALSE(Exists(pid));
  close(interrupt[0]);
  close(interrupt[1]);

  // A child that takes SIGTERM ends at once; one left running when its
  // object goes is ended the same way.
  ASSERT_TRUE(child.Start(Args({"sleep", "100"}), error)) << error;
  EXPECT_EQ(child.Terminate().signal, SIGTERM);
  {
    host::ChildProcess left;
    ASSERT_TRUE(left.Start(Args({"sleep", "100"}), error)) << error;
    pid = left.pid();
  }
  EXPECT_FALSE(Exists(pid));
}

// A child dies with the process that started it, even when that process is
// killed and has no chance to end it.
TEST(ChildProcess, DiesWithItsParent) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t parent = fork();
  if (parent == 0) {
    close(report[0]);
    host::ChildProcess child;
    std::string error;
    if (!child.Start(Args({"sleep", "100"}), error)) _exit(1);
    pid_t pid = child.pid();
    (void)!write(report[1], &pid, sizeof pid);
    pause();
    _exit(0);
  }
  close(report[1]);
  pid_t grandchild = -1;
  ASSERT_EQ(read(report[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  close(report[0]);
  ASSERT_TRUE(Exists(grandchild));
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0);
  // The kernel sends SIGKILL on the parent's death; the child is then
  // collected by init, which may take a moment.
  auto deadline = steady_clock::now() + std::chrono::seconds(5);
  while (Exists(grandchild) && steady_clock::now() < deadline) {
    pollfd none{-1, 0, 0};
    poll(&none, 0, 10);
  }
  EXPECT_FALSE(Exists(grandchild));
}

}  // namespace
