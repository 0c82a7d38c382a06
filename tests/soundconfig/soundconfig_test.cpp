/*
 * Checks how the sound setting is turned into two bytes and back, and how it is stored as
 * SOUND.CON in a directory. The format tests work on bytes alone; the write tests call WriteFile
 * on fresh temporary directories, then compare bytes, mode and the full list of names, so a
 * forgotten temporary also fails them. Forked children play other writers, killed or still
 * running, because the cleanup depends on real process ids and real file locks. The last test puts
 * a FIFO in the file's place.
 */
#include "shared/soundconfig/soundconfig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "tests/soundconfig/test_files.h"

namespace {

using testfiles::ReadBytes;
using testfiles::TempDir;
using Bytes = std::vector<uint8_t>;

TEST(SoundConfigFormat, EncodesLowByteFirst) {
  EXPECT_EQ(soundconfig::Encode(soundconfig::kNoSound), (std::array<uint8_t, 2>{0, 0}));
  EXPECT_EQ(soundconfig::Encode(soundconfig::kAdLib), (std::array<uint8_t, 2>{1, 0}));
  EXPECT_EQ(soundconfig::Encode(soundconfig::kRoland), (std::array<uint8_t, 2>{2, 0}));
  EXPECT_EQ(soundconfig::Encode(soundconfig::kPcSpeaker), (std::array<uint8_t, 2>{3, 0}));
  // A value with no device name still encodes, and it is the case here that fills the high byte:
  // 0x1234 gives 0x34, then 0x12.
  EXPECT_EQ(soundconfig::Encode(0x1234), (std::array<uint8_t, 2>{0x34, 0x12}));
}

// The result starts from zero and each byte present replaces its own half, so short input is valid
// and 0xFF alone gives 0x00FF, without sign extension.
TEST(SoundConfigFormat, DecodesOverZero) {
  struct Case {
    Bytes bytes;
    uint16_t device;
  };
  const std::vector<Case> cases = {
      {{}, 0},                      // empty file: no sound
      {{2}, 2},                     // one byte replaces only the low byte
      {{0xFF}, 0x00FF},             //
      {{1, 0}, 1},                  //
      {{0, 1}, 0x0100},             // high byte second
      {{0x34, 0x12, 0xFF, 7}, 0x1234},  // bytes past the second are ignored
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soundconfig::Decode(c.bytes), c.device) << "size " << c.bytes.size();
  }
}

// Sets the umask for one test and gives the old one back.
class UmaskScope {
 public:
  // The umask belongs to the whole process, so a test that left it changed would alter the modes
  // of files made by later tests.
  explicit UmaskScope(mode_t mask) : old_(umask(mask)) {}
  ~UmaskScope() { umask(old_); }

 private:
  mode_t old_;
};

TEST(SoundConfigWrite, NewFileHoldsTwoBytesWithTheUsersPermissions) {
  // The expected modes are 0644, 0666 and 0600 in turn.
  for (mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    TempDir dir;
    // Declared after the directory, so that the directory is made under the old umask and the old
    // umask is back before the directory is removed.
    UmaskScope scope(mask);
    ASSERT_TRUE(soundconfig::WriteFile(dir.path(), soundconfig::kRoland));
    EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{2, 0}));
    EXPECT_EQ(testfiles::ModeOf(dir / "SOUND.CON"), 0666 & ~mask) << "umask " << mask;
    EXPECT_EQ(testfiles::Names(dir.path()), std::vector<std::string>{"SOUND.CON"});
  }
}

TEST(SoundConfigWrite, ReplacesALongerFileAndKeepsItsMode) {
  TempDir dir;
  testfiles::WriteBytes(dir / "SOUND.CON", {9, 9, 9, 9, 9});
  // chmod ignores the umask, so the mode is exactly 0640; under the common umask 022 a newly made
  // file would get 0644 instead, and the difference would show.
  chmod((dir / "SOUND.CON").c_str(), 0640);
  ASSERT_TRUE(soundconfig::WriteFile(dir.path(), soundconfig::kAdLib));
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{1, 0}));
  EXPECT_EQ(testfiles::ModeOf(dir / "SOUND.CON"), 0640u);
  EXPECT_EQ(testfiles::Names(dir.path()), std::vector<std::string>{"SOUND.CON"});
}

