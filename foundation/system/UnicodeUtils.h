// Path helpers that once worked around the classic path-length limit, the file test
// that also sees files held open by others, and the list of the system's code pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePages.h"

namespace foundation {

// Linux has no path-length prefix: the path comes back unchanged.
std::string AddLongPathPrefix(std::string_view path);

// True for an existing file that is not a folder.
bool UnicodeFileExists(const std::string& path);

// The part after the last "/"; the whole path when it has none.
std::string UnicodeExtractFileName(std::string_view path);
// The part before the last "/", without it; empty when the path has none.
std::string UnicodeExtractFilePath(std::string_view path);

// One line of the code-page list: its display text and its code page number.
struct TCodePageLine {
  std::string Text;  // "01252 (ANSI - Latin I)"
  uint32_t CodePage = 0;
  bool operator==(const TCodePageLine&) const = default;
};

// The system's code pages sorted by text without regard to case, duplicates left out,
// "00000 (No code page)" with 0 first. Built once, on first use.
const std::vector<TCodePageLine>& CodePageList();
// The list built from the given code pages (names in the Windows form "1252  (ANSI - Latin I)").
std::vector<TCodePageLine> BuildCodePageList(const std::vector<platform::TCodePageInfo>& pages);

}  // namespace foundation
