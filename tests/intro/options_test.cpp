// Runs the intro program with options that cannot be honoured, and with
// options that name more than one file, and checks what it says and how it
// ends: exit 2 and one line before the show starts, never an abort.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/fluidsynth/fluid_synth.h"
#include "tests/support/files.h"
#include "tests/support/spawn.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadText;

struct Result {
  int code = -1;  // the exit code, or -1 after a signal
  std::string err;
};

// Runs intro in `dir` with `args`, no shell between; standard error is kept.
Result RunIntro(const std::filesystem::path& dir, std::vector<std::string> args) {
  testing_support::TempDir out("intro-err");
  std::string err_path = (out.path() / "err").string();
  args.insert(args.begin(), INTRO_PROGRAM);
  Result result;
  result.code = testing_support::Spawn(dir, std::move(args), "/dev/null", err_path);
  result.err = ReadText(err_path);
  return result;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class IntroOptions : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.path() / "folder");
    mkfifo((dir.path() / "fifo").c_str(), 0600);
    dir.Write("big.bank", std::vector<uint8_t>(3633, 0));
    dir.Write("small.bank", std::vector<uint8_t>(100, 0));
    dir.Write("not.sf2", std::vector<uint8_t>(100, 0));
  }
  testing_support::TempDir dir;
};

// Each gives exit 2 and one line naming the problem, before anything plays.
TEST_F(IntroOptions, OptionsThatCannotBeHonouredEndBeforeTheShow) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"--headlines", "folder"}, "headline bank 'folder' is a directory"},
      {{"--headlines", "/dev/zero"}, "headline bank '/dev/zero' is not a regular file"},
      {{"--headlines", "fifo"}, "headline bank 'fifo' is not a regular file"},
      {{"--headlines", "big.bank"}, "has 3633 bytes, not 3632"},
      {{"--headlines", "small.bank"}, "has 100 bytes, not 3632"},
      {{"--headlines", "missing.bank"}, "cannot open headline bank 'missing.bank'"},
      {{"--soundfont", "/nonexistent.sf2"}, "is not a SoundFont that can be loaded"},
      {{"--soundfont", "not.sf2"}, "is not a SoundFont that can be loaded"},
      {{"--wav", "x.mp3"}, "--wav takes a file name ending in .wav"},
      // The endings it lists are the registry's (tests/capture/capture_test.cpp).
      {{"--record", "x.mp3"}, "--record takes a file name ending in .gif, "},
      {{"--translation", "folder"}, "translation 'folder' is a directory"},
      {{"--translation", "fifo"}, "translation 'fifo' is not a regular file"},
      {{"--translation", "big.bank"}, "translation 'big.bank': line 1: expected a place from 1 to 27, a tab and"},
      {{"--record", "no/such/dir/show.gif"}, "cannot create 'no/such/dir/show.gif'"},
      {{"--frame-log", "no/such/dir/log"}, "cannot write frame log"},
      {{"--game", "missing"}, "--game 'missing' is not a directory"},
      {{"--game", "fifo"}, "--game 'fifo' is not a directory"},
      {{"--renderer", "vulkan"}, "--renderer takes auto, software or gpu"},
      // The keywords it lists are the table's (tests/soundconfig/keyword_test.cpp).
      {{"--sound", "rol"}, "--sound takes "},
      {{"--sound", "roland", "--soundfont", "not.sf2"}, "is not a SoundFont that can be loaded"},
      // A name from outside is written out: the message stays one line.
      {{"--record", "no/such/dir/new\nline.gif"}, "cannot create 'no/such/dir/new\\nline.gif'"},
      {{"--frame-log", "no/such/dir/\x1b[2Jlog"}, "cannot write frame log 'no/such/dir/\\e[2Jlog'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--headless");
    Result result = RunIntro(dir.path(), args);
    EXPECT_EQ(result.code, 2) << c.args[0] << " " << c.args[1] << ": " << result.err;
    EXPECT_EQ(Lines(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    // The show never began: no missing-file message from the program.
    EXPECT_EQ(result.err.find("Error - File"), std::string::npos) << result.err;
  }
}

