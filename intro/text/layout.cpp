// Text layout: words measured against the right edge, line breaks inserted
// before words that do not fit and after full stops, soft hyphens resolved,
// and the laid-out text drawn with centring, colour, outline and case codes.
#include <algorithm>

#include "intro/frame/program.h"
#include "intro/text/text.h"

namespace intro {
namespace {

// The closing byte still belongs to the word: FitWord copies it last. A soft hyphen is absent here
// because FitWord drops it or turns it into a hyphen.
bool EndsWord(uint8_t c) {
  return c == 0 || c == kSpace || c == kCodeNewLine || c == kCodeCentreLine || c == kCodeCentreBlock ||
         c == kHyphen;
}

bool TakesOperand(uint8_t c) { return c == kCodeColour || c == kCodeOutline; }

// Gives the next multiple of `step` strictly beyond x, provided step is a power of two. With step
// 8, x = 17 gives 25 & ~7 = 24, and x = 16 also gives 24.
int16_t TabStop(int x, uint8_t step) {
  return static_cast<int16_t>((x + step) & ~(step - 1));
}

void NewLine(TextState& text) {
  text.PenY = static_cast<int16_t>(text.PenY + CurrentCharMap(text)[kLineHeightSlot]);
  text.PenX = text.LineStartX;
}

// The codes that both passes apply the same way.
void ApplyStateCode(TextState& text, uint8_t code, uint8_t operand) {
  switch (code) {
    case kCodeColour: text.DrawColour = operand; break;
    case kCodeOutline:
      text.OutlineOn = 1;
      text.OutlineColour = operand;
      break;
    // The three case codes assign the whole of CaseMode, so a capital still pending after a full
    // stop is dropped.
    case kCodeAsWritten: text.CaseMode = 0; break;
    case kCodeUpperCase: text.CaseMode = kCaseUpper; break;
    case kCodeLowerCase: text.CaseMode = kCaseLower; break;
    case kCodeNoOutline: text.OutlineOn = 0; break;
    case kCodeTab: text.PenX = TabStop(text.PenX, CurrentCharMap(text)[kTabStepSlot]); break;
    default: break;
  }
}

// Width of one line from `pos` to its 13 or 0; `pos` is left on that byte.
uint16_t MeasureLine(const Program& p, size_t& pos) {
  const TextState& text = p.text;
  const CharMap& map = CurrentCharMap(text);
  uint16_t width = 0;
  for (;;) {
    uint8_t c = TextByte(text, pos);
    if (c == 0 || c == kCodeNewLine) return width;
    if (c == kSpace) {
      width = static_cast<uint16_t>(width + map[kSpaceAdvanceSlot]);
    } else if (c == kCodeTab) {
      width = static_cast<uint16_t>(TabStop(width, map[kTabStepSlot]));
    } else if (TakesOperand(c)) {
      // The operand is skipped unread; a colour of 13 or 0 would otherwise end the line here.
      ++pos;
    } else if (c > kSpace && c != kSoftHyphen) {
      width = static_cast<uint16_t>(width + CharWidth(p, c) + 1);
    }
    ++pos;
  }
}

}  // namespace

uint8_t TextByte(const TextState& text, size_t pos) {
  return pos < text.TextSource.size() ? text.TextSource[pos] : 0;
}

// The first pass measures the word from PenX, the second copies it into WordBuffer for the caller
// to walk.
bool FitWord(Program& p, size_t pos) {
  TextState& text = p.text;
  bool overflow = false;
  bool soft_hyphen_seen = false;
  int16_t x = text.PenX;
  for (size_t at = pos;; ++at) {
    uint8_t c = TextByte(text, at);
    if (c == 0 || c == kSpace || c == kCodeNewLine || c == kCodeCentreLine || c == kCodeCentreBlock) break;
    if (TakesOperand(c)) {
      ++at;
      continue;
    }
    if (c < kSpace) continue;
    x = static_cast<int16_t>(x + CharWidth(p, c) + 1);
    // x includes the one-column gap behind the character. With xmax 319 and the pen at 310, a
    // width of 8 gives 319 and fits; 9 gives 320 and overflows.
    if (x > text.ClipRect.xmax) {
      overflow = true;
      break;
    }
    if (c == kHyphen) break;
    if (c == kSoftHyphen) soft_hyphen_seen = true;
  }
  // The word is cut at its first soft hyphen, even if a later one would fit too. The front part
  // stays on this line and the rest is measured as the next word.
  bool break_at_soft_hyphen = overflow && soft_hyphen_seen;
  bool break_before = overflow && !soft_hyphen_seen;

  // A word longer than WordBuffer is cut; its rest becomes the next word.
  size_t at = pos;
  uint16_t length = 0;
  // `at` must already be past the source byte, as callers resume from the recorded position. "a~b"
  // read from 0 without a cut records 1 and 3, so the dropped soft hyphen is not read again.
  auto put = [&](uint8_t byte) {
    text.WordBuffer[length] = byte;
    text.WordSourceEnds[length] = static_cast<uint32_t>(at);
    ++length;
  };
  while (length < kWordBufferBytes) {
    uint8_t c = TextByte(text, at);
    ++at;
    if (c == kSoftHyphen) {
      if (break_at_soft_hyphen) {
        put(kHyphen);
        break;
      }
      continue;
    }
    if (TakesOperand(c)) {
      // A code and its operand stay in one word: with 39 bytes used, the code is handed back to
      // start the next word.
      if (size_t{length} + 2 > kWordBufferBytes) {
        --at;
        break;
      }
      put(c);
      uint8_t operand = TextByte(text, at);
      ++at;
      put(operand);
      continue;
    }
    put(c);
    if (EndsWord(c)) break;
  }
  text.WordLength = length;

  if (break_before) NewLine(text);
  return break_before;
}

void CentreLine(Program& p, size_t pos) {
  uint16_t width = MeasureLine(p, pos);
  p.text.PenX = static_cast<int16_t>(p.text.PenX - width / 2);
}

// Only the widest line is centred; LineStartX then gives the following lines the same left edge.
void CentreBlock(Program& p, size_t pos) {
  uint16_t widest = 0;
  for (;;) {
    widest = std::max(widest, MeasureLine(p, pos));
    if (TextByte(p.text, pos) == 0) break;
    ++pos;
  }
  p.text.PenX = static_cast<int16_t>(p.text.PenX - widest / 2);
  p.text.LineStartX = p.text.PenX;
}

// Moves the pen as drawing would, but draws nothing, and puts it back at the end so that
// RenderText can start from the same place.
void LayOutText(Program& p) {
  TextState& text = p.text;
  const CharMap& map = CurrentCharMap(text);
  int16_t pen_x = text.PenX;
  int16_t pen_y = text.PenY;
  text.FullStopBreaks = 1;
  text.LineStartX = text.PenX;
  size_t out = 0;
  size_t pos = 0;
  // The last byte of LaidOutText is kept for the terminator.
  auto emit = [&](uint8_t byte) {
    if (out + 1 < text.LaidOutText.size()) text.LaidOutText[out++] = byte;
  };
  for (;;) {
    if (FitWord(p, pos)) {
      // The break becomes a real 13 in the output, which is where MeasureLine stops when
      // RenderText centres the line.
      emit(kCodeNewLine);
      text.PenX = text.LineStartX;
    }
    for (size_t k = 0; k < text.WordLength; ++k) {
      uint8_t c = text.WordBuffer[k];
      // Updated for each byte, so leaving the loop early resumes right behind the last byte
      // handled.
      pos = text.WordSourceEnds[k];
      emit(c);
      if (c == 0) {
        text.LaidOutText[out] = 0;
        text.PenX = pen_x;
        text.PenY = pen_y;
        return;
      }
      if (c == kSpace) {
        text.PenX = static_cast<int16_t>(text.PenX + map[kSpaceAdvanceSlot]);
        break;
      }
      if (c > kSpace) {
        text.PenX = static_cast<int16_t>(text.PenX + CharWidth(p, c) + 1);
        if (c == kHyphen) break;
        if (c == kFullStop && text.FullStopBreaks != 0) {
          // The rest of the word is read again as the next word.
          emit(kCodeNewLine);
          NewLine(text);
          break;
        }
        continue;
      }
      if (c == kCodeNewLine) {
        NewLine(text);
        break;
      }
      if (c == kCodeCentreLine || c == kCodeCentreBlock) break;
      uint8_t operand = 0;
      if (TakesOperand(c) && k + 1 < text.WordLength) {
        operand = text.WordBuffer[++k];
        pos = text.WordSourceEnds[k];
        emit(operand);
      }
      if (c == kCodeNoFullStopBreaks) text.FullStopBreaks = 0;
      else ApplyStateCode(text, c, operand);
    }
  }
}

void RenderText(Program& p) {
  TextState& text = p.text;
  const CharMap& map = CurrentCharMap(text);
  text.LineStartX = text.PenX;
  size_t pos = 0;
  if (text.CentreMode < 0) CentreLine(p, 0);
  else if (text.CentreMode > 0) CentreBlock(p, 0);
  for (;;) {
    // The result can be ignored: FitWord has already moved the pen if it broke the line.
    FitWord(p, pos);
    for (size_t k = 0; k < text.WordLength; ++k) {
      uint8_t c = text.WordBuffer[k];
      pos = text.WordSourceEnds[k];
      if (c == 0) {
        // PenY stays on the last line; StartHeadline derives the headline's height from it.
        text.CaseMode = 0;
        text.CentreMode = 0;
        text.OutlineOn = 0;
        return;
      }
      if (c == kSpace) {
        text.PenX = static_cast<int16_t>(text.PenX + map[kSpaceAdvanceSlot]);
        break;
      }
      if (c > kSpace) {
        DrawChar(p, c);
        if (c == kHyphen) break;
        continue;
      }
      if (c == kCodeNewLine) {
        NewLine(text);
        // NewLine put the pen back on LineStartX, the centre in this mode, so each line is centred
        // anew. In block mode LineStartX is already the left edge.
        if (text.CentreMode < 0) CentreLine(p, pos);
        break;
      }
      if (c == kCodeCentreLine) {
        CentreLine(p, pos);
        text.CentreMode = -1;
        break;
      }
      if (c == kCodeCentreBlock) {
        CentreBlock(p, pos);
        text.CentreMode = 1;
        break;
      }
      uint8_t operand = 0;
      if (TakesOperand(c) && k + 1 < text.WordLength) {
        operand = text.WordBuffer[++k];
        pos = text.WordSourceEnds[k];
      }
      if (c != kCodeNoFullStopBreaks) ApplyStateCode(text, c, operand);
    }
  }
}

}  // namespace intro
