#include "soundcfg/soundcfg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "console/scripted_console.h"
#include "tests/soundcfg/menu_screen.h"
#include "tests/soundconfig/test_files.h"

namespace {

using console::ScriptedConsole;
using testfiles::ReadBytes;
using testfiles::TempDir;
using Bytes = std::vector<uint8_t>;

int RunProgram(const std::vector<std::string_view>& arguments, ScriptedConsole& screen,
        const std::filesystem::path& directory) {
  return soundcfg::RunSoundcfg(arguments, screen, directory);
}

// Standard error as a run sees it: the text, and how many changes the screen
// had seen when the first of it came.
class ErrorStream : public std::streambuf {
 public:
  explicit ErrorStream(const ScriptedConsole& screen) : screen_(screen) {}
  std::string text;
  std::optional<size_t> screen_changes_before;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (!screen_changes_before) screen_changes_before = screen_.screen_changes();
    text += traits_type::to_char_type(c);
    return c;
  }

 private:
  const ScriptedConsole& screen_;
};

struct RunResult {
  int code;
  std::string errors;
  std::optional<size_t> screen_changes_before_errors;
};

RunResult RunWithErrors(const std::vector<std::string_view>& arguments, ScriptedConsole& screen,
                        const std::filesystem::path& directory) {
  ErrorStream buffer(screen);
  std::ostream errors(&buffer);
  int code = soundcfg::RunSoundcfg(arguments, screen, directory, {nullptr, nullptr, &errors});
  return {code, buffer.text, buffer.screen_changes_before};
}

std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }
std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The whole 80x25 screen after the menu, with `echo` behind the prompt.
void ExpectMenuScreen(const ScriptedConsole& screen, const std::string& echo) {
  using namespace menuscreen;
  const int left = kBoxColumn - 1;
  const int right = 80 - left - kBoxWidth;
  const int echo_width = static_cast<int>(echo.size());
  for (int row = 1; row <= 25; ++row) {
    std::string text = Blanks(80);
    std::string ink = Repeat('b', 80);  // light cyan, the colour the screen was cleared in
    std::string paper = Repeat('0', 80);
    if (row >= kFirstBoxRow && row < kFirstBoxRow + kBoxRows) {
      text = Blanks(left) + kBox[row - kFirstBoxRow] + Blanks(right);
      ink = Repeat('b', left) + Repeat('2', kBoxWidth) + Repeat('b', right);
      if (row == kFirstBoxRow + 1) {
        ink = Repeat('b', left) + "2" + Repeat('0', kTitleWidth) + "2" + Repeat('b', right);
        paper = Repeat('0', left + 1) + Repeat('2', kTitleWidth) + Repeat('0', right + 1);
      }
    } else if (row == kPromptRow) {
      text = Blanks(left) + ">" + echo + Blanks(80 - left - 1 - echo_width);
      ink = Repeat('b', left) + "2" + Repeat('b', 80 - left - 1);
    }
    EXPECT_EQ(screen.RowText(row), text) << "row " << row;
    EXPECT_EQ(screen.RowTextColours(row), ink) << "row " << row;
    EXPECT_EQ(screen.RowBackgrounds(row), paper) << "row " << row;
  }
}

// A file that cannot be made says so once, naming the reason: for a keyword
// without touching the screen; for the menu, which is answered as always,
// once it is done, saying that the choice it echoed was not saved.
void ExpectCannotCreate(const std::filesystem::path& directory, const std::string& reason, char key,
                        const std::string& echo) {
  const std::string failure = "cannot create SOUND.CON: " + reason + "\n";
  ScriptedConsole quiet;
  RunResult keyword = RunWithErrors({"adlib"}, quiet, directory);
  EXPECT_EQ(keyword.code, soundcfg::kExitFileFailed);
  EXPECT_EQ(keyword.errors, "soundcfg: " + failure);
  EXPECT_EQ(quiet.screen_changes(), 0u);

  ScriptedConsole screen(std::string(1, key));
  RunResult menu = RunWithErrors({}, screen, directory);
  EXPECT_EQ(menu.code, soundcfg::kExitFileFailed);
  EXPECT_EQ(menu.errors, "soundcfg: " + echo + " was not saved: " + failure);
  EXPECT_EQ(menu.screen_changes_before_errors, screen.screen_changes());
  ExpectMenuScreen(screen, echo);
}

