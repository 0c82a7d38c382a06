// Writes the game of a seed of the subtitle tests' generator into a folder,
// for checks outside the C++ tests (the page's): SOUND.CON without sound,
// the generated font, the fixture pictures (one missing where the seed ends
// the show early) and the generated bank as the game's own
// GRAPHICS/HEADLINE.BIN; prints the seed's keys as --keys takes them.
//   subtitle_game SEED DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "tests/subtitles/show_generator.h"
#include "tests/support/fixture_game.h"

namespace {

bool Write(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: subtitle_game SEED DIR\n");
    return 2;
  }
  showmodel::GeneratedShow show = showmodel::GenerateShow(std::stoull(argv[1]));
  std::filesystem::path dir = argv[2];
  bool written = Write(dir / "SOUND.CON", std::vector<uint8_t>{0, 0}) &&
                 Write(dir / "GRAPHICS" / "VELFAL1.BIN", show.font) &&
                 Write(dir / "GRAPHICS" / "HEADLINE.BIN", show.bank);
  for (int number = 1; number <= 8 && written; ++number) {
    if (number == show.MissingPicture()) continue;
    testing_support::FixturePicture picture = testing_support::MakeFixturePicture(number);
    written = Write(dir / "GRAPHICS" / ("PIC" + std::to_string(number) + ".LBM"),
                    testing_support::MakePicture(picture.pixels, picture.colours));
  }
  if (!written) {
    std::fprintf(stderr, "subtitle_game: cannot write the game into %s\n", argv[2]);
    return 1;
  }
  std::printf("%s\n", show.KeysArgument().c_str());
  return 0;
}
