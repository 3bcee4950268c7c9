// The code pages the system can convert, with their Windows numbers and names, taken
// from our own table of Windows code pages and kept when iconv can open them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TCodePageInfo {
  uint32_t CodePage = 0;
  std::string Name;       // the Windows form: the number, blanks, the name in brackets
  std::string IconvName;  // the name iconv knows it by
};

// Every code page of the table that iconv can convert to UTF-8, in the table's order.
std::vector<TCodePageInfo> InstalledCodePages();

}  // namespace platform
