// A program started with standard input, output or error closed would hand
// that number to the next file it opens, and its messages would land in that
// file. Both programs call this first thing, before they open anything.
#pragma once

namespace standard_descriptors {

// Opens each of the descriptors 0, 1 and 2 that is closed onto /dev/null:
// reads from it end at once, writes to it vanish. Descriptors that are open
// are left as they are. False when one was closed and /dev/null could not
// be opened in its place.
bool OpenWhereClosed();

}  // namespace standard_descriptors
