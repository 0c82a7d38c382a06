/*
 * Works out which frames of the show each headline is seen on, and the lines a reader would make
 * of it, from a font, a bank of texts and a schedule of keys. Each text goes through two passes:
 * the layout turns it into broken lines, and the drawing puts those bytes on a strip to find how
 * far down they reach and which rows hold ink. Both passes take words and measure them in the same
 * way. The show is then stepped frame by frame, feeding one strip row per advance, and the inked
 * rows of each headline are turned into a span of frames.
 */
#include "tests/subtitles/ticker_model.h"

#include <iconv.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace showmodel {
namespace {

// Font number 1: its metrics and the glyphs it shows for each code.
constexpr int kSpaceAdvance = 4;
constexpr int kTabStep = 16;
constexpr int kLineHeight = 11;
// Both the last column of the strip and the furthest the pen may stand after a character, its
// one-pixel gap included: a pen at 319 still fits, at 320 the word has run over.
constexpr int kRightEdge = 319;
constexpr int kStripWidth = 320;

// Printable ASCII maps straight on, so 'A' (65) is glyph 32. Other codes below 128 give glyph 0
// and unlisted high codes glyph 1, so the result is never negative, but it may lie past the end of
// a short font.
int GlyphNumberOf(uint8_t c) {
  struct Accent {
    uint8_t code;
    int glyph;
  };
  static constexpr Accent kAccents[] = {
      {0x80, 144}, {0x81, 138}, {0x82, 145}, {0x83, 150}, {0x84, 136}, {0x85, 143}, {0x87, 144},
      {0x88, 151}, {0x8A, 147}, {0x8C, 152}, {0x8D, 149}, {0x8E, 140}, {0x93, 153}, {0x94, 137},
      {0x95, 148}, {0x96, 154}, {0x97, 146}, {0x99, 141}, {0x9A, 142}, {0xA0, 143}, {0xA1, 149},
      {0xA2, 157}, {0xA3, 158}, {0xA4, 155}, {0xA5, 156}, {0xAD, 159}, {0xE1, 139},
  };
  if (c >= 33 && c <= 126) return c - 33;
  if (c < 128) return 0;
  for (const Accent& accent : kAccents) {
    if (accent.code == c) return accent.glyph;
  }
  return 1;
}

// The case translations: a..z and the accented pairs; codes without a
// counterpart give 0; codes past the tables stay as they are.
bool WithoutCounterpart(uint8_t c) {
  return c == 0x86 || c == 0x8F || c == 0x91 || c == 0x92 || c == 0x98 || c == 0x9B || c == 0x9C || c == 0x9D ||
         c == 0x9F || (c >= 0xA4 && c <= 0xB5);
}

// The small letter comes first in each pair; Upper and Lower search the same table from opposite
// sides.
constexpr std::pair<uint8_t, uint8_t> kCasePairs[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x85, 0xB6}, {0x87, 0x80}, {0x94, 0x99},
};

// A result of 0 is still drawn, as glyph 0, because GlyphNumberOf maps it there. So 0x84 becomes
// 0x8E, 0xA4 becomes 0, and 0xE1, being past 182, stays.
uint8_t Upper(uint8_t c) {
  if (c > 182) return c;
  if (WithoutCounterpart(c)) return 0;
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  for (auto [small, capital] : kCasePairs) {
    if (c == small) return capital;
  }
  return c;
}

uint8_t Lower(uint8_t c) {
  if (c > 182) return c;
  if (WithoutCounterpart(c)) return 0;
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 'a');
  for (auto [small, capital] : kCasePairs) {
    if (c == capital) return small;
  }
  return c;
}

// Null when the font is too short: with 95 glyphs, 0x84 (glyph 136) has none. Such a character has
// width 0 but still moves the pen by one pixel.
const Font::Glyph* GlyphOf(const Font& font, uint8_t c) {
  size_t number = static_cast<size_t>(GlyphNumberOf(c));
  return number < font.glyphs.size() ? &font.glyphs[number] : nullptr;
}

int WidthOf(const Font& font, uint8_t c) {
  const Font::Glyph* glyph = GlyphOf(font, c);
  return glyph ? glyph->width : 0;
}

// Moves to the next multiple of 16, always at least one pixel on: 0 and 15 give 16, 16 gives 32.
// The mask needs kTabStep to be a power of two.
int TabStop(int x) { return (x + kTabStep) & ~(kTabStep - 1); }