// The SoundFont is checked by loading it as the show would: one that only
// starts like a SoundFont ends the run before the show with one line, and
// none of the libraries' own; the whole file passes without a word.
TEST_F(IntroOptions, ASoundFontIsCheckedByLoadingIt) {
  std::string found = host::FindSoundFont("");
  ASSERT_FALSE(found.empty()) << "no General MIDI SoundFont: scripts/deps installs timgm6mb-soundfont";
  const std::string whole = ReadText(found);
  size_t presets = whole.find("pdta");
  ASSERT_NE(presets, std::string::npos);
  std::string flipped = whole;
  // The preset headers' data, behind the list's and the sub-chunk's headers.
  for (size_t i = presets + 12; i < presets + 212; ++i) flipped[i] = static_cast<char>(~flipped[i]);
  std::string huge = whole;
  huge.replace(4, 4, "\xFF\xFF\xFF\xFF");
  const struct {
    const char* name;
    std::string bytes;
  } damaged[] = {
      {"12.sf2", whole.substr(0, 12)},
      {"1000.sf2", whole.substr(0, 1000)},
      {"100000.sf2", whole.substr(0, 100000)},
      {"short.sf2", whole.substr(0, whole.size() - 10)},
      {"flipped.sf2", flipped},
      {"huge.sf2", huge},
  };
  for (const auto& file : damaged) {
    dir.Write(file.name, file.bytes);
    Result result = RunIntro(dir.path(), {"--headless", "--soundfont", file.name});
    EXPECT_EQ(result.code, 2) << file.name;
    EXPECT_EQ(result.err,
              "intro: --soundfont '" + std::string(file.name) + "' is not a SoundFont that can be loaded\n");
  }
  Result played = RunIntro(ALPHA_GAME, {"--headless", "--soundfont", found});
  EXPECT_EQ(played.code, 0);
  EXPECT_EQ(played.err, "");
}

// Two outputs that lead to one file would write over each other: refused
// with one line before anything is made, whichever way they lead there. A
// device that keeps nothing, such as /dev/null, takes any number.
TEST_F(IntroOptions, OutputsThatAreOneFileAreRefusedBeforeAnythingIsMade) {
  namespace fs = std::filesystem;
  const struct {
    const char* how;
    std::vector<std::string> outputs;
    std::function<void(const fs::path&)> set_up;
  } cases[] = {
      {"one name twice", {"--frame-log", "a.wav", "--record", "a.wav"}, [](const fs::path&) {}},
      {"two spellings", {"--record", "a.gif", "--record", "./a.gif"}, [](const fs::path&) {}},
      {"a hard link",
       {"--record", "a.gif", "--record", "b.wav"},
       [](const fs::path& d) {
         std::ofstream(d / "a.gif") << "kept";
         fs::create_hard_link(d / "a.gif", d / "b.wav");
       }},
      {"a link to a file not made yet",
       {"--record", "a.gif", "--record", "b.mkv"},
       [](const fs::path& d) { fs::create_symlink("a.gif", d / "b.mkv"); }},
      {"a linked folder",
       {"--record", "sub/a.wav", "--frame-log", "link/a.wav"},
       [](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::create_directory_symlink("sub", d / "link");
       }},
  };
  auto listing = [](const fs::path& d) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(d)) {
      names.push_back(entry.path().string() + " " + (entry.is_regular_file() ? ReadText(entry.path()) : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    testing_support::TempDir run;
    c.set_up(run.path());
    std::vector<std::string> before = listing(run.path());
    std::vector<std::string> args = c.outputs;
    args.insert(args.begin(), {"--headless", "--game", ALPHA_GAME});
    Result result = RunIntro(run.path(), args);
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(Lines(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find("are one file; each output needs a file of its own"), std::string::npos) << result.err;
    EXPECT_EQ(listing(run.path()), before);
  }

  fs::create_symlink("/dev/null", dir.path() / "null.wav");
  Result discarded =
      RunIntro(dir.path(), {"--headless", "--game", ALPHA_GAME, "--frame-log", "/dev/null", "--record", "null.wav"});
  EXPECT_EQ(discarded.code, 0);
  EXPECT_EQ(discarded.err, "");
}

TEST_F(IntroOptions, ValuesOfTheEnvironmentThatCannotBeHonouredEndBeforeTheShow) {
  struct Setting {
    const char* name;
    const char* value;
    const char* says;
  };
  const Setting settings[] = {
      {"INTRO_OPL", "opl3", "intro: INTRO_OPL is 'opl3'; it takes nuked or mame\n"},
      {"INTRO_SCALING", "double", "intro: INTRO_SCALING is 'double'; it takes whole\n"},
      {"INTRO_RENDERER", "vulkan", "intro: INTRO_RENDERER is 'vulkan'; it takes auto, software or gpu\n"},
  };
  for (const Setting& setting : settings) {
    const char* before = std::getenv(setting.name);
    std::string saved = before ? before : "";
    setenv(setting.name, setting.value, 1);
    Result result = RunIntro(dir.path(), {"--headless"});
    if (before) {
      setenv(setting.name, saved.c_str(), 1);
    } else {
      unsetenv(setting.name);
    }
    EXPECT_EQ(result.code, 2) << setting.name;
    EXPECT_EQ(result.err, setting.says);
  }
}

TEST_F(IntroOptions, AFrameLogThatCannotBeWrittenEndsNonZeroWithOneLine) {
  Result result = RunIntro(ALPHA_GAME, {"--headless", "--frame-log", "/dev/full"});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "intro: writing the frame log '/dev/full' failed: No space left on device\n");
}

// --sound stands in for SOUND.CON, which is neither read nor written: a
// game without one plays, and leaves none behind.
TEST_F(IntroOptions, SoundChosenOnTheCommandLineLeavesSoundConAlone) {
  testing_support::TempDir game;
  std::filesystem::copy(ALPHA_GAME, game.path(), std::filesystem::copy_options::recursive);
  std::filesystem::remove(game.path() / "SOUND.CON");
  std::string log = (dir.path() / "show.log").string();
  Result result = RunIntro(game.path(), {"--headless", "--sound", "NoSound", "--frame-log", log});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::string frames = ReadText(log);
  EXPECT_EQ(frames.substr(frames.size() - 6), "end 0\n");
  EXPECT_FALSE(std::filesystem::exists(game.path() / "SOUND.CON"));
  // The same show as with its own SOUND.CON.
  std::string own = (dir.path() / "own.log").string();
  ASSERT_EQ(RunIntro(ALPHA_GAME, {"--headless", "--frame-log", own}).code, 0);
  EXPECT_EQ(frames, ReadText(own));
}

// Several captures of one show, --wav as one of them, in another directory.
TEST_F(IntroOptions, GameDirectoryAndSeveralRecords) {
  std::string gif = (dir.path() / "show.gif").string();
  std::string wav = (dir.path() / "music.WAV").string();
  std::string log = (dir.path() / "show.log").string();
  Result result = RunIntro(dir.path(), {"--headless", "--game", ALPHA_GAME, "--record", gif, "--wav", wav,
                                        "--frame-log", log, "--headlines", std::string(ALPHA_GAME) + "/HEADLINES.BIN"});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadText(gif).substr(0, 6), "GIF89a");
  std::string music = ReadText(wav);
  ASSERT_GT(music.size(), 44u);
  EXPECT_EQ(music.substr(0, 4), "RIFF");
  std::string frames = ReadText(log);
  EXPECT_EQ(frames.substr(frames.size() - 6), "end 0\n");
  // The show lasted more than a few seconds, and the music as long.
  EXPECT_GT(Lines(frames), 100u);
  EXPECT_GT(music.size(), size_t{44100 * 4 * 5});
}

