#include "intro/text/headline_watch.h"

#include "intro/text/text.h"
#include "shared/cp437/cp437.h"

namespace intro {

std::string ReadableHeadline(std::span<const uint8_t> laid_out) {
  std::string text;
  std::string line;
  auto end_line = [&] {
    size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) {
      if (!text.empty()) text += '\n';
      text.append(line, first, line.find_last_not_of(' ') - first + 1);
    }
    line.clear();
  };
  for (size_t at = 0; at < laid_out.size() && laid_out[at] != 0; ++at) {
    uint8_t c = laid_out[at];
    if (c == kCodeNewLine) {
      end_line();
    } else if (c == kCodeColour || c == kCodeOutline) {
      ++at;
    } else if (c == kCodeTab) {
      line += ' ';
    } else if (c >= kSpace && c != kSoftHyphen) {
      cp437::AppendUtf8(line, cp437::ToUnicode(c));
    }
  }
  end_line();
  return text;
}

}  // namespace intro
