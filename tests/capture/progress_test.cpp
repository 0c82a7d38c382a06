#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "host/capture/capture_progress.h"
#include "host/headless/headless_host.h"
#include "pc/pc.h"
#include "tests/support/machine.h"
#include "tests/support/spawn.h"

namespace {

// A host whose clock the test sets.
struct ClockHost : host::HeadlessHost {
  uint64_t now = 0;
  uint64_t Now() const override { return now; }
};

// Everything written to the terminal so far.
std::string Drain(int master) {
  std::string out;
  char buffer[4096];
  pollfd ready{master, POLLIN, 0};
  while (poll(&ready, 1, 200) > 0) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct Terminal {
  int master = -1, slave = -1;
  Terminal() {
    termios raw{};
    cfmakeraw(&raw);
    EXPECT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
  }
  ~Terminal() {
    close(master);
    if (slave >= 0) close(slave);
  }
};

// Forty frames a tenth of a second apart: the line is rewritten at most
// four times a second, names the scene by the pictures opened since the
// first frame, and ends with the output and its size.
TEST(CaptureProgress, RewritesOneLineAndEndsWithTheOutput) {
  testing_support::TempDir dir;
  std::ofstream(dir.path() / "PIC.LBM") << "picture";
  std::string output = (dir.path() / "show.wav").string();
  std::ofstream(output) << std::string(2500, 'x');

  Terminal terminal;
  ASSERT_TRUE(host::CaptureProgress::Wanted(terminal.slave));
  auto start = std::chrono::steady_clock::now();
  auto wall = start;
  host::CaptureProgress progress(terminal.slave, {output}, [&wall] { return wall; });
  ClockHost clock;
  pc::Pc pc(clock);
  pc.dos().SetCurrentDirectory(dir.path());
  auto first = pc.dos().Open("PIC.LBM");  // the first scene's picture, before its first frame
  ASSERT_TRUE(first);
  pc.dos().Close(*first);
  std::array<uint8_t, 768> dac{};
  std::vector<uint8_t> video(64000);
  for (uint32_t i = 0; i < 40; ++i) {
    if (i == 20) pc.dos().Close(*pc.dos().Open("pic.lbm"));  // the second scene begins
    clock.now = (i + 1) * pc::kPitClocksPerTick;
    wall = start + std::chrono::milliseconds(100 * (i + 1));
    pc::FrameRecord frame;
    frame.index = i;
    frame.video = video;
    frame.dac = &dac;
    progress.Frame(pc, frame);
  }
  progress.End(pc, 0);
  progress.Finish();
  std::string out = Drain(terminal.master);

  // Four seconds of frames: a line every 0.3 s at most, then the last one.
  EXPECT_GE(Count(out, "\r"), 10u) << out;
  EXPECT_LE(Count(out, "\r"), 15u) << out;
  EXPECT_EQ(Count(out, "\n"), 1u) << out;
  EXPECT_NE(out.find("of the show, scene 1,"), std::string::npos) << out;
  EXPECT_NE(out.find("of the show, scene 2,"), std::string::npos) << out;
  // 40 ticks are 2.2 s of the show, captured in 4 s of the wall clock.
  size_t last = out.rfind('\r');
  EXPECT_EQ(out.substr(last), "\r0:02.2 of the show, scene 2, 0.5x real time: " + output + " (2.5 kB)\x1b[K\n");
}

// Runs intro on the quick fixture show with `stderr_fd` as its standard
// error; the exit code.
int RunIntro(const std::vector<std::string>& extra, int stderr_fd) {
  std::vector<std::string> args = {INTRO_PROGRAM, "--headless", "--game", ALPHA_GAME};
  args.insert(args.end(), extra.begin(), extra.end());
  return testing_support::Spawn({}, std::move(args), "", "", stderr_fd);
}

// The program shows progress for --wav and --record on a terminal, and
// says nothing on a pipe.
TEST(CaptureProgress, OnlyATerminalGetsTheLine) {
  testing_support::TempDir dir;
  std::string wav = (dir.path() / "music.wav").string();
  std::string gif = (dir.path() / "show.gif").string();
  {
    Terminal terminal;
    ASSERT_EQ(RunIntro({"--wav", wav, "--record", gif}, terminal.slave), 0);
    close(terminal.slave);
    terminal.slave = -1;
    std::string out = Drain(terminal.master);
    EXPECT_NE(out.find("of the show, scene 8,"), std::string::npos) << out;
    EXPECT_NE(out.find(": " + wav + " ("), std::string::npos) << out;
    EXPECT_NE(out.find(", " + gif + " ("), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n') << out;
  }
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(host::CaptureProgress::Wanted(ends[1]));
  ASSERT_EQ(RunIntro({"--wav", wav}, ends[1]), 0);
  close(ends[1]);
  char byte;
  EXPECT_EQ(read(ends[0], &byte, 1), 0) << "standard error was written on a pipe";
  close(ends[0]);
}

// --headless alone plays into nothing: on a terminal one line says so and
// how to keep the show; on a pipe nothing is said.
TEST(HeadlessHint, AloneOnATerminalItSaysTheShowGoesNowhere) {
  {
    Terminal terminal;
    ASSERT_EQ(RunIntro({}, terminal.slave), 0);
    close(terminal.slave);
    terminal.slave = -1;
    EXPECT_EQ(Drain(terminal.master),
              "intro: --headless without --record or --frame-log plays the show into nothing; --record show.mp4 "
              "captures it\n");
  }
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(RunIntro({}, ends[1]), 0);
  close(ends[1]);
  char byte;
  EXPECT_EQ(read(ends[0], &byte, 1), 0) << "standard error was written on a pipe";
  close(ends[0]);
}

}  // namespace
