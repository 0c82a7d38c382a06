// The subtitle captures as the program writes them: on generated games
// against the model of the ticker (INTRO_SUBTITLE_SEEDS=FIRST-LAST plays
// other seeds); the cases of fixtures/cases_headlines.txt over the demo
// game against expected/cases.srt (INTRO_UPDATE_GOLDEN=1 writes it
// afresh); a show ended early by a missing picture and by a signal; a
// translation; and the films' subtitle tracks as ffprobe and ffmpeg read them.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/cues.h"
#include "host/process/child_process.h"
#include "tests/subtitles/show_generator.h"
#include "tests/subtitles/ticker_model.h"
#include "tests/support/files.h"
#include "tests/support/fixture_game.h"
#include "tests/support/spawn.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::TempDir;

constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kTick = 65536;

// Frame n of a headless show starts at n ticks; in milliseconds as the
// films round their microseconds.
uint64_t FrameMs(uint64_t frame) {
  uint64_t us = (frame * kTick * 1'000'000 + kPitHz / 2) / kPitHz;
  return (us + 500) / 1000;
}

struct Cue {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string text;
  bool operator==(const Cue&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cue& cue) {
  return out << cue.start << " --> " << cue.end << " \"" << cue.text << "\"";
}

uint64_t ParseTime(const std::string& time) {
  return std::stoull(time.substr(0, 2)) * 3'600'000 + std::stoull(time.substr(3, 2)) * 60'000 +
         std::stoull(time.substr(6, 2)) * 1000 + std::stoull(time.substr(9, 3));
}

// The cues of a SubRip file: a number, the times, the lines, an empty
// line; the texts as a reader sees them, without the word joiners that
// keep signs from reading as markup.
std::vector<Cue> ParseSrt(const std::string& srt) {
  std::vector<Cue> cues;
  std::istringstream in(srt);
  for (std::string number, times; std::getline(in, number) && std::getline(in, times);) {
    Cue cue{ParseTime(times.substr(0, 12)), ParseTime(times.substr(17, 12)), ""};
    for (std::string line; std::getline(in, line) && !line.empty();) cue.text += (cue.text.empty() ? "" : "\n") + line;
    for (size_t at; (at = cue.text.find("\u2060")) != std::string::npos;) cue.text.erase(at, 3);
    cues.push_back(cue);
  }
  return cues;
}

// The cues of a WebVTT file as ours are written, the character references undone.
std::vector<Cue> ParseVtt(const std::string& vtt) {
  std::vector<Cue> cues;
  std::istringstream in(vtt);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "WEBVTT");
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Cue cue{ParseTime(line.substr(0, 12)), ParseTime(line.substr(17, 12)), ""};
    while (std::getline(in, line) && !line.empty()) {
      for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, std::string(from).size(), to);
      }
      cue.text += (cue.text.empty() ? "" : "\n") + line;
    }
    cues.push_back(cue);
  }
  return cues;
}

struct Ran {
  int code = -1;
  std::string errors;
};

Ran RunIntro(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), INTRO_PROGRAM);
  fs::path err = dir / "stderr.txt";
  Ran run;
  run.code = testing_support::Spawn(dir, std::move(args), "", err.string());
  run.errors = ReadText(err);
  return run;
}

// A copy of the demo game without picture `missing` (0: with all).
void CopyDemoGame(const fs::path& to, int missing = 0) {
  fs::copy(INTRO_GAME_DIR, to, fs::copy_options::recursive);
  if (missing) fs::remove(to / "GRAPHICS" / ("PIC" + std::to_string(missing) + ".LBM"));
}

TEST(SubtitleCaptures, GeneratedGamesAgreeWithTheModel) {
  std::vector<uint64_t> seeds = {2, 8, 12};
  if (const char* range = std::getenv("INTRO_SUBTITLE_SEEDS")) {
    std::string text = range;
    size_t dash = text.find('-');
    seeds.clear();
    for (uint64_t s = std::stoull(text.substr(0, dash)); s <= std::stoull(text.substr(dash + 1)); ++s)
      seeds.push_back(s);
  }
  for (uint64_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    showmodel::GeneratedShow show = showmodel::GenerateShow(seed);
    TempDir dir;
    testing_support::WriteFixtureGame(dir, show.MissingPicture());
    dir.Write("GRAPHICS/VELFAL1.BIN", show.font);
    dir.Write("bank", show.bank);
    std::vector<std::string> args = {"--headless", "--headlines", "bank",        "--record",   "show.srt",
                                     "--record",   "show.vtt",    "--frame-log", "watched.log"};
    if (!show.keys.empty()) args.insert(args.end(), {"--keys", show.KeysArgument()});
    Ran run = RunIntro(dir.path(), args);
    EXPECT_EQ(run.code, show.missing_scene < 0 ? 0 : 1) << run.errors;

    showmodel::ModelShow model =
        showmodel::PlayShow(showmodel::Font::Parse(show.font), show.bank, show.keys, show.missing_scene);
    std::vector<Cue> want;
    for (const showmodel::ModelCue& cue : model.cues)
      want.push_back({FrameMs(cue.first_frame), FrameMs(cue.end_frame), cue.text});
    EXPECT_EQ(ParseSrt(ReadText(dir / "show.srt")), want);
    EXPECT_EQ(ParseVtt(ReadText(dir / "show.vtt")), want);

    // Writing the headlines down changes no frame.
    args = {"--headless", "--headlines", "bank", "--frame-log", "plain.log"};
    if (!show.keys.empty()) args.insert(args.end(), {"--keys", show.KeysArgument()});
    RunIntro(dir.path(), args);
    EXPECT_EQ(ReadText(dir / "watched.log"), ReadText(dir / "plain.log"));
  }
}

