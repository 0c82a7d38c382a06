// intro-data font: compiles the font's pixel-art source into the big-endian
// font file the program loads, and shows a font file as source again.
#include "tools/common/command.h"
#include "tools/font/font_source.h"
#include "tools/subcommands.h"

namespace tools {

namespace {

std::optional<std::vector<uint8_t>> Compile(std::string_view source, std::string& error) {
  auto glyphs = fontsource::ParseFontSource(source, error);
  return glyphs ? fontsource::WriteFontFile(*glyphs, error) : std::nullopt;
}

std::optional<std::string> Show(std::span<const uint8_t> file, std::vector<std::string>& problems) {
  std::string error;
  auto glyphs = fontsource::ReadFontFile(file, error);
  if (!glyphs) {
    problems.push_back(error);
    return std::nullopt;
  }
  return fontsource::WriteFontSource(*glyphs);
}

int Run(const Report& report, std::span<const std::string> args) {
  return RunTranslator({.compile = &Compile, .show = &Show}, report, args);
}

}  // namespace

const Subcommand kFontCommand = {
    .name = "font",
    .usage = "font compile SOURCE FONT.BIN  pixel-art source into a font file\n"
             "font show FONT.BIN            a font file as source on standard output",
    .run = &Run,
};

}  // namespace tools
