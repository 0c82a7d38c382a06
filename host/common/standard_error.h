// DOS text on the host's standard error.
#pragma once

#include <string_view>

namespace host {

// Writes DOS text to standard error, with the platform's line breaks.
void PrintToStandardError(std::string_view text);

}  // namespace host
