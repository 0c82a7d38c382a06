/*
 * Picks the first regular file from the preferred path and then the semicolon-separated list,
 * passing over empty names.
 */
#include "host/fluidsynth/soundfont_files.h"

#include <filesystem>
#include <system_error>

namespace host {

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

std::string FirstNamedSoundFont(const std::string& preferred, std::string_view list) {
  if (IsRegularFile(preferred)) return preferred;
  while (!list.empty()) {
    size_t end = list.find(';');
    std::string candidate(list.substr(0, end));
    if (IsRegularFile(candidate)) return candidate;
    // The last name has no semicolon after it. Without this stop, npos + 1 would wrap to 0,
    // nothing would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace host
