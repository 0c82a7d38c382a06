// Each card of the sound card table that plays music names what the build
// and the virtual PC have: the build reads the table as the programs see it,
// the PC has the card's device, intro-data its tune compiler, and the build
// made the card's driver from the source the row names, and its tune.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "host/headless/headless_host.h"
#include "pc/pc.h"
#include "pc/sound_hardware.h"
#include "tests/support/files.h"
#include "tests/support/sound_cards.h"
#include "tools/tune/score.h"

namespace {

using testing_support::HostPath;
using testing_support::MusicCards;

TEST(SoundCards, EachMusicCardNamesADeviceADriverSourceAndATuneCompilerThatExist) {
  std::string read;
  for (const soundconfig::SoundCard& card : MusicCards()) {
    std::string line;
    for (std::string_view field :
         {card.keyword, card.device, card.driver_source, card.driver_image, card.tune, card.tune_compiler}) {
      line += (line.empty() ? "" : " ") + std::string(field);
    }
    read += line + "\n";
  }
  EXPECT_EQ(testing_support::ReadText(SOUND_CARDS_READ), read) << "the build reads the table otherwise";

  host::HeadlessHost host;
  pc::Pc pc(host);
  pc::SoundHardware sound(pc, pc::SoundSettings{});
  for (const soundconfig::SoundCard& card : MusicCards()) {
    EXPECT_NE(sound.FindDevice(card.device), nullptr) << card.keyword << ": no device " << card.device;
    auto compilers = tune::TuneCompilers();
    EXPECT_TRUE(std::any_of(compilers.begin(), compilers.end(),
                            [&](const tune::TuneCompiler& compiler) { return compiler.name == card.tune_compiler; }))
        << card.keyword << ": no tune compiler " << card.tune_compiler;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(DRIVERS_DIR) / card.driver_source))
        << card.keyword;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(GAME_DIR) / HostPath(card.driver_image)))
        << card.keyword;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(GAME_DIR) / HostPath(card.tune)))
        << card.keyword;
  }
}

}  // namespace
