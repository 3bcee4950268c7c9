// The test tools' tiny PNM writer: a binary PPM (P6), or a PAM (P7, RGB_ALPHA) when the rows
// carry alpha; 8- or 16-bit samples (big-endian), rows given one at a time.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tools {

// fillRow(y, row) leaves row y's samples (R, G, B and, with alpha, A per pixel) in row.
inline bool WritePnm(const std::string& path, int32_t width, int32_t height, bool alpha, bool wide,
                     const std::function<void(int32_t, std::vector<uint8_t>&)>& fillRow) {
  std::ofstream out(path, std::ios::binary);
  const char* maxval = wide ? "65535" : "255";
  if (alpha)
    out << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH 4\nMAXVAL " << maxval
        << "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  else
    out << "P6\n" << width << " " << height << "\n" << maxval << "\n";
  std::vector<uint8_t> row;
  for (int32_t y = 0; y < height && out; ++y) {
    row.clear();
    fillRow(y, row);
    out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  }
  out.flush();
  return bool(out);
}

}  // namespace tools