bool TakesOperand(uint8_t c) { return c == 1 || c == 7; }

// A text: its bytes as far as it may reach; 0 past them.
struct Text {
  std::span<const uint8_t> bytes;
  // Reading 0 past the end lets every scan stop without a stored terminator, which the laid-out
  // bytes do not have.
  uint8_t operator[](size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
};

// A word as it is taken from the text: each byte with the text position
// behind the source bytes it stands for.
struct Word {
  // The position is where reading resumes if the word is left after this byte. For "ab~cd" at 0
  // without a split, these are a 1, b 2, c 4, d 5: the dropped soft hyphen is counted into c.
  std::vector<std::pair<uint8_t, size_t>> bytes;
  bool line_broken_before = false;
};

// Measures the word at `pos` from the pen at `x`: it fits when the pen,
// after every printable byte up to its end or a closing "-", stays within
// the right edge. A word that does not fit is broken at its first soft
// hyphen (written as "-") when one came before the byte that ran over;
// otherwise the line breaks before it.
Word TakeWord(const Font& font, const Text& text, size_t pos, int x) {
  bool over = false;
  bool soft_hyphen = false;
  for (size_t at = pos;; ++at) {
    uint8_t c = text[at];
    if (c == 0 || c == ' ' || c == 13 || c == 5 || c == 6) break;
    // The operand is stepped over unread, since a 0, 13 or space there must not end the word.
    if (TakesOperand(c)) {
      ++at;
      continue;
    }
    // Codes add no width here, not even a tab, though the tab moves the pen once it is applied.
    if (c < 32) continue;
    // A soft hyphen is measured like any other glyph, although it is dropped unless the word is
    // split at it.
    x += WidthOf(font, c) + 1;
    if (x > kRightEdge) {
      over = true;
      break;
    }
    if (c == '-') break;
    if (c == '~') soft_hyphen = true;
  }
  Word word;
  bool split = over && soft_hyphen;
  word.line_broken_before = over && !soft_hyphen;
  for (size_t at = pos;;) {
    uint8_t c = text[at++];
    if (c == '~') {
      if (!split) continue;
      // The position behind the soft hyphen makes the rest of the word the next word, to be
      // measured afresh.
      word.bytes.emplace_back('-', at);
      break;
    }
    word.bytes.emplace_back(c, at);
    if (TakesOperand(c)) {
      uint8_t operand = text[at++];
      word.bytes.emplace_back(operand, at);
      continue;
    }
    if (c == 0 || c == ' ' || c == 13 || c == 5 || c == 6 || c == '-') break;
  }
  return word;
}

// Measures from `at` to the next line break or terminator, with the gap after the last glyph and
// any trailing spaces included: glyphs 5 and 7 wide give 6 + 8 = 14. Tab stops count from the
// start of the line, not from the pen.
int LineWidth(const Font& font, const Text& text, size_t at) {
  int width = 0;
  for (;; ++at) {
    uint8_t c = text[at];
    if (c == 0 || c == 13) return width;
    if (c == ' ') {
      width += kSpaceAdvance;
    } else if (c == 9) {
      width = TabStop(width);
    } else if (TakesOperand(c)) {
      ++at;
    } else if (c > 32 && c != '~') {
      width += WidthOf(font, c) + 1;
    }
  }
}

int WidestLine(const Font& font, const Text& text, size_t at) {
  int widest = 0;
  for (;;) {
    widest = std::max(widest, LineWidth(font, text, at));
    while (text[at] != 0 && text[at] != 13) at += TakesOperand(text[at]) ? 2 : 1;
    if (text[at] == 0) return widest;
    ++at;
  }
}

struct Drawing {
  int colour = 254;
  bool outline = true;
  int outline_colour = 255;
  // Codes 2, 3 and 4 set 0 (as written), 1 (capitals) or 2 (small letters), and thereby clear bit
  // 4, which DrawCharacter sets after a full stop to make the next character a capital.
  int case_mode = 0;
};

// The codes that the layout and the drawing both apply.
void ApplyCode(Drawing& drawing, int& x, uint8_t c, uint8_t operand) {
  switch (c) {
    case 1: drawing.colour = operand; break;
    case 7:
      drawing.outline = true;
      drawing.outline_colour = operand;
      break;
    case 2: drawing.case_mode = 0; break;
    case 3: drawing.case_mode = 1; break;
    case 4: drawing.case_mode = 2; break;
    case 8: drawing.outline = false; break;
    case 9: x = TabStop(x); break;
    default: break;
  }
}

// The layout pass: lines filled from x = 0 to the right edge, a break
// before each word that does not fit and after each full stop (until code
// 10). Gives the laid-out bytes, up to and without the terminator, and
// leaves the codes' effect on `drawing`.
std::vector<uint8_t> LayOut(const Font& font, const Text& text, Drawing& drawing) {
  std::vector<uint8_t> out;
  int x = 0;
  bool full_stop_breaks = true;
  size_t pos = 0;
  for (;;) {
    Word word = TakeWord(font, text, pos, x);
    // A word wider than a whole line also gets its break, even at x = 0, and is then written all
    // the same, so the pass always moves forward.
    if (word.line_broken_before) {
      out.push_back(13);
      x = 0;
    }
    for (size_t k = 0; k < word.bytes.size(); ++k) {
      auto [c, next] = word.bytes[k];
      pos = next;
      if (c == 0) return out;
      out.push_back(c);
      if (c == ' ') {
        x += kSpaceAdvance;
        break;
      }
      if (c > 32) {
        x += WidthOf(font, c) + 1;
        // Leaving the word here has the part after the hyphen measured on its own, so a line can
        // break there.
        if (c == '-') break;
        // The break goes in right behind the full stop, so a space that followed it begins the
        // next line.
        if (c == '.' && full_stop_breaks) {
          out.push_back(13);
          x = 0;
          break;
        }
        continue;
      }
      if (c == 13) {
        x = 0;
        break;
      }
      if (c == 5 || c == 6) break;
      uint8_t operand = 0;
      if (TakesOperand(c) && k + 1 < word.bytes.size()) {
        operand = word.bytes[++k].first;
        pos = word.bytes[k].second;
        out.push_back(operand);
      }
      // Nothing sets this back, so code 10 holds for the rest of the headline.
      if (c == 10)
        full_stop_breaks = false;
      else
        ApplyCode(drawing, x, c, operand);
    }
  }
}

using Strip = std::array<std::array<uint8_t, kStripWidth>, kStripRows>;

void Stamp(const Font::Glyph* glyph, int x, int y, int colour, Strip& strip) {
  if (!glyph) return;
  for (int row = 0; row < glyph->height; ++row) {
    for (int column = 0; column < glyph->width; ++column) {
      int px = x + column;
      int py = y + row;
      // Clipping is needed: a line wider than the strip starts left of column 0, and long
      // headlines run below the last row.
      if (glyph->ink[row][column] && px >= 0 && px <= kRightEdge && py >= 0 && py < kStripRows) {
        strip[py][px] = static_cast<uint8_t>(colour);
      }
    }
  }
}

// One character: the case modes pick what is drawn, the outline goes
// around it in the eight directions first, and the pen moves on by the
// drawn glyph's width and one pixel.
void DrawCharacter(const Font& font, uint8_t c, int& x, int y, Drawing& drawing, Strip& strip) {
  // The full stop only marks a capital as due. Spaces never come here, so the mark lasts over them
  // to the next character; in small-letter mode it stays set without effect.
  if (c == '.') {
    drawing.case_mode |= 4;
  } else if (drawing.case_mode & 1) {
    c = Upper(c);
    drawing.case_mode &= ~4;
  } else if (drawing.case_mode & 2) {
    c = Lower(c);
  } else if (drawing.case_mode & 4) {
    c = Upper(c);
    drawing.case_mode &= ~4;
  }
  const Font::Glyph* glyph = GlyphOf(font, c);
  if (drawing.outline) {
    static constexpr std::pair<int, int> kAround[] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1},
                                                      {0, -1},  {1, -1}, {1, 0},  {1, 1}};
    // The outline is stamped before the glyph so that the ink ends on top. With the pen at 100 and
    // a width of 5, the ink takes columns 100 to 104 and the outline reaches 105, the gap before
    // the next glyph.
    for (auto [dx, dy] : kAround) Stamp(glyph, x + dx, y + dy, drawing.outline_colour, strip);
  }
  Stamp(glyph, x, y, drawing.colour, strip);
  // This is the width after the case change, while the layout measured the letter as written, so
  // the two passes can differ in where the pen stands.
  x += (glyph ? glyph->width : 0) + 1;
}

