// Text files a line at a time, as editors write them: some put a UTF-8
// byte-order mark at the start, and some end each line with "\r\n".
#pragma once

#include <string>
#include <string_view>

namespace text_lines {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `text` without the byte-order mark at its start, if it has one.
constexpr std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// Takes the next line off the front of `text` into `line`, without its
// "\n" or "\r\n"; false once nothing is left.
constexpr bool NextLine(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  size_t end = text.find('\n');
  line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// Adds `line` to `text` as its last line, after a "\n" where `text` holds
// one already, without the spaces at its ends; a line of nothing but
// spaces adds nothing.
inline void AppendTrimmedLine(std::string& text, std::string_view line) {
  size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return;
  if (!text.empty()) text += '\n';
  text.append(line.substr(first, line.find_last_not_of(' ') - first + 1));
}

}  // namespace text_lines