TEST(SoundcfgKeyword, WritesTheKeywordsDeviceAtOnceAndShowsNothing) {
  struct Case {
    std::string_view argument;
    Bytes bytes;
  };
  const Case cases[] = {
      {"roland", {2, 0}},  {"ROLAND", {2, 0}},  {"Roland", {2, 0}},   {"rOlAnD", {2, 0}},
      {"adlib", {1, 0}},   {"ADLIB", {1, 0}},   {"AdLib", {1, 0}},    {"pc", {3, 0}},
      {"PC", {3, 0}},      {"pC", {3, 0}},      {"nosound", {0, 0}},  {"NoSound", {0, 0}},
      // No prefixes, no neighbours, nothing but whole keywords.
      {"rol", {0, 0}},     {"rolandx", {0, 0}}, {" roland", {0, 0}},  {"", {0, 0}},
      {"adlib\xC4", {0, 0}}, {"soundblaster", {0, 0}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testfiles::WriteBytes(dir / "SOUND.CON", {9, 9, 9});
    ScriptedConsole screen("3");
    EXPECT_EQ(RunProgram({c.argument}, screen, dir.path()), soundcfg::kExitDone) << c.argument;
    EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), c.bytes) << c.argument;
    EXPECT_EQ(screen.screen_changes(), 0u) << c.argument;
    EXPECT_EQ(screen.keys_read(), 0u) << c.argument;
    EXPECT_EQ(testfiles::Names(dir.path()), std::vector<std::string>{"SOUND.CON"});
  }
}

TEST(SoundcfgKeyword, OnlyTheFirstArgumentCounts) {
  TempDir dir;
  ScriptedConsole screen;
  EXPECT_EQ(RunProgram({"roland", "adlib"}, screen, dir.path()), soundcfg::kExitDone);
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{2, 0}));
  EXPECT_EQ(RunProgram({"xyz", "roland"}, screen, dir.path()), soundcfg::kExitDone);
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{0, 0}));
}

// The help and the version go to standard output; no file is made or
// changed and the screen stays as it is. Only the first argument counts.
TEST(SoundcfgOptions, HelpAndVersionPrintTheirTextAndChangeNothing) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string printed_start;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: soundcfg [CARD]\n"},
      {{"-h"}, "Usage: soundcfg [CARD]\n"},
      {{"--help", "roland"}, "Usage: soundcfg [CARD]\n"},
      {{"--version"}, "soundcfg " PROJECT_VERSION "\n"},
      {{"--version", "adlib"}, "soundcfg " PROJECT_VERSION "\n"},
  };
  for (const Case& c : cases) {
    for (bool present : {true, false}) {
      SCOPED_TRACE(std::string(c.arguments.front()) + (present ? " over a file" : " without a file"));
      TempDir dir;
      if (present) testfiles::WriteBytes(dir / "SOUND.CON", {9, 9, 9});
      ScriptedConsole screen("3");
      std::ostringstream out;
      std::ostringstream notices;
      EXPECT_EQ(soundcfg::RunSoundcfg(c.arguments, screen, dir.path(), {&out, &notices}), soundcfg::kExitDone);
      EXPECT_EQ(out.str().substr(0, c.printed_start.size()), c.printed_start);
      EXPECT_EQ(notices.str(), "");
      EXPECT_EQ(screen.screen_changes(), 0u);
      EXPECT_EQ(screen.keys_read(), 0u);
      if (present) {
        EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{9, 9, 9}));
      }
      EXPECT_EQ(testfiles::Names(dir.path()).size(), present ? 1u : 0u);
    }
  }
}

TEST(SoundcfgOptions, TheHelpNamesEveryKeywordAndWhatItRecords) {
  TempDir dir;
  ScriptedConsole screen;
  std::ostringstream out;
  ASSERT_EQ(soundcfg::RunSoundcfg(std::vector<std::string_view>{"-h"}, screen, dir.path(), {&out, nullptr}),
            soundcfg::kExitDone);
  for (const char* line : {"  roland    Roland sound card\n", "  adlib     AdLib sound card\n",
                           "  pc        PC speaker (intro plays no music)\n", "  nosound   no sound\n",
                           "Any other word records no sound.", "  --version "}) {
    EXPECT_NE(out.str().find(line), std::string::npos) << line;
  }
  EXPECT_EQ(out.str().back(), '\n');
}

