// Runs a program as a test's child, through the program's own module for
// child processes: no shell between, in a directory of its own when asked,
// its standard output and error sent to files when asked for.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/process/child_process.h"

namespace testing_support {

// The program's exit code, or -1 when it could not start or died of a signal.
// An empty `dir` keeps the test's own; `err_fd`, when given, becomes its
// standard error.
inline int Spawn(const std::filesystem::path& dir, std::vector<std::string> args, const std::string& out_path = "",
                 const std::string& err_path = "", int err_fd = -1) {
  host::ChildOptions options;
  options.args = std::move(args);
  options.directory = dir.string();
  options.input = host::ChildStream::Inherit();
  if (!out_path.empty()) options.output = host::ChildStream::File(out_path);
  if (!err_path.empty()) options.error = host::ChildStream::File(err_path);
  if (err_fd >= 0) options.error = host::ChildStream::Descriptor(err_fd);
  host::ChildProcess child;
  std::string error;
  if (!child.Start(options, error)) return -1;
  std::optional<host::ChildStatus> status = child.Wait();
  return status ? status->code : -1;
}

// Starts a program (looked up in PATH) with its standard output on a pipe;
// the read end, or -1 when it could not start. `child` is the one to wait
// for; the pipe is read to its end before.
inline int SpawnReading(std::vector<std::string> args, host::ChildProcess& child) {
  host::ChildOptions options;
  options.args = std::move(args);
  options.input = host::ChildStream::Inherit();
  options.output = host::ChildStream::Pipe();
  std::string error;
  if (!child.Start(options, error)) return -1;
  return child.output();
}

}  // namespace testing_support
