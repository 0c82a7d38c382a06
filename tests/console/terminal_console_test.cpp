#include "console/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using console::TerminalConsole;
using namespace std::chrono_literals;

// A pseudo-terminal: the console works on the slave side, the test plays the
// terminal on the master side. Output is passed on raw so that bytes compare
// exactly.
class TerminalConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    struct termios mode {};
    tcgetattr(slave_, &mode);
    mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
    tcsetattr(slave_, TCSANOW, &mode);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  // Everything the console has sent, once it has been quiet for a moment.
  std::string Shown() {
    std::string out;
    struct pollfd wait {master_, POLLIN, 0};
    while (poll(&wait, 1, 50) == 1 && (wait.revents & POLLIN)) {
      char buffer[256];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

  tcflag_t LocalModes() {
    struct termios mode {};
    tcgetattr(slave_, &mode);
    return mode.c_lflag;
  }

  // Waits (boundedly) until the console has put the terminal into key mode.
  bool AwaitKeyMode() {
    for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
      if ((LocalModes() & ICANON) == 0) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // Types `keys` once the console waits for a key, and gives the key it read.
  std::optional<uint8_t> TypeWhileWaiting(TerminalConsole& terminal, const std::string& keys) {
    std::optional<uint8_t> key;
    std::thread reader([&] { key = terminal.ReadKey(); });
    EXPECT_TRUE(AwaitKeyMode());
    EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    reader.join();
    return key;
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(TerminalConsoleTest, SendsNothingUntilUsed) {
  tcflag_t before = LocalModes();
  {
    TerminalConsole terminal(slave_, slave_);
    terminal.Restore();
  }
  EXPECT_EQ(Shown(), "");
  EXPECT_EQ(LocalModes(), before);
}

TEST_F(TerminalConsoleTest, DrawsInAnsiColoursAndUtf8AndResetsTheColours) {
  {
    TerminalConsole terminal(slave_, slave_);
    terminal.SetBackgroundColour(console::kBlack);
    terminal.SetTextColour(console::kLightCyan);
    terminal.ClearScreen();
    terminal.GoToXY(23, 5);
    terminal.SetTextColour(console::kGreen);
    terminal.Print("\xC9\xCD\xBB\r\n");
  }
  EXPECT_EQ(Shown(),
            "\x1b[0;37;40m\x1b[0;96;40m\x1b[2J\x1b[H\x1b[5;23H\x1b[0;32;40m"
            "╔═╗\r\n\x1b[0m");
}

// The PC numbers blue, green, red as bits 0, 1, 2; ANSI the other way round.
TEST_F(TerminalConsoleTest, MapsTheSixteenColours) {
  const int text[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  const int background[16] = {40, 44, 42, 46, 41, 45, 43, 47, 100, 104, 102, 106, 101, 105, 103, 107};
  TerminalConsole terminal(slave_, slave_);
  std::string expected;
  for (uint8_t c = 0; c < 16; ++c) {
    terminal.SetTextColour(c);
    expected += "\x1b[0;" + std::to_string(text[c]) + ";40m";
  }
  for (uint8_t c = 0; c < 16; ++c) {
    terminal.SetBackgroundColour(c);
    expected += "\x1b[0;97;" + std::to_string(background[c]) + "m";
  }
  terminal.Restore();
  EXPECT_EQ(Shown(), expected + "\x1b[0m");
}

TEST_F(TerminalConsoleTest, WaitsForOneKeyWithoutEchoAndGivesTheModeBack) {
  tcflag_t before = LocalModes();
  ASSERT_NE(before & ICANON, 0u);
  ASSERT_NE(before & ECHO, 0u);
  TerminalConsole terminal(slave_, slave_);
  std::optional<uint8_t> key;
  std::thread reader([&] { key = terminal.ReadKey(); });
  ASSERT_TRUE(AwaitKeyMode());
  EXPECT_EQ(LocalModes() & ECHO, 0u);
  EXPECT_NE(LocalModes() & ISIG, 0u);
  // No Enter: the key counts on its own.
  ASSERT_EQ(write(master_, "3", 1), 1);
  reader.join();
  EXPECT_EQ(key, uint8_t{'3'});
  EXPECT_EQ(LocalModes(), before);
  EXPECT_EQ(Shown(), "");
}

TEST_F(TerminalConsoleTest, SwallowsTheEscapeSequencesOfKeysWithoutACharacter) {
  struct Case {
    std::string typed;
    uint8_t key;
  };
  const Case cases[] = {
      {"\x1b[1~4", '4'},                         // Home: never the key 1
      {"\x1bOP\x1b[A\x1b[15;2~2", '2'},          // F1, cursor up, Shift+F5
      {"\x1b[[A\x1b" "1" "3", '3'},              // Linux console F1, Alt+1
      {"\x1b\x1b[B1", '1'},                      // Alt+cursor down
  };
  for (const Case& c : cases) {
    TerminalConsole terminal(slave_, slave_);
    EXPECT_EQ(TypeWhileWaiting(terminal, c.typed), c.key);
  }
}

TEST_F(TerminalConsoleTest, ALoneEscapeIsAKey) {
  TerminalConsole terminal(slave_, slave_);
  EXPECT_EQ(TypeWhileWaiting(terminal, "\x1b"), uint8_t{0x1B});
}

// A paste or a stuck key sends Escape bytes without end. They are taken in a
// loop: a reader on a small stack reads through them to the next key, and the
// terminal's mode comes back.
TEST_F(TerminalConsoleTest, AFloodOfEscapeBytesIsSwallowedOnASmallStack) {
  tcflag_t before = LocalModes();
  TerminalConsole terminal(slave_, slave_);
  struct Reader {
    TerminalConsole* terminal;
    std::vector<uint8_t> keys;
    bool ended = false;
  } reader{&terminal, {}, false};
  auto read_keys = [](void* arg) -> void* {
    auto* r = static_cast<Reader*>(arg);
    // Lone Escape keys may show where the writer fell behind; the loop ends at the 7.
    while (std::optional<uint8_t> key = r->terminal->ReadKey()) {
      r->keys.push_back(*key);
      if (*key == '7') return nullptr;
    }
    r->ended = true;
    return nullptr;
  };
  // 512 KiB: a stack frame for each Escape byte would need several MiB.
  pthread_attr_t small_stack;
  pthread_attr_init(&small_stack);
  pthread_attr_setstacksize(&small_stack, 512 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &small_stack, read_keys, &reader), 0);
  pthread_attr_destroy(&small_stack);
  ASSERT_TRUE(AwaitKeyMode());
  const std::string typed = std::string(100000, '\x1b') + "[A7";
  EXPECT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  pthread_join(thread, nullptr);
  EXPECT_FALSE(reader.ended);
  ASSERT_FALSE(reader.keys.empty());
  EXPECT_EQ(reader.keys.back(), '7');
  EXPECT_EQ(LocalModes(), before);
}

TEST_F(TerminalConsoleTest, TheTerminalGoingAwayEndsTheWait) {
  TerminalConsole terminal(slave_, slave_);
  std::optional<uint8_t> key = uint8_t{0};
  std::thread reader([&] { key = terminal.ReadKey(); });
  ASSERT_TRUE(AwaitKeyMode());
  close(master_);
  master_ = -1;
  reader.join();
  EXPECT_EQ(key, std::nullopt);
  EXPECT_EQ(terminal.ReadKey(), std::nullopt);
}

TEST(TerminalConsolePipe, ReadsKeysAsPlainBytesUntilTheEnd) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(write(pipe_ends[1], "a\x1b[", 3), 3);
  close(pipe_ends[1]);
  int null_out = open("/dev/null", O_WRONLY);
  {
    TerminalConsole terminal(pipe_ends[0], null_out);
    EXPECT_EQ(terminal.ReadKey(), uint8_t{'a'});
    EXPECT_EQ(terminal.ReadKey(), uint8_t{0x1B});
    EXPECT_EQ(terminal.ReadKey(), uint8_t{'['});
    EXPECT_EQ(terminal.ReadKey(), std::nullopt);
  }
  close(pipe_ends[0]);
  close(null_out);
}

// A stop signal while a key is awaited: the colours and the mode come back
// first, then the program ends by that signal.
TEST_F(TerminalConsoleTest, AStopSignalRestoresTheTerminalThenEndsTheProgram) {
  tcflag_t before = LocalModes();
  EXPECT_EXIT(
      {
        TerminalConsole terminal(slave_, slave_);
        terminal.SetTextColour(console::kGreen);
        kill(getpid(), SIGTERM);
        if (terminal.ReadKey()) _exit(3);
        terminal.Restore();
        _exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  std::string shown = Shown();
  ASSERT_GE(shown.size(), 6u);
  EXPECT_EQ(shown.substr(shown.size() - 6), "\x1b[0m\r\n");
  EXPECT_EQ(LocalModes(), before);
}

// Output held with Ctrl+S (XOFF) blocks every write to the terminal. A
// signal still ends the program at once: what the terminal did not take is
// dropped, the output is let go so that the colours are reset, and the mode
// comes back as it was. SIGALRM arrives while the screen waits to be written.
TEST_F(TerminalConsoleTest, ASignalEndsTheProgramWhileTheOutputIsHeld) {
  struct termios before {};
  tcgetattr(slave_, &before);
  ASSERT_NE(before.c_iflag & IXON, 0u);
  ASSERT_EQ(write(master_, "\x13", 1), 1);
  // The line discipline takes the XOFF on its own time.
  for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
    struct pollfd writable = {slave_, POLLOUT, 0};
    if (poll(&writable, 1, 0) == 0) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EXIT(
      {
        TerminalConsole terminal(slave_, slave_);
        terminal.SetTextColour(console::kGreen);
        terminal.Print(std::string(100, 'x'));
        alarm(1);
        if (terminal.ReadKey()) _exit(3);
        terminal.Restore();
        _exit(0);
      },
      testing::KilledBySignal(SIGALRM), "");
  EXPECT_EQ(Shown(), "\x1b[0m\r\n");
  struct termios after {};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // The output runs again.
  struct pollfd writable = {slave_, POLLOUT, 0};
  ASSERT_EQ(poll(&writable, 1, 1000), 1) << "the terminal's output is still held";
  EXPECT_EQ(write(slave_, "ok", 2), 2);
  EXPECT_EQ(Shown(), "ok");
}

// A signal the program was started to ignore (SIGHUP under nohup) stays
// ignored: it breaks no key read off.
TEST(TerminalConsoleSignals, AnIgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        int keys[2];
        if (pipe(keys) != 0 || write(keys[1], "1", 1) != 1) _exit(4);
        int null_out = open("/dev/null", O_WRONLY);
        TerminalConsole terminal(keys[0], null_out);
        terminal.SetTextColour(console::kGreen);
        raise(SIGHUP);
        std::optional<uint8_t> key = terminal.ReadKey();
        terminal.Restore();
        _exit(key == uint8_t{'1'} ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
