// A capture that cannot be made, or fails on the way, leaves nothing
// behind: intro says so in one line of its own (never ffmpeg's), its exit
// code says it failed, and neither the capture nor its temporary files are
// left. Run as the program itself on the quick fixture show.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/process/child_process.h"
#include "tests/support/files.h"
#include "tests/support/rerun.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadAll;

// The program and the fixture game: the build's, or copies that the user
// "nobody" may reach (see RanAsUnprivilegedUser).
const std::vector<testing_support::Shelved> kShelved = {{"INTRO_UNDER_TEST", INTRO_PROGRAM},
                                                        {"GAME_UNDER_TEST", ALPHA_GAME}};

const std::vector<std::string> kEndings = {"gif", "mp4", "mkv", "wav", "dro", "mid"};

struct Outcome {
  int code = -1;
  std::string err;
  std::vector<std::string> left;  // what is in the capture's directory and TMPDIR afterwards
};

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

std::vector<std::string> Entries(const std::filesystem::path& dir, const std::string& except = "") {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (name != except) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs intro on the fixture show (or the game of a --game in `args`) with
// `args` (and `prefix` before it, such as prlimit), its standard error on a
// pipe, TMPDIR at `temp`; the outcome with what `dir` and `temp` hold
// afterwards.
Outcome RunIntro(const std::vector<std::string>& args, const std::filesystem::path& dir,
                 const std::filesystem::path& temp, const std::vector<std::string>& prefix = {}) {
  Outcome outcome;
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return outcome;
  setenv("TMPDIR", temp.c_str(), 1);
  host::ChildOptions options;
  options.args = prefix;
  options.args.insert(options.args.end(),
                      {testing_support::ShelvedPath("INTRO_UNDER_TEST", INTRO_PROGRAM).string(), "--headless"});
  if (std::find(args.begin(), args.end(), "--game") == args.end()) {
    options.args.insert(options.args.end(),
                        {"--game", testing_support::ShelvedPath("GAME_UNDER_TEST", ALPHA_GAME).string()});
  }
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.directory = dir.string();
  options.output = host::ChildStream::Null();
  options.error = host::ChildStream::Descriptor(err[1]);
  host::ChildProcess child;
  std::string error;
  bool started = child.Start(options, error);
  unsetenv("TMPDIR");
  close(err[1]);
  outcome.err = started ? ReadAll(err[0]) : error;
  close(err[0]);
  if (started) outcome.code = child.Wait()->code;
  for (const std::string& name : Entries(dir, "tmp")) outcome.left.push_back(name);
  for (const std::string& name : Entries(temp)) outcome.left.push_back("tmp/" + name);
  return outcome;
}

// A name whose directory does not exist fails before the show, with one
// line and exit code 2: the frame log, opened first, saw no frame. A
// capture made before the failing one is removed again.
TEST(CaptureFailures, AMissingDirectoryFailsBeforeTheShow) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir / "tmp");
  for (const std::string& ending : kEndings) {
    std::string path = "no/such/dir/x." + ending;
    Outcome outcome =
        RunIntro({"--frame-log", "log", "--record", "first.gif", "--record", path}, dir.path(), dir / "tmp");
    EXPECT_EQ(outcome.code, 2) << ending << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "intro: cannot create '" + path + "': No such file or directory\n") << ending;
    EXPECT_EQ(outcome.left, std::vector<std::string>{"log"}) << ending;
    EXPECT_EQ(std::filesystem::file_size(dir / "log"), 0u) << ending;
  }
}

// A directory the user may not write to: as above. Permission bits do not
// bind root, so as root the test runs again as "nobody", with copies of the
// program and its game.
TEST(CaptureFailures, AnUnwritableDirectoryFailsBeforeTheShow) {
  if (testing_support::RanAsUnprivilegedUser(kShelved)) return;
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir / "tmp");
  std::filesystem::create_directory(dir / "locked");
  chmod((dir / "locked").c_str(), 0555);
  for (const std::string& ending : kEndings) {
    std::string path = "locked/x." + ending;
    Outcome outcome = RunIntro({"--record", path}, dir.path(), dir / "tmp");
    EXPECT_EQ(outcome.code, 2) << ending << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "intro: cannot create '" + path + "': Permission denied\n") << ending;
    EXPECT_EQ(Entries(dir / "locked"), std::vector<std::string>{}) << ending;
    EXPECT_EQ(outcome.left, std::vector<std::string>{"locked"}) << ending;
  }
}