// The drawing pass over the laid-out bytes, each line centred on x = 160
// from y = 1; gives how far the pen went down.
int Draw(const Font& font, const std::vector<uint8_t>& laid_out, Drawing drawing, Strip& strip) {
  Text text{laid_out};
  int x = 160;
  int y = 1;
  int line_start = x;
  // Negative while each line is centred by its own width; 1 after code 6, when all lines start at
  // `line_start`.
  int centring = -1;
  x -= LineWidth(font, text, 0) / 2;
  size_t pos = 0;
  for (;;) {
    Word word = TakeWord(font, text, pos, x);
    // The drawing can still wrap a laid-out line, for instance at a word wider than the strip. The
    // new line then starts at `line_start` without being centred.
    if (word.line_broken_before) {
      y += kLineHeight;
      x = line_start;
    }
    for (size_t k = 0; k < word.bytes.size(); ++k) {
      auto [c, next] = word.bytes[k];
      pos = next;
      // y started at 1, so this is 11 for each line break: text without a break gives 0, and a
      // single line ending in a full stop gives 11.
      if (c == 0) return y - 1;
      if (c == ' ') {
        x += kSpaceAdvance;
        break;
      }
      if (c > 32) {
        DrawCharacter(font, c, x, y, drawing, strip);
        if (c == '-') break;
        continue;
      }
      if (c == 13) {
        y += kLineHeight;
        x = line_start;
        // `pos` is already behind the break, so this measures the line about to be drawn.
        if (centring < 0) x -= LineWidth(font, text, pos) / 2;
        break;
      }
      if (c == 5) {
        x -= LineWidth(font, text, pos) / 2;
        centring = -1;
        break;
      }
      if (c == 6) {
        // Centres the block by its widest remaining line and keeps that left edge for the lines
        // below.
        x -= WidestLine(font, text, pos) / 2;
        line_start = x;
        centring = 1;
        break;
      }
      uint8_t operand = 0;
      if (TakesOperand(c) && k + 1 < word.bytes.size()) {
        operand = word.bytes[++k].first;
        pos = word.bytes[k].second;
      }
      // Code 10 matters to the layout alone, which has already put in the breaks.
      if (c != 10) ApplyCode(drawing, x, c, operand);
    }
  }
}

