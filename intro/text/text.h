// The font and its glyph table, glyph drawing and text layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/memory.h"

namespace intro {

struct Program;

constexpr const char* kFontFileName = "GRAPHICS\\VELFAL1.BIN";

constexpr size_t kGlyphSlots = 256;
constexpr size_t kRowBytes = 320;
constexpr size_t kRowOffsetCount = 201;
constexpr size_t kCharMapBytes = 256;
constexpr size_t kCaseTableBytes = 183;
constexpr size_t kWordBufferBytes = 40;
constexpr size_t kLaidOutTextBytes = 2048;

// FontImage is host memory; the glyph table addresses it as if it began at
// this paragraph, so its far pointers keep their normalised form.
constexpr uint16_t kFontImageSegment = 0x2000;

// Slots of a character map that hold metrics instead of glyph numbers.
constexpr uint8_t kTabStepSlot = 9;
constexpr uint8_t kLineHeightSlot = 13;
constexpr uint8_t kSpaceAdvanceSlot = 32;

// Text bytes with a meaning of their own.
constexpr uint8_t kCodeColour = 1;
constexpr uint8_t kCodeAsWritten = 2;
constexpr uint8_t kCodeUpperCase = 3;
constexpr uint8_t kCodeLowerCase = 4;
constexpr uint8_t kCodeCentreLine = 5;
constexpr uint8_t kCodeCentreBlock = 6;
constexpr uint8_t kCodeOutline = 7;
constexpr uint8_t kCodeNoOutline = 8;
constexpr uint8_t kCodeTab = 9;
constexpr uint8_t kCodeNoFullStopBreaks = 10;
constexpr uint8_t kCodeNewLine = 13;
constexpr uint8_t kSpace = 32;
constexpr uint8_t kHyphen = 45;
constexpr uint8_t kFullStop = 46;
constexpr uint8_t kSoftHyphen = 126;

// CaseMode bits.
constexpr uint16_t kCaseUpper = 1;
constexpr uint16_t kCaseLower = 2;
constexpr uint16_t kCaseCapitaliseNext = 4;

using CharMap = std::array<uint8_t, kCharMapBytes>;

// The maps a FontNumber 0..6 selects, and the case translation tables.
extern const std::array<const CharMap*, 7> CharMapTable;
extern const std::array<uint8_t, kCaseTableBytes> UpperCaseTable;
extern const std::array<uint8_t, kCaseTableBytes> LowerCaseTable;

// y * 320 for y = 0..200.
constexpr std::array<uint16_t, kRowOffsetCount> MakeRowOffsets() {
  std::array<uint16_t, kRowOffsetCount> rows{};
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = static_cast<uint16_t>(y * kRowBytes);
  return rows;
}

// Inclusive drawing bounds, compared signed.
struct ClipBounds {
  int16_t xmin = 0;
  int16_t xmax = 319;
  int16_t ymin = 0;
  int16_t ymax = 199;
};

// The buffers of 320-byte rows that glyphs can be drawn on.
enum class DrawTargetBuffer : uint8_t { BackBuffer, TextStrip };

struct TextState {
  // The font: one far pointer per glyph number into FontImage, and where
  // BuildGlyphTable writes next.
  std::array<pc::FarPtr, kGlyphSlots> GlyphTable{};
  uint16_t GlyphTableFill = 0;
  // Bytes of the font file that the load put into FontImage; the converter
  // takes nothing beyond them.
  uint16_t FontBytes = 4000;

  std::array<uint16_t, kRowOffsetCount> RowOffsets = MakeRowOffsets();
  ClipBounds ClipRect;

  // Drawing state.
  int16_t PenX = 0;
  int16_t PenY = 0;
  int16_t LineStartX = 0;
  uint16_t GlyphNumber = 0;
  uint16_t GlyphWidth = 0;
  uint16_t GlyphHeight = 0;
  uint16_t DrawColour = 0;
  DrawTargetBuffer DrawTarget = DrawTargetBuffer::BackBuffer;
  uint16_t CentreGlyphs = 0;
  uint16_t OutlineOn = 0;
  uint16_t OutlineColour = 0;
  uint16_t CaseMode = 0;
  uint16_t FontNumber = 0;

  // Layout state. A text ends at its first 0 or at the end of TextSource,
  // whichever comes first.
  std::span<const uint8_t> TextSource;
  int16_t CentreMode = 0;
  uint16_t FullStopBreaks = 0;
  std::array<uint8_t, kWordBufferBytes> WordBuffer{};
  // For each byte of WordBuffer, the text position right behind the source
  // bytes it came from; and how many bytes FitWord copied.
  std::array<uint32_t, kWordBufferBytes> WordSourceEnds{};
  uint16_t WordLength = 0;
  std::array<uint8_t, kLaidOutTextBytes> LaidOutText{};

  // Room for the message shown when the font file is unusable.
  std::array<uint8_t, 120> FontErrorMessage{};
};

// Start-up step of the entry routine: the font file loaded into FontImage,
// converted in place and indexed. A file that is not a usable font ends the
// program with a message on the text screen.
void PrepareFont(Program& p);
// True when the first FontBytes bytes of FontImage hold a whole font file:
// 1 to 256 glyphs, every record inside the data, no glyph 0 rows high.
bool FontFileFits(const Program& p);
void ConvertFont(Program& p);
void BuildGlyphTable(Program& p);

// The map of the current FontNumber and the glyph record of a glyph number
// (empty when the glyph table has no record for it).
const CharMap& CurrentCharMap(const TextState& text);
std::span<const uint8_t> GlyphRecordOf(const Program& p, uint16_t glyph);
// Width of the glyph that the current map shows for character code c.
uint16_t CharWidth(const Program& p, uint8_t c);
std::span<uint8_t> DrawTargetRows(Program& p);

void DrawGlyph(Program& p);
void DrawOutline(Program& p);
void DrawChar(Program& p, uint8_t c);

// Byte `pos` of TextSource; 0 past its end.
uint8_t TextByte(const TextState& text, size_t pos);
// Returns true when the line was broken before the word.
bool FitWord(Program& p, size_t pos);
void CentreLine(Program& p, size_t pos);
void CentreBlock(Program& p, size_t pos);
void LayOutText(Program& p);
void RenderText(Program& p);

}  // namespace intro
