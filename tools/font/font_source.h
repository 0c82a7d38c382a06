// The font's readable source (pixel art, one block per glyph) and the
// big-endian font file the program loads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fontsource {

constexpr size_t kMaxGlyphs = 256;
constexpr size_t kMaxFontBytes = 4000;
constexpr size_t kMaxGlyphWidth = 135;
constexpr size_t kMaxGlyphHeight = 256;

// A glyph as rows of pixels, true for ink; `label` names what it shows.
struct Glyph {
  std::string label;
  std::vector<std::vector<bool>> rows;
  size_t width() const { return rows.empty() ? 0 : rows.front().size(); }
};

// Parses the source: "glyphs COUNT", then blocks "glyph NUMBER [label]"
// followed by rows of "#" and ".". Glyphs that no block names are empty
// 1-pixel glyphs. Blank rows at the bottom of a glyph are dropped.
std::optional<std::vector<Glyph>> ParseFontSource(std::string_view source, std::string& error);
// The font file: count, index of record offsets, records with word-padded rows.
std::optional<std::vector<uint8_t>> WriteFontFile(const std::vector<Glyph>& glyphs, std::string& error);
// Reads a font file back; nothing when its records do not add up.
std::optional<std::vector<Glyph>> ReadFontFile(std::span<const uint8_t> file, std::string& error);
std::string WriteFontSource(const std::vector<Glyph>& glyphs);

}  // namespace fontsource
