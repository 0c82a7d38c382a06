// font: compiles the font's pixel-art source into the big-endian font file
// the program loads, and shows a font file as source again.
#include <cstdio>
#include <string>

#include "tools/common/file_bytes.h"
#include "tools/font/font_source.h"

namespace {

constexpr const char* kUsage =
    "usage: font compile SOURCE FONT.BIN   pixel-art source into a font file\n"
    "       font show FONT.BIN             a font file as source on standard output\n";

// Returns 0 on success and 1 after a message. The font file is written last, so an error in the
// source leaves an existing one untouched.
int Compile(const char* source_path, const char* font_path) {
  std::string source;
  if (!tools::ReadFileBytes(source_path, source)) {
    std::fprintf(stderr, "font: cannot read '%s'\n", source_path);
    return 1;
  }
  std::string error;
  auto glyphs = fontsource::ParseFontSource(source, error);
  // Both steps share `error`; if parsing fails, the second is skipped and the parser's reason is
  // the one printed.
  auto file = glyphs ? fontsource::WriteFontFile(*glyphs, error) : std::nullopt;
  if (!file) {
    std::fprintf(stderr, "font: %s: %s\n", source_path, error.c_str());
    return 1;
  }
  if (!tools::WriteFileBytes(font_path, *file)) {
    std::fprintf(stderr, "font: cannot write '%s'\n", font_path);
    return 1;
  }
  return 0;
}

int Show(const char* font_path) {
  std::string bytes;
  if (!tools::ReadFileBytes(font_path, bytes)) {
    std::fprintf(stderr, "font: cannot read '%s'\n", font_path);
    return 1;
  }
  std::string error;
  // The file was read as char while the reader takes unsigned bytes, so the span views the same
  // memory as uint8_t; `bytes` has to outlive it.
  auto glyphs = fontsource::ReadFontFile(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), error);
  if (!glyphs) {
    std::fprintf(stderr, "font: %s: %s\n", font_path, error.c_str());
    return 1;
  }
  std::fputs(fontsource::WriteFontSource(*glyphs).c_str(), stdout);
  return 0;
}

}  // namespace

// The argument counts include the program name, so compile needs 4. Anything else prints the
// usage: for --help on standard output with status 0, otherwise on standard error with status 2.
int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "compile" && argc == 4) return Compile(argv[2], argv[3]);
  if (command == "show" && argc == 3) return Show(argv[2]);
  std::fputs(kUsage, command == "--help" ? stdout : stderr);
  return command == "--help" ? 0 : 2;
}
