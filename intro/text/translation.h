// A translation of a game's headlines: for each place of the display order,
// a text that subtitles and transcripts show in place of the headline's
// own. It changes what is written down, never when, and never the show.
//
// The file is UTF-8 text, one line per headline: the place (1 to 27, as
// `intro-data headlines export` numbers them), a tab and the text, "|"
// where a line breaks. A line "language", a tab and an ISO 639-2 code
// ("eng") names the language; empty lines and lines that start with "#"
// are comments. Places it leaves out keep the original.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "intro/text/ticker.h"

namespace intro {

// More than any translation needs; a larger file is refused unread.
constexpr size_t kTranslationFileLimit = 64 * 1024;

struct Translation {
  // The texts' language as an ISO 639-2 code; "und" (undetermined) when the
  // file does not say.
  std::string language = "und";
  // By place, counted from 0: the text with its lines joined by "\n", each
  // without spaces at its ends; empty where the original stays.
  std::array<std::string, kHeadlineOrderEntries> texts;
};

// Reads a translation file's contents; nothing, and the reason in one line
// ("line 4: ..."), when it is not one.
std::optional<Translation> ParseTranslation(std::string_view file, std::string& error);

}  // namespace intro