// Nearly an option is still a word that names no card: it writes no sound.
// Where someone reads standard error, such a word is named once, its control
// characters written out so that the notice stays one line; a keyword, or a
// run whose file cannot be written, adds nothing there.
TEST(SoundcfgOptions, AnyOtherWordIsAKeywordAndAnUnknownOneIsNamed) {
  struct Case {
    std::string_view argument;
    Bytes bytes;
    std::string notice;
  };
  auto unknown = [](const std::string& word) {
    return "soundcfg: '" + word + "' is not a sound card; SOUND.CON now says: no sound\n";
  };
  const Case cases[] = {
      {"adlin", {0, 0}, unknown("adlin")},
      {"--HELP", {0, 0}, unknown("--HELP")},
      {"-H", {0, 0}, unknown("-H")},
      {"--help=1", {0, 0}, unknown("--help=1")},
      {"-help", {0, 0}, unknown("-help")},
      {"-v", {0, 0}, unknown("-v")},
      {"--", {0, 0}, unknown("--")},
      {"", {0, 0}, unknown("")},
      {"ROLAND", {2, 0}, ""},
      {"nosound", {0, 0}, ""},
      {"ad\nlin\x1b[2J", {0, 0}, unknown("ad\\nlin\\e[2J")},
      {"Röland", {0, 0}, unknown("Röland")},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testfiles::WriteBytes(dir / "SOUND.CON", {1, 0});
    ScriptedConsole screen;
    std::ostringstream out;
    std::ostringstream notices;
    std::vector<std::string_view> arguments = {c.argument};
    EXPECT_EQ(soundcfg::RunSoundcfg(arguments, screen, dir.path(), {&out, &notices}), soundcfg::kExitDone);
    EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), c.bytes) << c.argument;
    EXPECT_EQ(notices.str(), c.notice);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(screen.screen_changes(), 0u);
  }

  TempDir dir;
  std::filesystem::create_directory(dir / "SOUND.CON");
  ScriptedConsole screen;
  std::ostringstream notices;
  std::vector<std::string_view> arguments = {"adlin"};
  EXPECT_EQ(soundcfg::RunSoundcfg(arguments, screen, dir.path(), {nullptr, &notices}), soundcfg::kExitFileFailed);
  EXPECT_EQ(notices.str(), "");
}

TEST(SoundcfgMenu, AnExistingFileIsLeftAsItIs) {
  for (const Bytes& contents : {Bytes{}, Bytes{2, 0}, Bytes{7, 7, 7}}) {
    TempDir dir;
    testfiles::WriteBytes(dir / "SOUND.CON", contents);
    ScriptedConsole screen("3");
    EXPECT_EQ(RunProgram({}, screen, dir.path()), soundcfg::kExitDone);
    EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), contents);
    EXPECT_EQ(screen.screen_changes(), 0u);
    EXPECT_EQ(screen.keys_read(), 0u);
  }
}

TEST(SoundcfgMenu, DrawsTheBoxCellForCellAndTakesOnlyOneToFour) {
  TempDir dir;
  ScriptedConsole screen("5a\r\x1b\xE0" "0" "3" "4");
  EXPECT_EQ(RunProgram({}, screen, dir.path()), soundcfg::kExitDone);
  ExpectMenuScreen(screen, "ROLAND");
  EXPECT_EQ(screen.keys_read(), 7u);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 15);
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{2, 0}));
}

TEST(SoundcfgMenu, EachKeyEchoesItsChoiceInLightCyanAndWritesIt) {
  struct Case {
    char key;
    std::string echo;
    Bytes bytes;
  };
  const Case cases[] = {
      {'1', "KEINE SOUNDEFFEKTE", {0, 0}},
      {'2', "ADLIB", {1, 0}},
      {'3', "ROLAND", {2, 0}},
      {'4', "PC", {3, 0}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScriptedConsole screen(std::string(1, c.key));
    EXPECT_EQ(RunProgram({}, screen, dir.path()), soundcfg::kExitDone);
    ExpectMenuScreen(screen, c.echo);
    for (int column = 24; column < 24 + static_cast<int>(c.echo.size()); ++column) {
      EXPECT_EQ(screen.At(column, 14).text, console::kLightCyan);
    }
    EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), c.bytes) << c.key;
  }
}