// Codes go with their operands, so an operand of 13 ends no line. Each line loses its outer
// spaces, and one with nothing else is left out.
std::vector<std::string> ReaderLines(const std::vector<uint8_t>& laid_out) {
  std::vector<std::string> lines;
  std::vector<uint8_t> line;
  auto end_line = [&] {
    std::string text = DecodeCp437(line);
    size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos) lines.push_back(text.substr(first, text.find_last_not_of(' ') - first + 1));
    line.clear();
  };
  for (size_t at = 0; at < laid_out.size(); ++at) {
    uint8_t c = laid_out[at];
    if (c == 13) {
      end_line();
    } else if (TakesOperand(c)) {
      ++at;
    } else if (c == 9) {
      line.push_back(' ');
    } else if (c >= 32 && c != '~') {
      line.push_back(c);
    }
  }
  // The last line need not end in a break.
  end_line();
  return lines;
}

// Low byte first, unlike the font file. The caller must keep `at` + 1 inside `bytes`.
uint16_t Read16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The scenes' ranges of places, in playing order, and their holds.
constexpr std::array<int, 9> kSceneStarts = {0, 3, 7, 11, 14, 17, 21, 24, 27};

}  // namespace

// Any fault in the file gives a font without glyphs, never a partly read one. The numbers are high
// byte first, and big16 gives -1 past the end.
Font Font::Parse(std::span<const uint8_t> file) {
  auto big16 = [&](size_t at) { return at + 1 < file.size() ? (file[at] << 8 | file[at + 1]) : -1; };
  Font font;
  int count = big16(0);
  if (count < 1 || count > 256 || file.size() > 4000) return font;
  // Steps over the count and four bytes per glyph that are not used here.
  size_t at = 2 + 4 * static_cast<size_t>(count);
  for (int i = 0; i < count; ++i) {
    int width_field = big16(at);
    int height = big16(at + 2);
    if (width_field < 0 || height <= 0) return {};
    Glyph glyph;
    glyph.width = width_field + 1;
    glyph.height = height;
    size_t row_bytes = (static_cast<size_t>(glyph.width) + 7) / 8;
    // Rows are padded to an even number of bytes: width 5 takes 2, width 17 takes 4.
    size_t stored = (row_bytes + 1) / 2 * 2;
    at += 4;
    if (at + stored * static_cast<size_t>(height) > file.size()) return {};
    for (int row = 0; row < height; ++row) {
      std::vector<bool> bits(static_cast<size_t>(glyph.width));
      for (int column = 0; column < glyph.width; ++column) {
        bits[static_cast<size_t>(column)] = (file[at + static_cast<size_t>(column / 8)] >> (7 - column % 8)) & 1;
      }
      glyph.ink.push_back(std::move(bits));
      at += stored;
    }
    font.glyphs.push_back(std::move(glyph));
  }
  return font;
}

