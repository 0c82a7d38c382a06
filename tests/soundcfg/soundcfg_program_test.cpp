// The real soundcfg: through pipes, and in a terminal emulated by tmux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/soundcfg/menu_screen.h"
#include "tests/soundconfig/test_files.h"
#include "tests/support/files.h"
#include "tests/support/rerun.h"

namespace {

using testing_support::ReadText;

using namespace std::chrono_literals;
using testfiles::ReadBytes;
using testfiles::TempDir;
using Bytes = std::vector<uint8_t>;

constexpr const char* kProgram = SOUNDCFG_PROGRAM;
constexpr const char* kTmux = TMUX_PROGRAM;
constexpr const char* kInputEnded = "soundcfg: the input ended before a card was chosen; SOUND.CON was not written\n";

// The program under test: the build's, or a copy that the user "nobody" may
// run (see RanAsNobodyWithTheProgram).
std::string Program() { return testing_support::ShelvedPath("SOUNDCFG_UNDER_TEST", kProgram).string(); }

// Runs a shell command and gives its exit code.
int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SoundcfgProgram, AKeywordWritesTheFileAndPrintsNothing) {
  TempDir dir;
  std::string run = "cd '" + dir.path().string() + "' && '" + std::string(kProgram) + "' Roland > out 2>&1";
  EXPECT_EQ(Shell(run), 0);
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{2, 0}));
  EXPECT_EQ(ReadText(dir / "out"), "");
}

// The help and version go to standard output; one that cannot be written
// there is a failure. An unknown word prints nothing where no terminal reads.
TEST(SoundcfgProgram, HelpVersionAndAnUnknownWordOffATerminal) {
  TempDir dir;
  std::string in_dir = "cd '" + dir.path().string() + "' && '" + std::string(kProgram) + "' ";
  EXPECT_EQ(Shell(in_dir + "--help > out 2> err"), 0);
  EXPECT_EQ(ReadText(dir / "out").rfind("Usage: soundcfg [CARD]\n", 0), 0u);
  EXPECT_EQ(Shell(in_dir + "--version > out 2>> err"), 0);
  EXPECT_EQ(ReadText(dir / "out"), "soundcfg " PROJECT_VERSION "\n");
  EXPECT_EQ(Shell(in_dir + "-h > /dev/full 2>> err"), 1);
  EXPECT_EQ(ReadText(dir / "err"), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "SOUND.CON"));

  EXPECT_EQ(Shell(in_dir + "adlin > out 2> err"), 0);
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{0, 0}));
  EXPECT_EQ(ReadText(dir / "out") + ReadText(dir / "err"), "");
}

// Keys come as bytes from a pipe; at its end the program stops without a
// file, with the colours reset, and says so.
TEST(SoundcfgProgram, KeysFromAPipeAndItsEnd) {
  TempDir dir;
  std::string in_dir = "cd '" + dir.path().string() + "' && ";
  EXPECT_EQ(Shell(in_dir + "printf '9x' | '" + kProgram + "' > out 2> err"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "SOUND.CON"));
  std::string shown = ReadText(dir / "out");
  ASSERT_GE(shown.size(), 6u);
  EXPECT_EQ(shown.substr(shown.size() - 6), "\x1b[0m\r\n");
  EXPECT_EQ(ReadText(dir / "err"), kInputEnded);

  EXPECT_EQ(Shell(in_dir + "printf '2' | '" + kProgram + "' > out 2>&1"), 0);
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{1, 0}));
  EXPECT_NE(ReadText(dir / "out").find(">\x1b[0;96;40mADLIB\r\n\x1b[0m"), std::string::npos);
}

