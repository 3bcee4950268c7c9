// The code pages the system can convert, with their Windows numbers and names, taken
// from our own table of Windows code pages and kept when iconv can open them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TCodePageInfo {
  uint32_t CodePage = 0;
  std::string Name;       // the Windows form: the number, blanks, the name in brackets
  std::string IconvName;  // the name iconv knows it by
};

// Every code page of the table that iconv can convert to UTF-8, in the table's order.
std::vector<TCodePageInfo> InstalledCodePages();

// UTF-8 text in a code page of the table (1252 Windows-1252, 28591 Latin-1, ...):
// each character the page lacks, and each byte that is not UTF-8, becomes "?".
// A page the table or iconv does not know keeps ASCII and turns the rest into "?".
std::string Utf8ToCodePage(std::string_view Utf8, int32_t CodePage);

}  // namespace platform
