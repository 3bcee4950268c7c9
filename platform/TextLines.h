// Walking a text line by line: the small reader that the parsers of configuration
// texts (registry hives, os-release, user-dirs) share.
#pragma once

#include <string_view>

namespace platform {

// Takes the next line off the front of text, without its "\n" (and a "\r" before it);
// false once the text is used up.
inline bool NextLine(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  size_t eol = text.find('\n');
  line = text.substr(0, eol);
  text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

}  // namespace platform