// A closed standard input, output or error is no file: SOUND.CON, the menu
// and the key read each keep to their own. A closed input ends the menu.
TEST(SoundcfgProgram, ClosedStandardDescriptorsChangeNothingElse) {
  struct Case {
    std::string run;  // the program's arguments and redirections
    int code;
    std::optional<Bytes> bytes;
    std::string err;
  };
  const Case cases[] = {
      {"<&- > out 2> err", 1, std::nullopt, kInputEnded},
      {"< /dev/null > out 2> err", 1, std::nullopt, kInputEnded},
      {"> /dev/null 2> err <&-", 1, std::nullopt, kInputEnded},
      {">&- 2> err < keys", 0, Bytes{1, 0}, ""},
      {"2>&- > out < keys", 0, Bytes{1, 0}, ""},
      {"pc >&- 2>&-", 0, Bytes{3, 0}, ""},
      {"roland <&- >&- 2>&-", 0, Bytes{2, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    TempDir dir;
    testfiles::WriteBytes(dir / "keys", {'2'});
    // A run that waits for ever fails here instead of hanging the test.
    std::string run = "cd '" + dir.path().string() + "' && timeout 10 '" + kProgram + "' " + c.run;
    EXPECT_EQ(Shell(run), c.code);
    EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), c.bytes);
    EXPECT_EQ(ReadText(dir / "err"), c.err);
    for (const std::string& name : testfiles::Names(dir.path())) EXPECT_NE(name[0], '.') << name;
  }
}

// A write that fails after the menu (here: no file may grow) is said in one
// line below the menu and its echo, with the colours back to the terminal's
// own: the choice was not saved, and why. Nothing is left behind.
TEST(SoundcfgProgram, AWriteThatFailsAfterTheMenuIsSaidBelowIt) {
  TempDir dir;
  std::string run = "cd '" + dir.path().string() + "' && ( ulimit -f 0; trap '' XFSZ; printf 3 | '" + kProgram +
                    "' 2>&1; echo status=$? ) | cat > out";
  EXPECT_EQ(Shell(run), 0);
  std::string shown = ReadText(dir / "out");
  const std::string end =
      ">\x1b[0;96;40mROLAND\r\n\x1b[0msoundcfg: ROLAND was not saved: cannot write SOUND.CON: File too large\n"
      "status=255\n";
  ASSERT_GE(shown.size(), end.size());
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end);
  EXPECT_EQ(testfiles::Names(dir.path()), std::vector<std::string>{"out"});
}

// One cell of a terminal screen: a character and its ANSI colours, -1 for
// the terminal's default.
struct Cell {
  char32_t character = U' ';
  int ink = -1;
  int paper = -1;
};
using Screen = std::vector<std::vector<Cell>>;

char32_t NextCodePoint(const std::string& text, size_t& i) {
  auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
  uint8_t lead = byte(i++);
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 0; k < extra && i < text.size(); ++k) code = (code << 6) | (byte(i++) & 0x3F);
  return code;
}

std::u32string Utf32(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) out += NextCodePoint(text, i);
  return out;
}

// Reads what `tmux capture-pane -e` prints: text with SGR colour sequences.
Screen ParseCapture(const std::string& capture) {
  Screen screen(1);
  int ink = -1;
  int paper = -1;
  for (size_t i = 0; i < capture.size();) {
    if (capture[i] == '\n') {
      screen.emplace_back();
      ++i;
    } else if (capture[i] == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
      size_t end = capture.find('m', i);
      std::vector<int> codes;
      std::stringstream params(capture.substr(i + 2, end - i - 2));
      for (std::string part; std::getline(params, part, ';');) codes.push_back(part.empty() ? 0 : std::stoi(part));
      if (codes.empty()) codes.push_back(0);
      for (size_t k = 0; k < codes.size(); ++k) {
        int c = codes[k];
        if (c == 0) ink = paper = -1;
        else if (c >= 30 && c <= 37) ink = c - 30;
        else if (c >= 90 && c <= 97) ink = c - 90 + 8;
        else if (c == 39) ink = -1;
        else if (c >= 40 && c <= 47) paper = c - 40;
        else if (c >= 100 && c <= 107) paper = c - 100 + 8;
        else if (c == 49) paper = -1;
        else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
          (c == 38 ? ink : paper) = codes[k + 2];
          k += 2;
        }
      }
      i = end + 1;
    } else {
      screen.back().push_back(Cell{NextCodePoint(capture, i), ink, paper});
    }
  }
  return screen;
}