// Someone else's file under the name of ours is neither followed nor overwritten.
TEST(SoundConfigWrite, StepsAroundAFileUnderTheTemporaryName) {
  TempDir dir;
  // The process id is that of this running test, so the file does not count as the leftover of a
  // dead writer and has to survive.
  std::string stale = ".SOUND.CON." + std::to_string(getpid()) + ".0";
  testfiles::WriteBytes(dir / stale, {7});
  ASSERT_TRUE(soundconfig::WriteFile(dir.path(), soundconfig::kPcSpeaker));
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{3, 0}));
  EXPECT_EQ(ReadBytes(dir / stale), (Bytes{7}));
  EXPECT_EQ(testfiles::Names(dir.path()).size(), 2u);
}

TEST(SoundConfigWrite, FailsWithoutLeavingAnythingWhereNoFileCanBeMade) {
  TempDir dir;
  std::filesystem::path gone = dir / "gone";
  std::filesystem::create_directory(gone);
  std::filesystem::remove(gone);
  // The parent directory exists but the target does not; the write must fail rather than create
  // it.
  EXPECT_FALSE(soundconfig::WriteFile(gone, soundconfig::kRoland));
  EXPECT_TRUE(testfiles::Names(dir.path()).empty());

  // A directory in the file's place stays as it is.
  std::filesystem::create_directory(dir / "SOUND.CON");
  EXPECT_FALSE(soundconfig::WriteFile(dir.path(), soundconfig::kRoland));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "SOUND.CON"));
  EXPECT_EQ(testfiles::Names(dir.path()), std::vector<std::string>{"SOUND.CON"});
}

TEST(SoundConfigWrite, LeavesAWriteProtectedFileAndDirectoryAlone) {
  if (testing_support::RanAsUnprivilegedUser()) return;
  TempDir dir;
  testfiles::WriteBytes(dir / "SOUND.CON", {1, 0});
  // The directory stays writable here, so a rename over the file would be permitted; the file's
  // own mode has to stop the write. Root is not bound by these mode bits.
  chmod((dir / "SOUND.CON").c_str(), 0444);
  EXPECT_FALSE(soundconfig::WriteFile(dir.path(), soundconfig::kRoland));
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{1, 0}));

  TempDir locked;
  chmod(locked.path().c_str(), 0555);
  EXPECT_FALSE(soundconfig::WriteFile(locked.path(), soundconfig::kRoland));
  EXPECT_TRUE(testfiles::Names(locked.path()).empty());
}

// Process id 321 with attempt 7 gives ".SOUND.CON.321.7".
std::string TemporaryOf(pid_t pid, int attempt = 0) {
  return ".SOUND.CON." + std::to_string(pid) + "." + std::to_string(attempt);
}

// In a child process: creates and locks the temporary of that process, as a
// writer does, and writes one byte of it.
void BeginWriting(const std::filesystem::path& dir) {
  int fd = open((dir / TemporaryOf(getpid())).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  // The descriptor stays open on purpose, since closing it would release the lock. _exit ends the
  // child without running the exit handlers or flushing the buffers copied from the test process.
  if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(fd, "\2", 1) != 1) _exit(1);
}

// A writer killed in the middle of its write; gives its process id, which
// now names no process.
pid_t KilledWriter(const std::filesystem::path& dir) {
  pid_t child = fork();
  if (child == 0) {
    BeginWriting(dir);
    // SIGKILL cannot be caught, so no cleanup runs: the kernel drops the lock, and the one-byte
    // file stays.
    kill(getpid(), SIGKILL);
    _exit(1);
  }
  int status = 0;
  // Reaping matters: until then the dead child is a zombie whose process id still exists, and its
  // file could pass for that of a live writer.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  return child;
}

