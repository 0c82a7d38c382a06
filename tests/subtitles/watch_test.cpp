// The headline watch of the show against the model of the ticker: on games
// from the generator (held out: INTRO_SUBTITLE_SEEDS=FIRST-LAST plays any
// other seeds) and on the demo game, every headline's frames on the screen
// and its text as a reader writes it; and the show is the same, frame for
// frame, with a watcher and without.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/common/frame_log.h"
#include "intro/text/headline_watch.h"
#include "tests/subtitles/show_generator.h"
#include "tests/subtitles/ticker_model.h"
#include "tests/support/fixture_game.h"
#include "tests/support/machine.h"

namespace {

using showmodel::ModelCue;

// Every headline's run of frames as the program's watch tells it.
struct CueWatcher : intro::HeadlineWatcher {
  std::array<std::string, intro::kHeadlineOrderEntries> texts;
  std::vector<intro::PlaceSet> frames;

  void HeadlineLaidOut(uint8_t place, std::span<const uint8_t> laid_out) override {
    texts[place] = intro::ReadableHeadline(laid_out);
  }
  void FramePresented(intro::PlaceSet on_screen) override { frames.push_back(on_screen); }

  std::vector<ModelCue> Cues() const {
    std::vector<ModelCue> cues;
    std::array<int, intro::kHeadlineOrderEntries> open{};
    open.fill(-1);
    auto close = [&](size_t place, uint32_t frame) {
      cues[static_cast<size_t>(open[place])].end_frame = frame;
      open[place] = -1;
    };
    for (uint32_t frame = 0; frame < frames.size(); ++frame) {
      for (size_t place = 0; place < open.size(); ++place) {
        bool on = (frames[frame] >> place) & 1;
        if (on && open[place] < 0) {
          open[place] = static_cast<int>(cues.size());
          cues.push_back({static_cast<int>(place), frame, 0, texts[place]});
        } else if (!on && open[place] >= 0) {
          close(place, frame);
        }
      }
    }
    for (size_t place = 0; place < open.size(); ++place) {
      if (open[place] >= 0) close(place, static_cast<uint32_t>(frames.size()));
    }
    return cues;
  }
};

struct FrameHost : host::HeadlessHost {
  std::vector<uint32_t> crcs;
  void OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) override {
    crcs.push_back(host::Crc32(frame.video) ^ host::Crc32(frame.dac_bytes));
    HeadlessHost::OnFrame(pc, frame);
  }
};

struct Played {
  std::vector<ModelCue> cues;
  size_t watched_frames = 0;
  std::vector<uint32_t> crcs;
};

// Plays a game in a directory of its own: no sound, the fixture pictures
// but `missing_picture`, the given font and bank and keys.
Played Play(const std::vector<uint8_t>& font, std::span<const uint8_t> bank, const std::string& keys,
            int missing_picture, bool watch = true) {
  testing_support::Machine<FrameHost> machine;
  testing_support::WriteFixtureGame(machine.dir, missing_picture);
  machine.dir.Write("GRAPHICS/VELFAL1.BIN", font);
  std::copy(bank.begin(), bank.end(), machine.program->HeadlineBank.begin());
  if (!keys.empty()) {
    EXPECT_TRUE(machine.host.keys().Parse(keys));
  }
  CueWatcher watcher;
  if (watch) machine.program->watch.Watcher = &watcher;
  machine.Run();
  return {watcher.Cues(), watcher.frames.size(), machine.host.crcs};
}

std::string Describe(const ModelCue& cue) {
  return "place " + std::to_string(cue.place + 1) + ", frames " + std::to_string(cue.first_frame) + " to " +
         std::to_string(cue.end_frame) + ": \"" + cue.text + "\"";
}

// The letters of a text: all but spaces, line breaks and hyphens (which a
// soft hyphen becomes where it splits a word).
std::string Letters(std::string_view text) {
  std::string letters;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '-') letters += c;
  }
  return letters;
}

