// A signal during a headless show with captures (issue: SIGTERM used to
// leave a WAV of no data, SIGINT was not acted on): the show ends through
// its normal exit, the captures are closed as whole, shorter files, one
// line names the signal, and the process ends as that signal ends one.
// The frame log goes to a FIFO that the test reads slowly, so that the show
// is still running when the signal comes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/process/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadText;

uint32_t Le32(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
         uint32_t(uint8_t(bytes[at + 3])) << 24;
}

class SignalDuringTheShow : public testing::TestWithParam<int> {};

TEST_P(SignalDuringTheShow, EndsItWithWholeShorterFilesAndTheSignalsStatus) {
  const int signal = GetParam();
  testing_support::TempDir dir;
  std::filesystem::path fifo = dir.path() / "frames";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::path wav = dir.path() / "show.wav";
  // Our end of the FIFO first, so that intro finds a reader.
  int frames = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(frames, 0);

  host::ChildOptions options;
  options.args = {INTRO_PROGRAM, "--headless",  "--sound",  "adlib",
                  "--frame-log", fifo.string(), "--record", wav.string()};
  options.directory = DEMO_GAME;
  options.error = host::ChildStream::File((dir.path() / "err").string());
  host::ChildProcess intro;
  std::string error;
  ASSERT_TRUE(intro.Start(options, error)) << error;

  // The show runs once its first lines come; it cannot end while the FIFO
  // is full and unread.
  std::string log;
  char buffer[4096];
  while (log.empty()) {
    ssize_t got = read(frames, buffer, sizeof buffer);
    if (got > 0) log.append(buffer, size_t(got));
    if (got <= 0) usleep(1000);
  }
  ASSERT_EQ(kill(intro.pid(), signal), 0);
  // Then everything, to the end.
  fcntl(frames, F_SETFL, 0);
  for (ssize_t got; (got = read(frames, buffer, sizeof buffer)) != 0;) {
    if (got > 0) log.append(buffer, size_t(got));
  }
  close(frames);
  std::optional<host::ChildStatus> status = intro.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, signal);
  EXPECT_EQ(ReadText(dir.path() / "err"),
            std::string("intro: the show was ended by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + "\n");

  // The frame log ends as a show ends, well before the show's 2,983 lines.
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log.substr(log.size() - 6), "end 0\n");
  size_t lines = size_t(std::count(log.begin(), log.end(), '\n'));
  EXPECT_LT(lines, 2983u);
  // The WAV is whole: its header's sizes are those of the file, and it holds sound.
  std::string music = ReadText(wav);
  ASSERT_GE(music.size(), 44u);
  EXPECT_EQ(music.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(music, 4), music.size() - 8);
  EXPECT_EQ(Le32(music, 40), music.size() - 44);
  EXPECT_GT(music.size(), 44u + 44100u * 4u);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheShow, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

}  // namespace
