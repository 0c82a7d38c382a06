// A game directory's own headline bank, GRAPHICS\HEADLINE.BIN: played when
// no --headlines is given, found like every file of the game, and an error
// before the show when it is not a bank.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/spawn.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadText;

namespace fs = std::filesystem;

struct Played {
  int code = -1;
  std::string err;
  std::string log;
};

class GameHeadlines : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy(ALPHA_GAME, game.path(), fs::copy_options::recursive);
    // The fixture game's bank lies beside it, where intro never looks.
    alpha_bank = (game.path() / "HEADLINES.BIN").string();
    builtin = Play(game.path(), {}).log;
    with_option = Play(game.path(), {"--headlines", alpha_bank}).log;
  }

  // intro --headless in `dir` with `args` and a frame log.
  Played Play(const fs::path& dir, std::vector<std::string> args) {
    testing_support::TempDir out("intro-bank");
    std::string log = (out.path() / "frames").string();
    args.insert(args.begin(), {INTRO_PROGRAM, "--headless", "--frame-log", log});
    Played run;
    run.code = testing_support::Spawn(dir, std::move(args), "/dev/null", (out.path() / "err").string());
    run.err = ReadText(out.path() / "err");
    run.log = ReadText(log);
    return run;
  }

  testing_support::TempDir game{"intro-game"};
  std::string alpha_bank;
  std::string builtin;
  std::string with_option;
};

TEST_F(GameHeadlines, TheGamesOwnBankPlaysWithoutAnOption) {
  ASSERT_NE(builtin, with_option);
  ASSERT_TRUE(with_option.ends_with("end 0\n")) << with_option.substr(with_option.size() - 40);
  // Any case of the name, as every file of the game.
  fs::copy_file(alpha_bank, game.path() / "GRAPHICS" / "headline.bin");
  Played here = Play(game.path(), {});
  EXPECT_EQ(here.code, 0) << here.err;
  EXPECT_EQ(here.err, "");
  EXPECT_EQ(here.log, with_option);
  testing_support::TempDir elsewhere;
  EXPECT_EQ(Play(elsewhere.path(), {"--game", game.path().string()}).log, with_option);

  // --headlines goes before the game's bank.
  fs::remove(game.path() / "GRAPHICS" / "headline.bin");
  game.Write("GRAPHICS/HEADLINE.BIN", std::vector<uint8_t>(3632, 0));
  EXPECT_NE(Play(game.path(), {}).log, with_option);
  EXPECT_EQ(Play(game.path(), {"--headlines", alpha_bank}).log, with_option);
}

// The bank is found as every file of the game is found: a relative link
// that stays inside the game leads to it. Anything else under its name (a
// FIFO, a directory, a link that leads outside the game, to a device or in
// a loop) is no bank: exit 2 and one line naming it, before the show.
TEST_F(GameHeadlines, OnlyAFileInsideTheGameCounts) {
  fs::path bank = game.path() / "GRAPHICS" / "HEADLINE.BIN";
  fs::create_symlink("../HEADLINES.BIN", bank);
  Played linked = Play(game.path(), {});
  EXPECT_EQ(linked.code, 0) << linked.err;
  EXPECT_EQ(linked.log, with_option);

  const std::string named =
      "intro: the game's headline bank '" + (fs::canonical(bank.parent_path()) / bank.filename()).string() + "' ";
  const struct {
    const char* what;
    std::function<void()> make;
    std::string says;
  } others[] = {
      {"a FIFO", [&] { mkfifo(bank.c_str(), 0600); }, "is not a regular file"},
      {"a directory", [&] { fs::create_directory(bank); }, "is a directory"},
      {"a link outside", [&] { fs::create_symlink(fs::absolute(alpha_bank), bank); },
       "is a link that leads to no file inside the game directory"},
      {"a link to a device", [&] { fs::create_symlink("/dev/zero", bank); },
       "is a link that leads to no file inside the game directory"},
      {"a link to itself", [&] { fs::create_symlink("HEADLINE.BIN", bank); },
       "is a link that leads to no file inside the game directory"},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.what);
    fs::remove(bank);
    other.make();
    Played run = Play(game.path(), {});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, named + other.says + "\n");
    EXPECT_EQ(run.log, "");
  }
}

// Exit 2 and one line naming the file, before the show: no frame is logged.
TEST_F(GameHeadlines, AFileThatIsNoBankEndsBeforeTheShow) {
  for (size_t size : {size_t{0}, size_t{100}, size_t{3633}}) {
    SCOPED_TRACE(size);
    game.Write("GRAPHICS/Headline.Bin", std::vector<uint8_t>(size, 'x'));
    std::string path = fs::canonical(game.path() / "GRAPHICS" / "Headline.Bin").string();
    Played run = Play(game.path(), {});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err,
              "intro: the game's headline bank '" + path + "' has " + std::to_string(size) + " bytes, not 3632\n");
    EXPECT_EQ(run.log, "");
  }
}

}  // namespace
