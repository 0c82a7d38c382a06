#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "pc/dos.h"
#include "tests/support/fixture_game.h"
#include "tests/support/machine.h"
#include "tests/support/temp_dir.h"

namespace {

using pc::DosResolve;
using testing_support::TempDir;

constexpr DosResolve kResolvers[] = {DosResolve::kKernel, DosResolve::kWalk};

const char* NameOf(DosResolve how) { return how == DosResolve::kKernel ? "openat2" : "walk"; }

// A descriptor of a directory, closed at the end of the test.
struct DirFd {
  explicit DirFd(const std::filesystem::path& path) : fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~DirFd() { close(fd); }
  int fd;
};

// What the open of `name` reads, or nothing when it fails.
std::optional<std::string> OpenAndRead(int root_fd, std::string_view name, DosResolve how) {
  int fd = pc::OpenDosFile(root_fd, name, how);
  if (fd < 0) return std::nullopt;
  std::string text(256, '\0');
  ssize_t got = read(fd, text.data(), text.size());
  close(fd);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Each file holds its own path below the game directory, so that a read
// shows which file was opened.
void WriteNamed(const TempDir& dir, const std::string& name) { dir.Write(name, name); }

TEST(DosFiles, NamesMatchWithoutCaseAndStayBelowTheDirectory) {
  TempDir dir;
  TempDir outside;
  for (const char* name : {"GRAPHICS/PIC1.LBM", "graphics2/velfal1.bin", "SOUND.CON", "MIXED/Pic.Lbm",
                           "MIXED/pic.lbm"}) {
    WriteNamed(dir, name);
  }
  outside.Write("SECRET.BIN", "outside");
  const std::string outside_name = outside.path().filename().string();
  std::filesystem::create_symlink("SOUND.CON", dir / "LINKIN.CON");
  std::filesystem::create_symlink("../SOUND.CON", dir / "GRAPHICS/UP.LNK");
  std::filesystem::create_symlink("GRAPHICS", dir / "GFX");
  std::filesystem::create_symlink(dir / "SOUND.CON", dir / "ABSIN.CON");
  std::filesystem::create_symlink(outside / "SECRET.BIN", dir / "LINKOUT.BIN");
  std::filesystem::create_symlink("../" + outside_name + "/SECRET.BIN", dir / "RELOUT.BIN");
  std::filesystem::create_symlink("../" + outside_name, dir / "OUTDIR");

  struct Case {
    const char* name;
    const char* kernel;  // what is read with openat2, nullptr for a failed open
    const char* walk;    // what is read without it
  };
  const Case cases[] = {
      {"GRAPHICS\\PIC1.LBM", "GRAPHICS/PIC1.LBM", "GRAPHICS/PIC1.LBM"},
      {"graphics\\pic1.lbm", "GRAPHICS/PIC1.LBM", "GRAPHICS/PIC1.LBM"},
      {"GRAPHICS/PIC1.LBM", "GRAPHICS/PIC1.LBM", "GRAPHICS/PIC1.LBM"},
      {"GRAPHICS2\\VELFAL1.BIN", "graphics2/velfal1.bin", "graphics2/velfal1.bin"},
      {".\\sound.con", "SOUND.CON", "SOUND.CON"},
      {"MIXED\\pic.lbm", "MIXED/pic.lbm", "MIXED/pic.lbm"},  // the exact name first
      {"MIXED\\PIC.LBM", "MIXED/Pic.Lbm", "MIXED/Pic.Lbm"},  // then the first in sorted order
      // Links that stay inside are followed only where the kernel keeps them there.
      {"LINKIN.CON", "SOUND.CON", nullptr},
      {"GRAPHICS\\UP.LNK", "SOUND.CON", nullptr},
      {"GFX\\PIC1.LBM", "GRAPHICS/PIC1.LBM", nullptr},
      {"ABSIN.CON", nullptr, nullptr},
      {"LINKOUT.BIN", nullptr, nullptr},
      {"RELOUT.BIN", nullptr, nullptr},
      {"OUTDIR\\SECRET.BIN", nullptr, nullptr},
      {"GRAPHICS\\PIC2.LBM", nullptr, nullptr},
      {"NOWHERE\\PIC1.LBM", nullptr, nullptr},
      {"GRAPHICS", nullptr, nullptr},
      {"..\\SOUND.CON", nullptr, nullptr},
      {"GRAPHICS\\..\\SOUND.CON", nullptr, nullptr},
      {"GRAPHICS\\UP.LNK\\..\\SOUND.CON", nullptr, nullptr},
      {"\\SOUND.CON", nullptr, nullptr},
      {"/etc/passwd", nullptr, nullptr},
      {"C:SOUND.CON", nullptr, nullptr},
      {"C:\\SOUND.CON", nullptr, nullptr},
      {"GRAPHICS\\\\PIC1.LBM", nullptr, nullptr},
      {".", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  DirFd root(dir.path());
  size_t descriptors = OpenDescriptors();
  for (DosResolve how : kResolvers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << NameOf(how) << " " << c.name);
      const char* expected = how == DosResolve::kKernel ? c.kernel : c.walk;
      std::optional<std::string> read = OpenAndRead(root.fd, c.name, how);
      EXPECT_EQ(read, expected ? std::optional<std::string>(expected) : std::nullopt);
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);

  // The name the fuzz checks use is that of the file the kernel opened.
  EXPECT_EQ(pc::MapDosName(dir.path(), "gfx\\pic1.lbm"),
            std::filesystem::canonical(dir / "GRAPHICS/PIC1.LBM"));
  EXPECT_EQ(pc::MapDosName(dir.path(), "RELOUT.BIN"), std::nullopt);
}

// A FIFO would block an ordinary open for ever; it, and every other file
// that is not a regular one, fails at once.
TEST(DosFiles, OnlyRegularFilesOpenAndNothingBlocks) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "PIC1.LBM").c_str(), 0600), 0);
  std::filesystem::create_symlink("PIC1.LBM", dir / "FIFO.LNK");
  std::filesystem::create_directories(dir / "SOUND.CON");
  DirFd root(dir.path());
  for (DosResolve how : kResolvers) {
    for (const char* name : {"PIC1.LBM", "pic1.lbm", "FIFO.LNK", "SOUND.CON"}) {
      SCOPED_TRACE(testing::Message() << NameOf(how) << " " << name);
      EXPECT_EQ(pc::OpenDosFile(root.fd, name, how), -1);
    }
  }
}

