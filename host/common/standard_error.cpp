/*
 * Copies the text without the CR of each CR LF pair, then writes and flushes it.
 */
#include "host/common/standard_error.h"

#include <cstdio>
#include <string>

namespace host {

void PrintToStandardError(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR with no LF right after it stays, even at the end: "\r\r\n" becomes "\r\n".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace host