DrawnHeadline DrawHeadline(const Font& font, std::span<const uint8_t> text) {
  DrawnHeadline headline;
  Drawing drawing;
  // `drawing` keeps what the codes left behind, and Draw starts from it: a colour set halfway
  // through the text also colours the letters before it, until Draw meets the code itself.
  headline.laid_out = LayOut(font, Text{text}, drawing);
  Strip strip{};
  headline.rows_down = Draw(font, headline.laid_out, drawing, strip);
  for (int row = 0; row < kStripRows; ++row) {
    // Pixels drawn in colour 0 do not count as ink.
    headline.ink_rows[row] = std::any_of(strip[row].begin(), strip[row].end(), [](uint8_t b) { return b != 0; });
  }
  headline.lines = ReaderLines(headline.laid_out);
  return headline;
}

std::string DecodeCp437(const std::vector<uint8_t>& bytes) {
  iconv_t convert = iconv_open("UTF-8", "CP437");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open fails with this very value.
  if (convert == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP437 in iconv");
  std::string out;
  for (uint8_t byte : bytes) {
    // iconv would give the control character; as a picture, code 0x7F is the house sign.
    if (byte == 0x7F) {
      out += "\u2302";
      continue;
    }
    char in[1] = {static_cast<char>(byte)};
    char buffer[8] = {};
    char* in_pointer = in;
    char* out_pointer = buffer;
    size_t in_left = 1;
    size_t out_left = sizeof buffer;
    if (iconv(convert, &in_pointer, &in_left, &out_pointer, &out_left) == static_cast<size_t>(-1)) {
      iconv_close(convert);
      throw std::runtime_error("iconv cannot decode a byte");
    }
    out.append(buffer, static_cast<size_t>(out_pointer - buffer));
  }
  iconv_close(convert);
  return out;
}

ModelShow PlayShow(const Font& font, std::span<const uint8_t> bank, const std::vector<uint32_t>& keys,
                   int missing_scene) {
  // The ticker: each advance feeds one strip row into the ring; a row fed
  // at advance a is laid over the frames whose overlay comes after advance
  // a + 1 up to after advance a + 200 (it enters at the bottom row and
  // leaves the top 200 rows later).
  struct Started {
    int place;
    uint64_t first_advance;
    // Filled in only when the headline leaves the strip or the show ends.
    uint64_t rows_fed = 0;
    DrawnHeadline drawn;
  };
  std::vector<Started> started;
  // An index, because `started` may move its elements as it grows.
  std::optional<size_t> in_strip;
  uint64_t advances = 0;
  uint64_t overlays = 0;
  uint16_t strip_offset = 0;
  // At first 0, so the very first advance starts a headline.
  uint16_t period = 0;
  uint16_t since_start = 0;
  int cursor = 0;
  int end = 0;
  std::vector<uint64_t> overlay_of_frame;
  size_t keys_read = 0;

  auto start_headline = [&] {
    if (in_strip) started[*in_strip].rows_fed = advances - started[*in_strip].first_advance;
    in_strip.reset();
    strip_offset = 0;
    // With no place left, `period` and `since_start` stay: the strip runs blank for another period
    // before the cursor is looked at again, while the hold keeps counting.
    if (cursor == end) return;
    int place = cursor++;
    size_t offset = Read16(bank, 2 * static_cast<size_t>(place));
    // An offset past the bank gives an empty text, which still takes up its 12 rows of gap.
    Started headline{place, advances, 0,
                     DrawHeadline(font, offset < bank.size() ? bank.subspan(offset) : bank.last(0))};
    // Strip bytes until the next headline, 320 a row: 11 rows down give 23 * 320 = 7360. The 16
    // bits hold at most 204 whole rows, so more than 192 rows down would wrap.
    period = static_cast<uint16_t>((headline.drawn.rows_down + 12) * 320);
    since_start = 0;
    in_strip = started.size();
    started.push_back(std::move(headline));
  };
  // The start comes before the count goes up, so the headline's row 0 is fed at `first_advance`
  // itself.
  auto advance = [&] {
    ++since_start;
    strip_offset = static_cast<uint16_t>(strip_offset + 320);
    if (strip_offset >= period) start_headline();
    if (strip_offset % 320 != 0) throw std::runtime_error("the model keeps to whole strip rows");
    ++advances;
  };
  // Records which overlay the frame shows; without a new overlay, it repeats the one before.
  auto present = [&] { overlay_of_frame.push_back(overlays - 1); };
  auto frame_step = [&] {
    ++overlays;
    present();
    advance();
  };
  // Keys stay queued: one pressed outside a wait ends the next wait, and two on the same frame end
  // two waits. At least one frame must have been presented.
  auto key_waiting = [&] {
    uint32_t last_frame = static_cast<uint32_t>(overlay_of_frame.size() - 1);
    size_t pressed =
        static_cast<size_t>(std::count_if(keys.begin(), keys.end(), [&](uint32_t k) { return k <= last_frame; }));
    return pressed > keys_read;
  };

  for (int scene = 0; scene < 8 && scene != missing_scene; ++scene) {
    // The headline still in the strip runs on; the new range is only used at the next start.
    cursor = kSceneStarts[scene];
    end = kSceneStarts[scene + 1];
    uint16_t hold = scene == 7 ? 600 : 172;
    for (int i = 0; i < 30; ++i) frame_step();
    present();
    for (int i = 0; i < 50; ++i) frame_step();
    for (;;) {
      frame_step();
      // Tested before the keys, so a key that arrives on the frame where the hold runs out is kept
      // for the next scene.
      if (cursor == end && since_start >= hold) break;
      if (key_waiting()) {
        ++keys_read;
        break;
      }
    }
    for (int i = 0; i < 60; ++i) frame_step();
    // A key cuts the hold short but not the headlines: the scene goes on until its last one has
    // started and had 250 advances.
    do {
      frame_step();
    } while (cursor != end || since_start < 250);
  }
  if (in_strip) started[*in_strip].rows_fed = advances - started[*in_strip].first_advance;

  ModelShow show;
  show.frames = static_cast<uint32_t>(overlay_of_frame.size());
  for (const Started& headline : started) {
    std::optional<uint64_t> first_row;
    std::optional<uint64_t> last_row;
    // Rows that were never fed cannot be seen, however much ink they hold.
    for (uint64_t row = 0; row < headline.rows_fed && row < kStripRows; ++row) {
      if (!headline.drawn.ink_rows[row]) continue;
      if (!first_row) first_row = row;
      last_row = row;
    }
    if (!first_row) continue;
    // Overlay n comes after n advances, counted from 0. For a first advance of 40 and ink in rows
    // 1 to 11, the headline shows on overlays 43 to 252.
    uint64_t from = headline.first_advance + *first_row + 2;
    uint64_t to = headline.first_advance + *last_row + 201;
    ModelCue cue;
    cue.place = headline.place;
    bool seen = false;
    for (uint32_t frame = 0; frame < show.frames; ++frame) {
      uint64_t overlay = overlay_of_frame[frame];
      if (overlay < from || overlay > to) continue;
      if (!seen) cue.first_frame = frame;
      seen = true;
      // One past the last frame seen, so the span is half open.
      cue.end_frame = frame + 1;
    }
    // The show can end before the first inked row comes into view; such a headline gives no cue.
    if (!seen) continue;
    for (const std::string& line : headline.drawn.lines) cue.text += (cue.text.empty() ? "" : "\n") + line;
    show.cues.push_back(std::move(cue));
  }
  // Cues that begin on the same frame keep their playing order.
  std::stable_sort(show.cues.begin(), show.cues.end(),
                   [](const ModelCue& a, const ModelCue& b) { return a.first_frame < b.first_frame; });
  return show;
}

}  // namespace showmodel
