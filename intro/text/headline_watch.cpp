/*
 * Converts a laid-out headline to UTF-8 in one pass, collecting each line so it can be trimmed
 * whole.
 */
#include "intro/text/headline_watch.h"

#include "intro/text/text.h"
#include "shared/cp437/cp437.h"
#include "shared/text_lines/text_lines.h"

namespace intro {

std::string ReadableHeadline(std::span<const uint8_t> laid_out) {
  std::string text;
  std::string line;
  auto end_line = [&] {
    text_lines::AppendTrimmedLine(text, line);
    line.clear();
  };
  for (size_t at = 0; at < laid_out.size() && laid_out[at] != 0; ++at) {
    uint8_t c = laid_out[at];
    if (c == kCodeNewLine) {
      end_line();
    } else if (c == kCodeColour || c == kCodeOutline) {
      // Skips the operand too, so a colour of 0 is not taken for the terminator.
      ++at;
    } else if (c == kCodeTab) {
      line += ' ';
    } else if (c >= kSpace && c != kSoftHyphen) {
      cp437::AppendUtf8(line, cp437::ToUnicode(c));
    }
  }
  // The last line has no new-line code to flush it.
  end_line();
  return text;
}

}  // namespace intro