// After the unchanged missing-file message, one line says what to do.
TEST_F(IntroOptions, AMissingGameOrSoundConfigurationSaysHowToFixIt) {
  testing_support::TempDir empty;
  Result away = RunIntro(empty.path(), {"--headless"});
  EXPECT_EQ(away.code, 1);
  EXPECT_EQ(away.err,
            "Error - File 'GRAPHICS\\VELFAL1.BIN' not found!\n"
            "intro: the current directory has no GRAPHICS folder; run intro in its game directory, "
            "or use --game DIR\n");

  Result elsewhere = RunIntro(ALPHA_GAME, {"--headless", "--game", empty.path().string()});
  EXPECT_NE(elsewhere.err.find("'" + empty.path().string() + "' has no GRAPHICS folder"), std::string::npos)
      << elsewhere.err;

  // A game without its sound configuration.
  testing_support::TempDir game;
  std::filesystem::copy(ALPHA_GAME, game.path(), std::filesystem::copy_options::recursive);
  std::filesystem::remove(game.path() / "SOUND.CON");
  Result unconfigured = RunIntro(game.path(), {"--headless"});
  EXPECT_EQ(unconfigured.code, 1);
  EXPECT_EQ(unconfigured.err,
            "Error - File 'SOUND.CON' not found!\n"
            "intro: SOUND.CON names the sound card; run soundcfg in the game directory to choose one\n");

  // A single picture missing is a damaged game: no hint.
  std::filesystem::remove(game.path() / "GRAPHICS" / "PIC3.LBM");
  std::filesystem::copy(std::filesystem::path(ALPHA_GAME) / "SOUND.CON", game.path() / "SOUND.CON");
  Result damaged = RunIntro(game.path(), {"--headless"});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_EQ(damaged.err, "Error - File 'GRAPHICS\\PIC3.LBM' not found!\n");
}

}  // namespace