// A tmux server of its own, 80x25, running one shell command in its pane.
class Terminal {
 public:
  Terminal(const std::filesystem::path& socket, const std::string& command) : socket_(socket) {
    Tmux("new-session -d -x 80 -y 25 -s soundcfg " + Quoted(command));
  }
  ~Terminal() { Tmux("kill-server"); }

  std::string Capture(bool colours) {
    return Tmux(std::string("capture-pane -p -t soundcfg") + (colours ? " -e" : ""));
  }
  void Keys(const std::string& keys) { Tmux("send-keys -t soundcfg " + keys); }
  // The screen with the lines that scrolled or were cleared off it above.
  std::string History() { return Tmux("capture-pane -p -S - -t soundcfg"); }
  // The terminal device that the pane's programs write to.
  std::string Device() {
    std::string device = Tmux("display-message -p -t soundcfg '#{pane_tty}'");
    while (!device.empty() && device.back() == '\n') device.pop_back();
    return device;
  }

  // Row `row` of the screen, 1-based, trailing blanks dropped.
  std::u32string Row(int row) {
    std::vector<std::string> rows;
    std::stringstream lines(Capture(false));
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return row <= static_cast<int>(rows.size()) ? Utf32(rows[static_cast<size_t>(row - 1)]) : U"";
  }

  // Watches the screen until `seen` holds, for at most ten seconds.
  bool WaitUntil(const std::function<bool()>& seen) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
      if (seen()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return seen();
  }

  // The line of the screen that starts with `prefix`, or empty.
  std::string LineStarting(const std::string& prefix) {
    std::stringstream lines(Capture(false));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return "";
  }

 private:
  static std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  std::string Tmux(const std::string& arguments) {
    std::string command = std::string(kTmux) + " -S '" + socket_.string() + "' -f /dev/null " + arguments + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      pclose(pipe);
    }
    return out;
  }

  std::filesystem::path socket_;
};

bool HaveTmux() { return !std::string(kTmux).empty() && std::filesystem::exists(kTmux); }

// The shell around `run` in the terminal, in `dir`. It traps SIGINT for
// itself only, so that it reports how the program ended, the terminal's mode
// and a line in the colours left over.
std::string ShellAround(const std::filesystem::path& dir, const std::string& run) {
  return "cd '" + dir.string() + "' && trap : INT; " + run +
         "; echo status=$?; echo mode=$(stty -a | tr ' ;' '\\n\\n' | "
         "grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ' '); "
         "echo AFTER; exec sleep 600";
}

bool MenuWaits(Terminal& terminal) {
  return terminal.WaitUntil([&] { return terminal.Row(14) == std::u32string(22, U' ') + U">"; });
}

// How the shell saw the end: the exit status, the mode, the colours after.
void ExpectEndedWith(Terminal& terminal, const std::string& status) {
  ASSERT_TRUE(terminal.WaitUntil([&] { return !terminal.LineStarting("AFTER").empty(); })) << terminal.Capture(false);
  EXPECT_EQ(terminal.LineStarting("status="), "status=" + status);
  EXPECT_EQ(terminal.LineStarting("mode="), "mode=icanon echo");
  Screen screen = ParseCapture(terminal.Capture(true));
  bool found = false;
  for (const auto& row : screen) {
    if (row.size() < 5 || row[0].character != U'A' || row[4].character != U'R') continue;
    found = true;
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(row[static_cast<size_t>(k)].ink, -1);
      EXPECT_EQ(row[static_cast<size_t>(k)].paper, -1);
    }
  }
  EXPECT_TRUE(found);
}

class SoundcfgTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "no tmux";
    terminal_.emplace(dir_ / "tmux.socket", ShellAround(dir_.path(), "'" + std::string(kProgram) + "'"));
    ASSERT_TRUE(MenuWaits(*terminal_)) << terminal_->Capture(false);
  }

  void ExpectEndedWith(const std::string& status) { ::ExpectEndedWith(*terminal_, status); }

  TempDir dir_;
  std::optional<Terminal> terminal_;
};

TEST_F(SoundcfgTerminal, ShowsTheGreenBoxAndTakesThree) {
  using namespace menuscreen;
  // Keys without a character and keys that are no choice come first.
  terminal_->Keys("5 a Enter F1 Up Home");
  terminal_->Keys("-H 1b 5b 31 7e");
  terminal_->Keys("3");
  ExpectEndedWith("0");
  EXPECT_EQ(ReadBytes(dir_ / "SOUND.CON"), (Bytes{2, 0}));

  for (int k = 0; k < kBoxRows; ++k) {
    EXPECT_EQ(terminal_->Row(kFirstBoxRow + k), std::u32string(22, U' ') + Utf32(kBox[static_cast<size_t>(k)]))
        << "row " << kFirstBoxRow + k;
  }
  EXPECT_EQ(terminal_->Row(13), U"");
  EXPECT_EQ(terminal_->Row(kPromptRow), std::u32string(22, U' ') + U">ROLAND");

  // Green frame on black, the title black on green, the echo light cyan.
  constexpr int kGreen = 2, kBlack = 0, kLightCyan = 14;
  Screen screen = ParseCapture(terminal_->Capture(true));
  ASSERT_GE(screen.size(), static_cast<size_t>(kPromptRow));
  for (int row = kFirstBoxRow; row < kFirstBoxRow + kBoxRows; ++row) {
    const auto& cells = screen[static_cast<size_t>(row - 1)];
    ASSERT_GE(cells.size(), static_cast<size_t>(kBoxColumn - 1 + kBoxWidth));
    for (int column = kBoxColumn; column < kBoxColumn + kBoxWidth; ++column) {
      const Cell& cell = cells[static_cast<size_t>(column - 1)];
      bool title = row == kFirstBoxRow + 1 && column >= kTitleFirstColumn && column < kTitleFirstColumn + kTitleWidth;
      EXPECT_EQ(cell.ink, title ? kBlack : kGreen) << "row " << row << " column " << column;
      EXPECT_EQ(cell.paper, title ? kGreen : kBlack) << "row " << row << " column " << column;
    }
  }
  const auto& prompt = screen[kPromptRow - 1];
  ASSERT_GE(prompt.size(), 29u);
  EXPECT_EQ(prompt[22].ink, kGreen);
  for (size_t column = 23; column < 29; ++column) EXPECT_EQ(prompt[column].ink, kLightCyan);
}

// On a terminal an unknown word is named on standard error, once.
TEST(SoundcfgTerminalWord, AnUnknownWordIsNamedOnATerminal) {
  ASSERT_TRUE(HaveTmux()) << "no tmux";
  TempDir dir;
  Terminal terminal(dir / "tmux.socket", "cd '" + dir.path().string() + "' && '" + kProgram +
                                             "' adlin; echo status=$?; exec sleep 600");
  ASSERT_TRUE(terminal.WaitUntil([&] { return !terminal.LineStarting("status=").empty(); })) << terminal.Capture(false);
  EXPECT_EQ(terminal.LineStarting("status="), "status=0");
  EXPECT_EQ(terminal.LineStarting("soundcfg"), "soundcfg: 'adlin' is not a sound card; SOUND.CON now says: no sound");
  EXPECT_EQ(terminal.Row(2), U"status=0");
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{0, 0}));
}

TEST_F(SoundcfgTerminal, CtrlCAtTheMenuLeavesNoFileAndTheTerminalWhole) {
  terminal_->Keys("C-c");
  ExpectEndedWith("130");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "SOUND.CON"));
}

