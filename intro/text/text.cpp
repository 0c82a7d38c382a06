#include "intro/text/text.h"

#include <algorithm>
#include <string_view>

#include "intro/frame/program.h"

namespace intro {
namespace {

constexpr std::string_view kFontErrorPrefix = "Error - File '";
constexpr std::string_view kFontErrorSuffix = "' is not a usable font!\r\n$";

// A font file that does not fit FontImage, or whose records do not add up,
// ends the show before it starts, the way a missing file does.
[[noreturn]] void RefuseFont(Program& p) {
  auto& message = p.text.FontErrorMessage;
  std::string_view name = kFontFileName;
  auto out = std::copy(kFontErrorPrefix.begin(), kFontErrorPrefix.end(), message.begin());
  out = std::copy(name.begin(), name.end(), out);
  out = std::copy(kFontErrorSuffix.begin(), kFontErrorSuffix.end(), out);
  p.pc.bios().SetVideoMode(pc::kModeText80x25);
  p.pc.dos().Print(std::span<const uint8_t>(message.data(), static_cast<size_t>(out - message.begin())));
  p.frame.ReturnCode = 1;
  ExitProgram(p);
}

}  // namespace

void PrepareFont(Program& p) {
  p.text.FontBytes = LoadFile(p, kFontFileName, p.FontImage);
  // Only a file larger than FontImage fills it to the end; it is usable as
  // long as its records lie within what was read.
  if (!FontFileFits(p)) RefuseFont(p);
  ConvertFont(p);
  p.text.GlyphTableFill = 0;
  BuildGlyphTable(p);
}

}  // namespace intro