class Cases : public testing::Test {
 protected:
  TempDir dir;
  std::vector<std::string> Args(const std::string& game) const {
    return {"--headless", "--game", game, "--sound", "nosound", "--headlines", CASES_BANK, "--keys", "100,700"};
  }
  std::vector<Cue> Expected() const { return ParseSrt(ReadText(fs::path(SUBTITLES_EXPECTED) / "cases.srt")); }
};

TEST_F(Cases, AsExpected) {
  std::vector<std::string> args = Args(INTRO_GAME_DIR);
  args.insert(args.end(), {"--record", "show.srt", "--record", "show.vtt"});
  Ran run = RunIntro(dir.path(), args);
  ASSERT_EQ(run.code, 0) << run.errors;
  std::string srt = ReadText(dir / "show.srt");
  fs::path expected = fs::path(SUBTITLES_EXPECTED) / "cases.srt";
  if (const char* update = std::getenv("INTRO_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(expected, std::ios::binary) << srt;
    GTEST_SKIP() << "wrote " << expected;
  }
  EXPECT_EQ(srt, ReadText(expected));
  std::vector<Cue> cues = ParseSrt(srt);
  ASSERT_EQ(cues.size(), 27u);
  EXPECT_EQ(ParseVtt(ReadText(dir / "show.vtt")), cues);
  // The soft hyphen shows where it split the word at a line's end, and not
  // where the whole word moved down.
  EXPECT_NE(cues[0].text.find("die Eisenbahn-\nbrücke"), std::string::npos) << cues[0];
  EXPECT_NE(cues[1].text.find("die\nEisenbahnbrücke."), std::string::npos) << cues[1];
  EXPECT_EQ(cues[2].text, "Kurse <fallen> & Händler fliehen.");
  EXPECT_NE(srt.find("Kurse <\u2060fallen> & Händler"), std::string::npos);
  EXPECT_EQ(cues[25].text, "Goldpreise steigen weiter.");
  // Headlines share the screen.
  EXPECT_LT(cues[1].start, cues[0].end);
  EXPECT_LT(cues[2].start, cues[0].end);
}

// The cues of a show that ended early: those that ended before are the
// whole show's, those on the screen at the end end there, at the end of
// the last frame, and no later one started.
void ExpectCutShort(const std::vector<Cue>& cut, const std::vector<Cue>& whole, uint64_t end) {
  ASSERT_LT(cut.size(), whole.size());
  ASSERT_FALSE(cut.empty());
  for (size_t i = 0; i < cut.size(); ++i) {
    if (whole[i].end <= end) {
      EXPECT_EQ(cut[i], whole[i]);
    } else {
      EXPECT_EQ(cut[i], (Cue{whole[i].start, end, whole[i].text}));
    }
  }
  EXPECT_GT(whole[cut.size()].start, end - 1);
}

TEST_F(Cases, AMissingPictureEndsTheCuesWithTheLastFrame) {
  CopyDemoGame(dir / "game", 3);
  std::vector<std::string> args = Args("game");
  args.insert(args.end(), {"--record", "show.srt", "--frame-log", "frames.log"});
  Ran run = RunIntro(dir.path(), args);
  ASSERT_EQ(run.code, 1) << run.errors;
  std::string log = ReadText(dir / "frames.log");
  uint64_t frames = static_cast<uint64_t>(std::count(log.begin(), log.end(), '\n')) - 1;
  ExpectCutShort(ParseSrt(ReadText(dir / "show.srt")), Expected(), FrameMs(frames));
}

TEST_F(Cases, ASignalEndsTheCuesWithTheLastFrame) {
  // The show waits for room in a frame log on a FIFO that is not read;
  // SIGTERM ends it there.
  fs::path fifo = dir / "frames.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // A page's worth of lines fills it, some 140 frames into the first scene.
  ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
  std::vector<std::string> args = Args(INTRO_GAME_DIR);
  args.insert(args.begin(), INTRO_PROGRAM);
  args.insert(args.end(), {"--record", "show.srt", "--frame-log", fifo.string()});
  host::ChildOptions options;
  options.args = args;
  options.directory = dir.path().string();
  host::ChildProcess intro;
  std::string error;
  ASSERT_TRUE(intro.Start(options, error)) << error;
  int waiting = 0;
  for (int tries = 0; tries < 2000 && waiting < 4000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ioctl(reader, FIONREAD, &waiting);
  }
  ASSERT_GE(waiting, 4000) << "the show never filled the FIFO";
  kill(intro.pid(), SIGTERM);
  fcntl(reader, F_SETFL, 0);
  testing_support::ReadAll(reader);
  close(reader);
  std::optional<host::ChildStatus> status = intro.Wait();
  ASSERT_TRUE(status);
  std::vector<Cue> cut = ParseSrt(ReadText(dir / "show.srt"));
  ASSERT_FALSE(cut.empty());
  // The show's last frame ended where the last cue still on the screen ends.
  uint64_t end = 0;
  for (const Cue& cue : cut) end = std::max(end, cue.end);
  uint64_t frames = 0;
  while (FrameMs(frames) < end) ++frames;
  EXPECT_EQ(FrameMs(frames), end);
  ExpectCutShort(cut, Expected(), end);
}

TEST_F(Cases, ATranslationReplacesTheTextsNotTheTimes) {
  std::vector<std::string> args = Args(INTRO_GAME_DIR);
  args.insert(args.end(), {"--record", "show.vtt", "--translation", CASES_TRANSLATION});
  Ran run = RunIntro(dir.path(), args);
  ASSERT_EQ(run.code, 0) << run.errors;
  std::vector<Cue> want = Expected();
  want[0].text = "Heavily armed rebels blow up the railway bridge\nover the River Morva near Grauwald.";
  want[2].text = "Prices <fall> & traders flee.";
  EXPECT_EQ(ParseVtt(ReadText(dir / "show.vtt")), want);
}

TEST_F(Cases, ATranslationThatIsNotOneIsRefusedBeforeTheShow) {
  std::string full;
  for (int place = 1; place <= 27; ++place) full += std::to_string(place) + "\tx\n";
  struct Refused {
    std::string file;
    const char* error;
  };
  const Refused refused[] = {
      {"30\tToo far\n", "intro: translation 'bad.txt': line 1: the place is not one of 1 to 27\n"},
      {"1\tGr\xFC\xDF"
       "e\n",
       "intro: translation 'bad.txt': line 1: not UTF-8\n"},
      {full + "27\tagain\n",
       "intro: translation 'bad.txt': line 28: more than 27 headlines; a translation has one line for each place at "
       "most\n"},
  };
  for (const Refused& r : refused) {
    dir.Write("bad.txt", r.file);
    std::vector<std::string> args = Args(INTRO_GAME_DIR);
    args.insert(args.end(), {"--record", "show.srt", "--translation", "bad.txt"});
    Ran run = RunIntro(dir.path(), args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.errors, r.error);
    EXPECT_FALSE(fs::exists(dir / "show.srt"));
  }
}

// ffprobe's line for the films' subtitle stream.
std::string SubtitleStream(const fs::path& film) {
  host::ChildProcess probe;
  int out = testing_support::SpawnReading(
      {"ffprobe", "-v", "error", "-select_streams", "s", "-show_entries",
       "stream=codec_name:stream_tags=language:stream_disposition=default", "-of", "compact", film.string()},
      probe);
  std::string text = testing_support::ReadAll(out);
  probe.Wait();
  return text;
}

// The film's subtitle track as ffmpeg writes it out as SubRip.
std::vector<Cue> Extracted(const fs::path& film) {
  host::ChildProcess ffmpeg;
  int out = testing_support::SpawnReading(
      {"ffmpeg", "-v", "error", "-i", film.string(), "-map", "0:s", "-f", "srt", "pipe:1"}, ffmpeg);
  std::string srt = testing_support::ReadAll(out);
  ffmpeg.Wait();
  for (size_t at; (at = srt.find('\r')) != std::string::npos;) srt.erase(at, 1);
  return ParseSrt(srt);
}

TEST_F(Cases, TheFilmsCarryTheSameCues) {
  // A show that ends after its first scene, to keep the films short.
  CopyDemoGame(dir / "game", 5);
  std::vector<std::string> args = Args("game");
  args.insert(args.end(), {"--record", "show.srt", "--record", "show.mkv", "--record", "show.mp4"});
  Ran run = RunIntro(dir.path(), args);
  ASSERT_EQ(run.code, 1) << run.errors;
  std::vector<Cue> cues = ParseSrt(ReadText(dir / "show.srt"));
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(SubtitleStream(dir / "show.mkv"), "stream|codec_name=subrip|disposition:default=0|tag:language=ger\n");
  EXPECT_EQ(Extracted(dir / "show.mkv"), cues);
  EXPECT_EQ(SubtitleStream(dir / "show.mp4"), "stream|codec_name=mov_text|disposition:default=0|tag:language=ger\n");
  // One text at a time: the headlines on the screen together.
  std::vector<host::Cue> ours;
  for (const Cue& cue : cues) ours.push_back({cue.start, cue.end, cue.text});
  std::vector<Cue> together;
  for (const host::Cue& cue : host::OneAtATime(ours)) together.push_back({cue.start_ms, cue.end_ms, cue.text});
  EXPECT_EQ(Extracted(dir / "show.mp4"), together);
}

}  // namespace
