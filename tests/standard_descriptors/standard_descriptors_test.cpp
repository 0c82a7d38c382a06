#include "shared/standard_descriptors/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using testing_support::ReadText;

// In a child: the descriptors 0 to 2 not in `closed` lead to one file,
// those in `closed` are closed; then the helper runs. The exit code has a
// bit for each descriptor that is not as it should be afterwards, and bit 3
// for a file opened next that got a number below 3.
int CheckInChild(const std::vector<int>& closed, const std::filesystem::path& marker) {
  pid_t child = fork();
  if (child == 0) {
    int kept = open(marker.c_str(), O_RDWR);
    if (kept < 3) _exit(100);
    for (int fd = 0; fd <= 2; ++fd) {
      bool close_it = std::find(closed.begin(), closed.end(), fd) != closed.end();
      if (close_it ? close(fd) != 0 : dup2(kept, fd) != fd) _exit(101);
    }
    if (!standard_descriptors::OpenWhereClosed()) _exit(102);
    struct stat null_device {};
    struct stat kept_file {};
    if (stat("/dev/null", &null_device) != 0 || fstat(kept, &kept_file) != 0) _exit(103);
    int wrong = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat now {};
      int flags = fcntl(fd, F_GETFL);
      bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      bool right = fstat(fd, &now) == 0 && flags >= 0;
      if (right && was_closed) {
        // Reads end at once and writes vanish, and children inherit it.
        right = S_ISCHR(now.st_mode) && now.st_rdev == null_device.st_rdev &&
                (flags & O_ACCMODE) == (fd == 0 ? O_RDONLY : O_WRONLY) && fcntl(fd, F_GETFD) == 0;
      } else if (right) {
        right = now.st_ino == kept_file.st_ino && now.st_dev == kept_file.st_dev;
      }
      if (!right) wrong |= 1 << fd;
    }
    int next = open(marker.c_str(), O_RDONLY);
    if (next < 3) wrong |= 1 << 3;
    _exit(wrong);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(StandardDescriptors, TheClosedOnesLeadToDevNullAndTheOthersStay) {
  testing_support::TempDir dir;
  dir.Write("marker", "marker");
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    std::string name;
    for (int fd : closed) name += std::to_string(fd) + " ";
    EXPECT_EQ(CheckInChild(closed, dir / "marker"), 0) << "closed: " << name;
  }
}

// Runs intro in `dir` with standard output on /dev/null and standard error
// sent to `err`, or closed when `err` is empty; the exit code, -1 after a signal.
int RunIntro(const std::filesystem::path& dir, std::vector<std::string> args, const std::string& err) {
  args.insert(args.begin(), INTRO_PROGRAM);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (err.empty()) {
    posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t child = -1;
  int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// intro with standard error closed: the file it opens first must not become
// descriptor 2, or its messages would land in it. A game without SOUND.CON
// ends on the missing-file path, whose lines come once the frame log and the
// capture are open; each file must come out as with standard error open.
TEST(StandardDescriptors, IntroWithStandardErrorClosedKeepsItsFilesExact) {
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir / "game");
  std::filesystem::copy(std::filesystem::path(ALPHA_GAME) / "GRAPHICS", dir / "game/GRAPHICS");
  auto options = [&](const std::string& log, const std::string& wav) {
    std::vector<std::string> args = {"--headless", "--game", (dir / "game").string()};
    if (!log.empty()) args.insert(args.end(), {"--frame-log", log});
    if (!wav.empty()) args.insert(args.end(), {"--wav", wav});
    return args;
  };
  ASSERT_EQ(RunIntro(dir.path(), options("open.log", "open.wav"), (dir / "err").string()), 1);
  ASSERT_NE(ReadText(dir / "err").find("SOUND.CON"), std::string::npos);
  std::string log = ReadText(dir / "open.log");
  std::string wav = ReadText(dir / "open.wav");
  ASSERT_NE(log.find("fatal SOUND.CON"), std::string::npos);
  ASSERT_EQ(wav.substr(0, 4), "RIFF");

  // Each file alone, so that each is the first one opened.
  EXPECT_EQ(RunIntro(dir.path(), options("closed.log", ""), ""), 1);
  EXPECT_EQ(ReadText(dir / "closed.log"), log);
  EXPECT_EQ(RunIntro(dir.path(), options("", "closed.wav"), ""), 1);
  // Compared whole, without printing kilobytes of samples.
  EXPECT_TRUE(ReadText(dir / "closed.wav") == wav) << "the WAV differs from the one made with standard error open";
}

}  // namespace
