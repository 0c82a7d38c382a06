// The font and its glyph table, glyph drawing and text layout.
#pragma once

#include <cstdint>
#include <span>

namespace intro {

struct Program;

constexpr const char* kFontFileName = "GRAPHICS\\VELFAL1.BIN";

struct TextState {};

// Start-up step of the entry routine: the font file loaded into FontImage,
// converted in place and indexed.
void PrepareFont(Program& p);
void ConvertFont(Program& p);
void BuildGlyphTable(Program& p);

}  // namespace intro
