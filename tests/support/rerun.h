// Runs the current test of this program once more in a child process: with
// more environment, or as the unprivileged user "nobody", for the tests about
// permission bits, which do not bind root (and continuous integration runs as
// root), wherever the build lies.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace testing_support {

struct Rerun {
  int status = -1;  // the exit code, or 128 + the signal that ended it
  std::string output;
};

struct RerunUser {
  uid_t uid;
  gid_t gid;
};

// Runs this program with a filter for the current test alone. `environment`
// ("NAME=value") is set on top of ours; with `user` the child gives up root
// for that user and starts in `directory`. The program is run from its open
// descriptor, so the user needs no access to the path that leads to it.
inline Rerun RerunThisTest(const std::vector<std::string>& environment,
                           std::optional<RerunUser> user = std::nullopt, const std::string& directory = "") {
  Rerun result;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

  std::vector<std::string> variables = environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable = *entry;
    bool overridden = false;
    for (const std::string& ours : environment) {
      overridden |= variable.substr(0, variable.find('=') + 1) == ours.substr(0, ours.find('=') + 1);
    }
    if (!overridden) variables.emplace_back(variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = "test";
  std::vector<char*> argv = {program.data(), filter.data(), nullptr};

  int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  int out[2];
  if (self < 0 || pipe2(out, O_CLOEXEC) != 0) {
    result.output = std::string("cannot start the child: ") + std::strerror(errno);
    return result;
  }
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    if (user) {
      if (setgroups(0, nullptr) != 0 || setresgid(user->gid, user->gid, user->gid) != 0 ||
          setresuid(user->uid, user->uid, user->uid) != 0 || chdir(directory.c_str()) != 0) {
        static const char kMessage[] = "cannot become the unprivileged user\n";
        (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        _exit(126);
      }
    }
    fexecve(self, argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(self);
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (child > 0) result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A file or folder that a test reaches by its path (the program it starts,
// the game that program plays), given to the unprivileged user as a copy:
// the build may lie where that user cannot go, as a clone in root's own
// home (mode 700) does. The rerun finds the copy's path in `variable`.
struct Shelved {
  std::string variable;
  std::filesystem::path path;
};

// The path of `built` for this run: its copy in a rerun as "nobody" (the
// variable that RanAsUnprivilegedUser set), else the path itself.
inline std::filesystem::path ShelvedPath(const char* variable, const std::filesystem::path& built) {
  const char* copy = std::getenv(variable);
  return copy != nullptr && *copy != '\0' ? std::filesystem::path(copy) : built;
}

// Called first in a test about permission bits. As root it runs the test
// again as "nobody", in a temporary directory of that user's own, with a
// copy of each of `shelved` in a directory that user may read (see Shelved)
// and `environment` added; it reports the outcome here and gives true: the
// caller returns. As anyone else it gives false: the caller goes on with
// the test.
inline bool RanAsUnprivilegedUser(const std::vector<Shelved>& shelved = {},
                                  const std::vector<std::string>& environment = {}) {
  if (geteuid() != 0) return false;
  const struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    ADD_FAILURE() << "running as root and there is no user \"nobody\" to run this test as";
    return true;
  }
  TempDir home("unprivileged");
  if (chown(home.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
    ADD_FAILURE() << "cannot give " << home.path() << " to nobody: " << std::strerror(errno);
    return true;
  }
  std::vector<std::string> variables = environment;
  variables.push_back("TMPDIR=" + home.path().string());
  TempDir shelf("shelf");
  std::error_code error;
  std::filesystem::permissions(shelf.path(), std::filesystem::perms(0755), error);
  for (size_t i = 0; i < shelved.size() && !error; ++i) {
    std::filesystem::path copy = shelf.path() / std::to_string(i) / shelved[i].path.filename();
    std::filesystem::create_directories(copy.parent_path(), error);
    if (!error) std::filesystem::copy(shelved[i].path, copy, std::filesystem::copy_options::recursive, error);
    variables.push_back(shelved[i].variable + "=" + copy.string());
  }
  // What the build made for its own user alone becomes readable, and its
  // programs runnable, by anyone.
  for (auto entry = std::filesystem::recursive_directory_iterator(shelf.path(), error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    bool runnable = entry->is_directory() || (entry->status().permissions() & std::filesystem::perms::owner_exec) !=
                                                 std::filesystem::perms::none;
    std::filesystem::permissions(entry->path(), std::filesystem::perms(runnable ? 0755 : 0644), error);
  }
  if (error) {
    ADD_FAILURE() << "cannot copy what the test needs for nobody into " << shelf.path() << ": " << error.message();
    return true;
  }
  Rerun run = RerunThisTest(variables, RerunUser{nobody->pw_uid, nobody->pw_gid}, home.path().string());
  // A filter that matched nothing would pass as well; the test must have run.
  bool ran = run.output.find("[  PASSED  ] 1 test.") != std::string::npos;
  EXPECT_TRUE(run.status == 0 && ran) << "as nobody the test ended with " << run.status << ":\n" << run.output;
  return true;
}

}  // namespace testing_support