// Ignored keys leave no sign; a run broken off at the menu says so and leaves
// no file, so the next run asks again.
TEST(SoundcfgMenu, ARunBrokenOffLeavesNoFileBehind) {
  TempDir dir;
  ScriptedConsole screen("5a\r");
  RunResult run = RunWithErrors({}, screen, dir.path());
  EXPECT_EQ(run.code, soundcfg::kExitBrokenOff);
  EXPECT_EQ(run.errors, "soundcfg: the input ended before a card was chosen; SOUND.CON was not written\n");
  ExpectMenuScreen(screen, "");
  EXPECT_EQ(screen.column(), 24);
  EXPECT_EQ(screen.row(), 14);
  EXPECT_TRUE(testfiles::Names(dir.path()).empty());

  ScriptedConsole again("2");
  EXPECT_EQ(RunProgram({}, again, dir.path()), soundcfg::kExitDone);
  ExpectMenuScreen(again, "ADLIB");
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{1, 0}));
}

TEST(SoundcfgFailure, NoFileCanBeMadeAfterTheMenuOrForAKeyword) {
  TempDir dir;
  std::filesystem::path gone = dir / "gone";
  std::filesystem::create_directory(gone);
  std::filesystem::remove(gone);
  ExpectCannotCreate(gone, "No such file or directory", '3', "ROLAND");
  EXPECT_TRUE(testfiles::Names(dir.path()).empty());
}

// SOUND.CON that cannot be opened for reading and writing does not count as
// present: the menu is shown; it cannot be replaced either.
TEST(SoundcfgFailure, AFileThatCannotBeOpenedTakesTheMenuPath) {
  TempDir dir;
  std::filesystem::create_directory(dir / "SOUND.CON");
  ExpectCannotCreate(dir.path(), "Is a directory", '4', "PC");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "SOUND.CON"));
  EXPECT_EQ(testfiles::Names(dir.path()), std::vector<std::string>{"SOUND.CON"});
}

// A FIFO in the file's place is no file that could be updated: the menu is
// shown and answered, nothing blocks, and the FIFO stays.
TEST(SoundcfgFailure, AFifoTakesTheMenuPathAndStays) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "SOUND.CON").c_str(), 0666), 0);
  ExpectCannotCreate(dir.path(), "it is not a regular file", '2', "ADLIB");
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "SOUND.CON"));
  EXPECT_EQ(testfiles::Names(dir.path()), std::vector<std::string>{"SOUND.CON"});
}

// A file or a folder that may not be written, as the installed game's is for
// a user: the file stays as it was, and the run says why.
TEST(SoundcfgFailure, AWriteProtectedFileOrFolderTakesTheMenuPathAndStays) {
  if (testing_support::RanAsUnprivilegedUser()) return;
  TempDir other;
  testfiles::WriteBytes(other / "SOUND.CON", {1, 0});
  chmod((other / "SOUND.CON").c_str(), 0444);
  ExpectCannotCreate(other.path(), "Permission denied", '3', "ROLAND");
  EXPECT_EQ(ReadBytes(other / "SOUND.CON"), (Bytes{1, 0}));

  // The installed game's folder holds a file of another user's, or none.
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "with a file" : "without a file");
    TempDir folder;
    if (present) {
      testfiles::WriteBytes(folder / "SOUND.CON", {1, 0});
      chmod((folder / "SOUND.CON").c_str(), 0444);
    }
    chmod(folder.path().c_str(), 0555);
    ExpectCannotCreate(folder.path(), "Permission denied", '1', "KEINE SOUNDEFFEKTE");
    EXPECT_EQ(testfiles::Names(folder.path()),
              present ? std::vector<std::string>{"SOUND.CON"} : std::vector<std::string>{});
    if (present) {
      EXPECT_EQ(ReadBytes(folder / "SOUND.CON"), (Bytes{1, 0}));
    }
  }
}

}  // namespace
