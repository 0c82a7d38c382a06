// The real soundcfg: through pipes, and in a terminal emulated by tmux.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

namespace {

using namespace std::chrono_literals;
using testfiles::ReadBytes;
using testfiles::TempDir;
using Bytes = std::vector<uint8_t>;

constexpr const char* kProgram = SOUNDCFG_PROGRAM;
constexpr const char* kTmux = TMUX_PROGRAM;

// Runs a shell command and gives its exit code.
int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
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
// file and with the colours reset.
TEST(SoundcfgProgram, KeysFromAPipeAndItsEnd) {
  TempDir dir;
  std::string in_dir = "cd '" + dir.path().string() + "' && ";
  EXPECT_EQ(Shell(in_dir + "printf '9x' | '" + kProgram + "' > out 2>&1"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "SOUND.CON"));
  std::string shown = ReadText(dir / "out");
  ASSERT_GE(shown.size(), 6u);
  EXPECT_EQ(shown.substr(shown.size() - 6), "\x1b[0m\r\n");

  EXPECT_EQ(Shell(in_dir + "printf '2' | '" + kProgram + "' > out 2>&1"), 0);
  EXPECT_EQ(ReadBytes(dir / "SOUND.CON"), (Bytes{1, 0}));
  EXPECT_NE(ReadText(dir / "out").find(">\x1b[0;96;40mADLIB\r\n\x1b[0m"), std::string::npos);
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

class SoundcfgTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string(kTmux).empty() || !std::filesystem::exists(kTmux)) GTEST_SKIP() << "no tmux";
    // The shell traps SIGINT for itself only, so that it reports how the
    // program ended, the terminal's mode and a line in the colours left over.
    std::string command = "cd '" + dir_.path().string() + "' && trap : INT; '" + kProgram +
                          "'; echo status=$?; echo mode=$(stty -a | tr ' ;' '\\n\\n' | "
                          "grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ' '); "
                          "echo AFTER; exec sleep 600";
    terminal_.emplace(dir_ / "tmux.socket", command);
    ASSERT_TRUE(terminal_->WaitUntil([&] { return terminal_->Row(14) == std::u32string(22, U' ') + U">"; }))
        << terminal_->Capture(false);
  }

  // How the shell saw the end: the exit status, the mode, the colours after.
  void ExpectEndedWith(const std::string& status) {
    ASSERT_TRUE(terminal_->WaitUntil([&] { return !terminal_->LineStarting("AFTER").empty(); }))
        << terminal_->Capture(false);
    EXPECT_EQ(terminal_->LineStarting("status="), "status=" + status);
    EXPECT_EQ(terminal_->LineStarting("mode="), "mode=icanon echo");
    Screen screen = ParseCapture(terminal_->Capture(true));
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
  ASSERT_TRUE(!std::string(kTmux).empty() && std::filesystem::exists(kTmux)) << "no tmux";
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

}  // namespace
