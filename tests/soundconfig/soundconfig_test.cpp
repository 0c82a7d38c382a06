#include "shared/soundconfig/soundconfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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
  EXPECT_EQ(soundconfig::Encode(0x1234), (std::array<uint8_t, 2>{0x34, 0x12}));
}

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
  explicit UmaskScope(mode_t mask) : old_(umask(mask)) {}
  ~UmaskScope() { umask(old_); }

 private:
  mode_t old_;
};

TEST(SoundConfigWrite, NewFileHoldsTwoBytesWithTheUsersPermissions) {
  for (mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    TempDir dir;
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
  chmod((dir / "SOUND.CON").c_str(), 0640);
  ASSERT_TRUE(soundconfig::WriteFile(dir.path(), soundconfig::kAdLib));
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{1, 0}));
  EXPECT_EQ(testfiles::ModeOf(dir / "SOUND.CON"), 0640u);
  EXPECT_EQ(testfiles::Names(dir.path()), std::vector<std::string>{"SOUND.CON"});
}

// Someone else's file under the name of ours is neither followed nor overwritten.
TEST(SoundConfigWrite, StepsAroundAFileUnderTheTemporaryName) {
  TempDir dir;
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
  chmod((dir / "SOUND.CON").c_str(), 0444);
  EXPECT_FALSE(soundconfig::WriteFile(dir.path(), soundconfig::kRoland));
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{1, 0}));

  TempDir locked;
  chmod(locked.path().c_str(), 0555);
  EXPECT_FALSE(soundconfig::WriteFile(locked.path(), soundconfig::kRoland));
  EXPECT_TRUE(testfiles::Names(locked.path()).empty());
}

}  // namespace
