// Outputs that would be written over each other: two names of one run's
// outputs (the frame log, the captures, the timing log) that lead to one
// file, which both would write from its start.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>

namespace host {

// The first two of `paths` that lead to one file; nothing when each leads
// to a file of its own. Two lead to one file when they are the same file
// (device and inode: the same name, a hard link, a link to it) or, where
// the file is not there yet, when they are the same path once the links on
// the way to it are followed. A character device (/dev/null, a terminal)
// keeps nothing of what is written and may take any number of outputs.
// Asked before the outputs are made and again once they are, when the
// names of files made meanwhile are known for certain.
std::optional<std::pair<size_t, size_t>> FindSharedFile(std::span<const std::string> paths);

}  // namespace host
