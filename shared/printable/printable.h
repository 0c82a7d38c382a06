// Names that come from outside (file names, arguments, what another program
// said) printed in a message: a newline or an escape sequence in one would
// break the message's line or steer the terminal.
#pragma once

#include <string>
#include <string_view>

namespace printable {

// `text` with every control character written out, so that it prints on
// one line and as plain characters: \n, \r, \t and \e for those, \xNN for
// the other control characters (C0, DEL and C1) and for each byte that is
// no part of a UTF-8 character. Everything else, backslashes included,
// stays as it is.
std::string Escape(std::string_view text);

}  // namespace printable