// The letters of a bank text as the bank holds them: its printable bytes
// but the soft hyphens, up to its end as the layout finds it.
std::string BankLetters(std::span<const uint8_t> bank, int place) {
  size_t at = static_cast<size_t>(bank[2 * static_cast<size_t>(place)] | bank[2 * static_cast<size_t>(place) + 1] << 8);
  std::vector<uint8_t> bytes;
  for (; at < bank.size() && bank[at] != 0; ++at) {
    uint8_t c = bank[at];
    if (c == 1 || c == 7) {
      ++at;
    } else if (c > 32 && c != '~' && c != '-') {
      bytes.push_back(c);
    }
  }
  return showmodel::DecodeCp437(bytes);
}

void ExpectAgreement(const showmodel::ModelShow& model, const Played& played, std::span<const uint8_t> bank) {
  EXPECT_EQ(played.watched_frames, model.frames);
  EXPECT_EQ(played.crcs.size(), model.frames);
  for (size_t i = 0; i < std::max(model.cues.size(), played.cues.size()); ++i) {
    std::string want = i < model.cues.size() ? Describe(model.cues[i]) : "nothing";
    std::string have = i < played.cues.size() ? Describe(played.cues[i]) : "nothing";
    ASSERT_EQ(have, want) << "cue " << i + 1;
  }
  for (const ModelCue& cue : played.cues) EXPECT_EQ(Letters(cue.text), BankLetters(bank, cue.place)) << Describe(cue);
}

std::vector<uint64_t> Seeds() {
  if (const char* range = std::getenv("INTRO_SUBTITLE_SEEDS")) {
    std::string text = range;
    size_t dash = text.find('-');
    uint64_t first = std::stoull(text.substr(0, dash));
    uint64_t last = dash == std::string::npos ? first : std::stoull(text.substr(dash + 1));
    std::vector<uint64_t> seeds;
    for (uint64_t seed = first; seed <= last; ++seed) seeds.push_back(seed);
    return seeds;
  }
  return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
}

TEST(HeadlineWatch, GeneratedShowsAgreeWithTheModel) {
  for (uint64_t seed : Seeds()) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    showmodel::GeneratedShow show = showmodel::GenerateShow(seed);
    showmodel::ModelShow model =
        showmodel::PlayShow(showmodel::Font::Parse(show.font), show.bank, show.keys, show.missing_scene);
    Played played = Play(show.font, show.bank, show.KeysArgument(), show.MissingPicture());
    ExpectAgreement(model, played, show.bank);
  }
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HeadlineWatch, DemoGameAgreesWithTheModel) {
  std::vector<uint8_t> font = ReadFile(std::filesystem::path(INTRO_GAME_DIR) / "GRAPHICS" / "VELFAL1.BIN");
  ASSERT_FALSE(font.empty());
  std::span<const uint8_t> bank = intro::BuiltInHeadlineBank();
  struct Keys {
    const char* list;
    std::vector<uint32_t> frames;
  };
  for (const Keys& keys : {Keys{"", {}}, Keys{"90,300,300,1500", {90, 300, 300, 1500}}}) {
    SCOPED_TRACE(std::string("keys ") + keys.list);
    showmodel::ModelShow model = showmodel::PlayShow(showmodel::Font::Parse(font), bank, keys.frames);
    Played played = Play(font, bank, keys.list, 0);
    ASSERT_EQ(played.cues.size(), 27u);
    ExpectAgreement(model, played, bank);
  }
}

TEST(HeadlineWatch, WatchingChangesNoFrame) {
  showmodel::GeneratedShow show = showmodel::GenerateShow(5);
  Played watched = Play(show.font, show.bank, show.KeysArgument(), show.MissingPicture(), true);
  Played unwatched = Play(show.font, show.bank, show.KeysArgument(), show.MissingPicture(), false);
  EXPECT_EQ(unwatched.watched_frames, 0u);
  EXPECT_GT(watched.crcs.size(), 1000u);
  EXPECT_EQ(watched.crcs, unwatched.crcs);
}

}  // namespace