TEST(DosFiles, AFifoAsAPictureTakesTheFatalPathAtOnce) {
  struct PrintHost : host::HeadlessHost {
    std::string printed;
    void OnPrint(std::string_view text) override { printed += text; }
  };
  testing_support::Machine<PrintHost> m;
  testing_support::WriteFixtureGame(m.dir, 3);
  ASSERT_EQ(mkfifo((m.dir / "GRAPHICS/PIC3.LBM").c_str(), 0600), 0);
  m.program->HeadlineBank = testing_support::EmptyHeadlineBank();
  EXPECT_EQ(m.Run(), 1);
  EXPECT_EQ(m.host.printed, "Error - File 'GRAPHICS\\PIC3.LBM' not found!\r\n");
  EXPECT_EQ(m.pc->dos().open_files(), 0);
}

// A link flipped between a file inside and one outside while the name is
// opened again and again: the file outside is never read.
TEST(DosFiles, ALinkSwappedDuringTheOpenNeverLeadsOutside) {
  TempDir dir;
  TempDir outside;
  const std::string up = "../" + outside.path().filename().string();
  dir.Write("INSIDE.BIN", "inside");
  dir.Write("REAL/DATA.BIN", "inside");
  outside.Write("DATA.BIN", "outside");

  struct Case {
    const char* link;
    std::string inside_target;
    std::string outside_target;
    const char* name;
  };
  const Case cases[] = {
      {"LINK.BIN", "INSIDE.BIN", up + "/DATA.BIN", "LINK.BIN"},
      {"DIR", "REAL", up, "dir\\data.bin"},
  };
  DirFd root(dir.path());
  for (DosResolve how : kResolvers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << NameOf(how) << " " << c.name);
      std::filesystem::create_symlink(c.inside_target, dir / c.link);
      std::atomic<bool> done = false;
      std::thread flipper([&] {
        for (bool out = true; !done; out = !out) {
          std::filesystem::path next = dir / "next.lnk";
          std::filesystem::create_symlink(out ? c.outside_target : c.inside_target, next);
          std::filesystem::rename(next, dir / c.link);
        }
      });
      int inside = 0;
      int outside_reads = 0;
      for (int i = 0; i < 200; ++i) {
        std::optional<std::string> read = OpenAndRead(root.fd, c.name, how);
        inside += read == "inside" ? 1 : 0;
        outside_reads += read == "outside" ? 1 : 0;
      }
      done = true;
      flipper.join();
      std::filesystem::remove(dir / c.link);
      EXPECT_EQ(outside_reads, 0);
      // Without openat2 no link is followed at all.
      if (how == DosResolve::kWalk) {
        EXPECT_EQ(inside, 0);
      }
    }
  }
}

}  // namespace