// Runs intro as RunIntro does, with the capture's directory and TMPDIR on
// a small tmpfs that is full: mounted in a mount namespace of a child of
// this test, where the kernel allows one. Elsewhere (a sandbox that
// refuses mounts) the same full disk comes from a file size limit of 0
// bytes for intro and its children, so that every write fails (EFBIG in
// place of ENOSPC). Either way every write of the run fails.
Outcome RunOnAFullDisk(const std::vector<std::string>& args, const std::filesystem::path& dir, bool& mounted) {
  std::filesystem::path disk = dir / "disk";
  std::filesystem::create_directories(disk);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {};
  pid_t helper = fork();
  if (helper == 0) {
    close(report[0]);
    bool ready = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!ready) _exit(3);
    std::filesystem::create_directory(disk / "tmp");
    {
      std::ofstream filler(disk / "filler", std::ios::binary);
      std::string block(4096, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
    Outcome outcome = RunIntro(args, disk, disk / "tmp");
    std::string text = std::to_string(outcome.code) + "\n" + outcome.err + "\f";
    for (const std::string& name : outcome.left) {
      if (name != "filler") text += name + "\n";
    }
    (void)!write(report[1], text.data(), text.size());
    _exit(0);
  }
  close(report[1]);
  std::string text = ReadAll(report[0]);
  close(report[0]);
  int status = 0;
  waitpid(helper, &status, 0);
  mounted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!mounted) {
    std::filesystem::create_directory(disk / "tmp");
    // The limit's signal is ignored here and so in intro and its children.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    Outcome outcome = RunIntro(args, disk, disk / "tmp", {"prlimit", "--fsize=0"});
    sigaction(SIGXFSZ, &saved, nullptr);
    return outcome;
  }
  Outcome outcome;
  size_t newline = text.find('\n'), form = text.find('\f');
  if (newline == std::string::npos || form == std::string::npos) return outcome;
  outcome.code = std::stoi(text.substr(0, newline));
  outcome.err = text.substr(newline + 1, form - newline - 1);
  for (size_t at = form + 1; at < text.size();) {
    size_t end = text.find('\n', at);
    outcome.left.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return outcome;
}

// The fixture show plays no card: the register stream and the MIDI file are
// said to hold no notes before the show; that line is no failure's.
std::string WithoutNotice(const std::string& err) {
  size_t notice = err.find("' will hold no notes: ");
  return notice == std::string::npos ? err : err.substr(err.find('\n', notice) + 1);
}

TEST(CaptureFailures, AFullDiskLeavesNothingBehind) {
  testing_support::TempDir dir;
  for (const std::string& ending : kEndings) {
    bool mounted = false;
    Outcome outcome = RunOnAFullDisk({"--record", "x." + ending}, dir.path(), mounted);
    outcome.err = WithoutNotice(outcome.err);
    std::string how = ending + (mounted ? " on a full tmpfs" : " under a file size limit of 0");
    EXPECT_EQ(outcome.code, 1) << how << ": " << outcome.err;
    EXPECT_EQ(Lines(outcome.err), 1u) << how << ": " << outcome.err;
    EXPECT_EQ(outcome.err.rfind("intro: ", 0), 0u) << how << ": " << outcome.err;
    EXPECT_EQ(outcome.left, std::vector<std::string>{}) << how;
    std::filesystem::remove_all(dir / "disk");
  }
}

// What a player we did not write says of a file: its exit code and all it
// printed, for a shell command that reads the file.
std::string Reader(const std::string& command, const std::filesystem::path& dir) {
  std::string run = "cd '" + dir.string() + "' && " + command + " > reader.out 2>&1";
  int status = std::system(run.c_str());
  std::string said = testing_support::ReadText(dir / "reader.out");
  std::filesystem::remove(dir / "reader.out");
  return "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + (said.empty() ? "" : ": " + said);
}

const char* kAdplay = "adplay -O disk -d played.wav -f 8000 --16bit --mono -o -q x.dro";
const char* kFluidsynth = "fluidsynth -n -i -q -F played.wav /usr/share/sounds/sf2/TimGM6mb.sf2 x.mid";

// A show that ends before its first frame (a game without its GRAPHICS
// folder) leaves only captures that their readers take: no picture, no film;
// the sound as far as it came, a register stream and a MIDI file without a
// note.
TEST(CaptureFailures, AShowThatEndsBeforeItsFirstFrameLeavesOnlyFilesItsReadersTake) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir / "tmp");
  dir.Write("game/SOUND.CON", std::string_view("\x01\x00", 2));
  std::vector<std::string> args = {"--game", (dir / "game").string()};
  for (const std::string& ending : kEndings) args.insert(args.end(), {"--record", "x." + ending});
  Outcome outcome = RunIntro(args, dir.path(), dir / "tmp");
  EXPECT_EQ(outcome.code, 1) << outcome.err;
  EXPECT_EQ(outcome.left, (std::vector<std::string>{"game", "x.dro", "x.mid", "x.wav"})) << outcome.err;
  EXPECT_EQ(Reader("ffprobe -v error x.wav", dir.path()), "exit 0");
  EXPECT_EQ(Reader(kAdplay, dir.path()).find("unknown"), std::string::npos) << Reader(kAdplay, dir.path());
  EXPECT_EQ(Reader(kFluidsynth, dir.path()), "exit 0");
}

// A capture of one card's own bytes, of a show that plays another card (the
// fixture show plays none): one line each before the show says that it will
// hold no notes and how to hear that card; the files are written all the
// same, and their players take them.
TEST(CaptureNotices, ACardThatSendsNoneIsNamedBeforeTheShow) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir / "tmp");
  Outcome outcome = RunIntro({"--record", "x.mid", "--record", "x.dro", "--record", "x.wav"}, dir.path(), dir / "tmp");
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(outcome.err,
            "intro: 'x.mid' will hold no notes: the show plays without a sound card, and only the Roland sound card "
            "sends MIDI (--sound roland plays it)\n"
            "intro: 'x.dro' will hold no notes: the show plays without a sound card, and only the AdLib sound card "
            "writes an OPL2 (--sound adlib plays it)\n");
  EXPECT_EQ(Reader(kFluidsynth, dir.path()), "exit 0");
  EXPECT_EQ(Reader(kAdplay, dir.path()).find("unknown"), std::string::npos) << Reader(kAdplay, dir.path());

  // The card the run names is the one that counts.
  outcome = RunIntro({"--sound", "adlib", "--record", "x.dro", "--record", "x.mid"}, dir.path(), dir / "tmp");
  EXPECT_EQ(outcome.err.find("'x.dro' will hold no notes"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("intro: 'x.mid' will hold no notes: the show plays the AdLib sound card, and only"),
            std::string::npos)
      << outcome.err;
}

}  // namespace