// A writer still at work until the object goes.
class LiveWriter {
 public:
  explicit LiveWriter(const std::filesystem::path& dir) {
    // The child reports on `ready` once both its files exist; it then waits on `go_`, where the
    // parent never writes and only closes its end.
    int ready[2];
    if (pipe(ready) != 0 || pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // With its own copy of the write end open, the child would never see the end of the pipe and
      // would wait forever.
      close(go_[1]);
      BeginWriting(dir);
      // One more, created but not locked yet.
      int fd = open((dir / TemporaryOf(getpid(), 1)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd < 0) _exit(1);
      char byte = 0;
      // The read returns 0 when the parent closes its end, which counts as success.
      if (write(ready[1], &byte, 1) != 1 || read(go_[0], &byte, 1) < 0) _exit(1);
      _exit(0);
    }
    // Without this, a child that failed early would leave the read below blocked instead of
    // returning 0.
    close(ready[1]);
    close(go_[0]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
  }
  ~LiveWriter() {
    // Must come before waitpid, because the child exits only once this end is closed.
    close(go_[1]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// Only a regular file under the name of a writer that is gone, and that
// nobody holds locked, is an earlier run's leftover.
TEST(SoundConfigWrite, RemovesTheTemporariesOfKilledWritersOnly) {
  TempDir dir;
  TempDir outside;
  testfiles::WriteBytes(outside / "precious", {5});

  pid_t killed = KilledWriter(dir.path());
  pid_t also_killed = KilledWriter(dir.path());
  ASSERT_EQ(testfiles::Names(dir.path()).size(), 2u);
  LiveWriter live(dir.path());
  // Made in the other directory, so that this call yields a dead process id without adding its own
  // temporary to the directory under test.
  pid_t gone = KilledWriter(outside.path());

  struct Kept {
    std::string name;
    std::string why;
  };
  std::vector<Kept> kept = {
      {TemporaryOf(live.pid()), "its writer is still at work"},
      {TemporaryOf(live.pid(), 1), "its writer is alive, though it holds no lock yet"},
      {TemporaryOf(getpid(), 7), "this process is alive"},
      {TemporaryOf(gone, 1), "someone holds it locked"},
      {TemporaryOf(gone, 2), "a directory"},
      {TemporaryOf(gone, 3), "a link"},
      {".SOUND.CON." + std::to_string(gone), "no attempt number"},
      {".SOUND.CON.x" + std::to_string(gone) + ".0", "no process id"},
      {".SOUND.CON.-" + std::to_string(gone) + ".0", "no process id"},
      {".SOUND.CON.0.0", "no process"},
      {"SOUND.CON." + std::to_string(gone) + ".0", "another name"},
  };
  // Entries 0 and 1 were already created by the live writer; the indices here follow the order of
  // the list above.
  testfiles::WriteBytes(dir / kept[2].name, {1});
  testfiles::WriteBytes(dir / kept[3].name, {1});
  int holder = open((dir / kept[3].name).c_str(), O_RDONLY);
  // flock locks belong to the open file, not the process, so this one also conflicts with a
  // separate open made by WriteFile in this same process.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  std::filesystem::create_directory(dir / kept[4].name);
  std::filesystem::create_symlink(outside / "precious", dir / kept[5].name);
  for (size_t k = 6; k < kept.size(); ++k) testfiles::WriteBytes(dir / kept[k].name, {1});

  ASSERT_TRUE(soundconfig::WriteFile(dir.path(), soundconfig::kAdLib));
  close(holder);
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{1, 0}));
  EXPECT_FALSE(std::filesystem::exists(dir / TemporaryOf(killed)));
  EXPECT_FALSE(std::filesystem::exists(dir / TemporaryOf(also_killed)));
  for (const Kept& k : kept) {
    // symlink_status looks at the link itself, so the link entry is checked and not its target.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / k.name))) << k.name << ": " << k.why;
  }
  // The eleven kept names plus SOUND.CON make twelve; a temporary left by this write would be one
  // more.
  EXPECT_EQ(testfiles::Names(dir.path()).size(), kept.size() + 1);
  EXPECT_EQ(ReadBytes(outside / "precious"), (Bytes{5}));
}

// A FIFO as SOUND.CON, or behind a link, with or without a reader: nothing
// blocks, the FIFO stays, and it does not count as an existing file.
TEST(SoundConfigWrite, AFifoNeverBlocksAndIsLeftAlone) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
  for (const char* place : {"fifo", "link"}) {
    SCOPED_TRACE(place);
    TempDir game;
    if (std::string(place) == "fifo") {
      ASSERT_EQ(mkfifo((game / "SOUND.CON").c_str(), 0666), 0);
    } else {
      std::filesystem::create_symlink(dir / "fifo", game / "SOUND.CON");
    }
    for (bool reader : {false, true}) {
      // O_NONBLOCK lets this open return although nobody writes. With a reader present, opening
      // the FIFO for writing succeeds at once, so a failed open cannot be what reveals it in that
      // round.
      int reading = reader ? open((game / "SOUND.CON").c_str(), O_RDONLY | O_NONBLOCK) : -1;
      EXPECT_FALSE(soundconfig::WriteFile(game.path(), soundconfig::kRoland)) << "reader " << reader;
      EXPECT_EQ(soundconfig::OpenAndCloseExisting(game.path()), std::nullopt) << "reader " << reader;
      if (reading >= 0) close(reading);
    }
    EXPECT_TRUE(std::filesystem::is_fifo(game / "SOUND.CON"));
    EXPECT_EQ(testfiles::Names(game.path()), std::vector<std::string>{"SOUND.CON"});
  }
}

}  // namespace