// With standard input closed on a terminal the menu ends at once: the input
// has ended. The terminal is left as it was.
TEST(SoundcfgTerminalEnd, AClosedInputEndsTheMenu) {
  ASSERT_TRUE(HaveTmux()) << "no tmux";
  TempDir dir;
  Terminal terminal(dir / "tmux.socket", ShellAround(dir.path(), "timeout 10 '" + std::string(kProgram) + "' <&-"));
  ExpectEndedWith(terminal, "1");
  EXPECT_EQ(terminal.LineStarting("soundcfg:") + "\n", kInputEnded);
  EXPECT_FALSE(std::filesystem::exists(dir / "SOUND.CON"));
}

// Waits until the terminal's output is held (Ctrl+S): its device then takes
// no byte, so that nothing written to it could go through.
bool OutputHeld(const std::string& device) {
  int fd = open(device.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = false;
  for (auto deadline = std::chrono::steady_clock::now() + 5s; !held && std::chrono::steady_clock::now() < deadline;) {
    struct pollfd writable = {fd, POLLOUT, 0};
    held = poll(&writable, 1, 0) == 0;
    if (!held) std::this_thread::sleep_for(10ms);
  }
  close(fd);
  return held;
}

// Ctrl+S at the menu holds every write to the terminal. A signal that ends
// the program still ends it at once, with the terminal's mode and colours
// restored and its output running again.
TEST(SoundcfgTerminalSignals, EndTheMenuAtOnceWhileTheOutputIsHeld) {
  ASSERT_TRUE(HaveTmux()) << "no tmux";
  struct Case {
    int signal;
    std::string status;
  };
  const Case cases[] = {{SIGTERM, "143"}, {SIGHUP, "129"}, {SIGUSR1, "138"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TempDir dir;
    // The program keeps the process of a shell that names it in "pid".
    std::string run = "sh -c 'echo $$ > pid; exec \"$0\"' '" + std::string(kProgram) + "'";
    Terminal terminal(dir / "tmux.socket", ShellAround(dir.path(), run));
    ASSERT_TRUE(MenuWaits(terminal)) << terminal.Capture(false);
    terminal.Keys("C-s");
    ASSERT_TRUE(OutputHeld(terminal.Device()));
    pid_t pid = static_cast<pid_t>(std::stol(ReadText(dir / "pid")));
    ASSERT_EQ(kill(pid, c.signal), 0);
    bool gone = false;
    for (auto deadline = std::chrono::steady_clock::now() + 5s; !gone && std::chrono::steady_clock::now() < deadline;) {
      gone = kill(pid, 0) != 0;
      if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "still running 5 s after the signal";
    ExpectEndedWith(terminal, c.status);
    EXPECT_FALSE(std::filesystem::exists(dir / "SOUND.CON"));
  }
}

// For the tests in a folder that may not be written, which do not bind root
// (and continuous integration runs as root): as root, runs the test again as
// "nobody", with a copy of the program that nobody may run wherever the build
// lies, and gives true: the caller returns. As anyone else gives false.
bool RanAsNobodyWithTheProgram() {
  // tmux starts the user's shell, and nobody's is no shell.
  return testing_support::RanAsUnprivilegedUser({{"SOUNDCFG_UNDER_TEST", kProgram}}, {"SHELL=/bin/sh"});
}

// The installed game as a user sees it: a folder and a SOUND.CON that the
// user may not write. Each run says why in one line: a keyword's at once;
// the menu's, which is still answered, once it is done and the terminal is
// restored, below it, saying that the choice it echoed was not saved. The
// file stays as it was, and the exit code is 255. Through pipes and on a
// terminal.
TEST(SoundcfgReadOnly, AFolderThatMayNotBeWrittenIsNamedWithItsReason) {
  if (RanAsNobodyWithTheProgram()) return;
  ASSERT_TRUE(HaveTmux()) << "no tmux";
  const std::string line = "soundcfg: cannot create SOUND.CON: Permission denied";
  const std::string not_saved = "soundcfg: ROLAND was not saved: cannot create SOUND.CON: Permission denied";
  TempDir dir;
  std::filesystem::path game = dir / "game";
  std::filesystem::create_directory(game);
  testfiles::WriteBytes(game / "SOUND.CON", {1, 0});
  chmod((game / "SOUND.CON").c_str(), 0444);
  chmod(game.c_str(), 0555);
  std::string in_game = "cd '" + game.string() + "' && ";
  std::string program = "'" + Program() + "'";

  EXPECT_EQ(Shell(in_game + program + " roland > ../out 2> ../err"), 255);
  EXPECT_EQ(ReadText(dir / "out"), "");
  EXPECT_EQ(ReadText(dir / "err"), line + "\n");
  EXPECT_EQ(Shell(in_game + "printf 3 | " + program + " > ../out 2>&1"), 255);
  std::string shown = ReadText(dir / "out");
  EXPECT_EQ(shown.rfind("\x1b[", 0), 0u) << shown;
  const std::string end = ">\x1b[0;96;40mROLAND\r\n\x1b[0m" + not_saved + "\n";
  ASSERT_GE(shown.size(), end.size());
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end);

  {
    Terminal terminal(dir / "word.socket", in_game + program + " roland; echo status=$?; exec sleep 600");
    ASSERT_TRUE(terminal.WaitUntil([&] { return !terminal.LineStarting("status=").empty(); }))
        << terminal.Capture(false);
    EXPECT_EQ(terminal.Row(1), Utf32(line));
    EXPECT_EQ(terminal.LineStarting("status="), "status=255");
  }
  Terminal terminal(dir / "menu.socket", ShellAround(game, program));
  ASSERT_TRUE(MenuWaits(terminal)) << terminal.Capture(false);
  terminal.Keys("3");
  ExpectEndedWith(terminal, "255");
  EXPECT_EQ(terminal.Row(menuscreen::kPromptRow), std::u32string(22, U' ') + U">ROLAND");
  // The line stands on the row below the echo, in the terminal's own colours.
  EXPECT_EQ(terminal.Row(menuscreen::kPromptRow + 1), Utf32(not_saved));
  Screen screen = ParseCapture(terminal.Capture(true));
  ASSERT_GT(screen.size(), static_cast<size_t>(menuscreen::kPromptRow));
  EXPECT_EQ(screen[menuscreen::kPromptRow][0].ink, -1);
  EXPECT_EQ(screen[menuscreen::kPromptRow][0].paper, -1);
  EXPECT_EQ(ReadBytes(game / "SOUND.CON"), (Bytes{1, 0}));
  EXPECT_EQ(testfiles::Names(game), std::vector<std::string>{"SOUND.CON"});
}

// A folder that takes no new file, with a SOUND.CON that may be written:
// the file itself is written, in place, as the original program writes it.
TEST(SoundcfgReadOnly, AWritableFileInAFolderThatMayNotBeWrittenIsWrittenInPlace) {
  if (RanAsNobodyWithTheProgram()) return;
  TempDir dir;
  std::filesystem::path game = dir / "game";
  std::filesystem::create_directory(game);
  testfiles::WriteBytes(game / "SOUND.CON", {1, 0, 7, 7});
  chmod((game / "SOUND.CON").c_str(), 0644);
  chmod(game.c_str(), 0555);
  std::string in_game = "cd '" + game.string() + "' && ";
  EXPECT_EQ(Shell(in_game + "'" + Program() + "' roland > ../out 2> ../err"), 0);
  EXPECT_EQ(ReadText(dir / "err"), "");
  EXPECT_EQ(ReadBytes(game / "SOUND.CON"), (Bytes{2, 0}));
  EXPECT_EQ(testfiles::Names(game), std::vector<std::string>{"SOUND.CON"});
}

// A link in SOUND.CON's place, in a folder that takes no new file: written
// in place, the two bytes and the cut after them would go through the link
// into a file outside the game (here the user's own notes). The run says
// why in one line, ends with 255 and leaves the file whole.
TEST(SoundcfgReadOnly, ALinkInAFolderThatMayNotBeWrittenIsLeftAlone) {
  if (RanAsNobodyWithTheProgram()) return;
  const struct {
    const char* how;
    void (*link)(const std::filesystem::path& to, const std::filesystem::path& from);
    std::string line;
  } links[] = {
      {"symbolic", [](const auto& to, const auto& from) { std::filesystem::create_symlink(to, from); },
       "soundcfg: cannot write SOUND.CON: it is a symbolic link, and the folder takes no new file in its place"},
      {"hard", [](const auto& to, const auto& from) { std::filesystem::create_hard_link(to, from); },
       "soundcfg: cannot write SOUND.CON: the file has other names (hard links), and the folder takes no new file "
       "in its place"},
  };
  Bytes notes(101316);
  for (size_t i = 0; i < notes.size(); ++i) notes[i] = static_cast<uint8_t>(i * 7);
  for (const auto& link : links) {
    SCOPED_TRACE(link.how);
    TempDir dir;
    std::filesystem::path game = dir / "game";
    std::filesystem::create_directory(game);
    testfiles::WriteBytes(dir / "notes.txt", notes);
    link.link(dir / "notes.txt", game / "SOUND.CON");
    chmod(game.c_str(), 0555);
    EXPECT_EQ(Shell("cd '" + game.string() + "' && '" + Program() + "' roland > ../out 2> ../err"), 255);
    EXPECT_EQ(ReadText(dir / "err"), link.line + "\n");
    EXPECT_EQ(ReadBytes(dir / "notes.txt"), notes);
    chmod(game.c_str(), 0755);
  }
}

// Runs soundcfg with `arguments` in `directory` with one system call made to
// fail with EIO (a seccomp filter in the child); the exit code, and
// standard error in `err`.
int RunWithAFailingCall(const std::filesystem::path& directory, const std::vector<std::string>& arguments, long call,
                        const std::filesystem::path& err) {
  std::string path = Program();
  std::vector<std::string> words = arguments;
  std::vector<char*> argv = {path.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err_fd < 0 || dup2(err_fd, STDERR_FILENO) < 0 || chdir(directory.c_str()) != 0 ||
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(126);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Written in place, a step that fails after the two new bytes are in the
// file (cutting off the rest of the old one, flushing it) leaves the file
// holding the new choice: the line says so, instead of that it could not be
// written. The exit code stays 255.
TEST(SoundcfgReadOnly, AFailureAfterTheNewBytesAreInPlaceSaysSo) {
  if (RanAsNobodyWithTheProgram()) return;
  const struct {
    long call;
    std::string line;
    Bytes left;
  } failures[] = {
      {SYS_ftruncate, "the rest of the old file could not be cut off", {2, 0, 7, 7}},
      {SYS_fsync, "it could not be flushed to disk", {2, 0}},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.line);
    TempDir dir;
    std::filesystem::path game = dir / "game";
    std::filesystem::create_directory(game);
    testfiles::WriteBytes(game / "SOUND.CON", {1, 0, 7, 7});
    chmod(game.c_str(), 0555);
    EXPECT_EQ(RunWithAFailingCall(game, {"roland"}, failure.call, dir / "err"), 255);
    EXPECT_EQ(ReadText(dir / "err"),
              "soundcfg: SOUND.CON holds the new choice, but " + failure.line + ": Input/output error\n");
    EXPECT_EQ(ReadBytes(game / "SOUND.CON"), failure.left);
    chmod(game.c_str(), 0755);
  }
}

}  // namespace
