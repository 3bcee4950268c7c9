// Helpers of the JPEG tests: source pictures written as PNM, the libjpeg-turbo
// tools (cjpeg, djpeg, jpegtran) and ImageMagick run as oracles, PNM reading.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "raster/core/PxBitmap.h"

namespace jpegtest {

using TBytes = std::vector<uint8_t>;

// Runs a shell command; true when it exits with 0.
inline bool RunTool(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The standard output of a shell command.
inline std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

// A picture with smooth gradients, hard edges and some noise, so that every
// part of the decoder (upsampling, IDCT, colour conversion) shows in the pixels.
inline void WritePattern(const std::string& path, int width, int height, bool grey = false) {
  std::ofstream out(path, std::ios::binary);
  out << (grey ? "P5\n" : "P6\n") << width << ' ' << height << "\n255\n";
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = int((seed >> 16) % 32) - 16;
      const bool block = ((x / 7) + (y / 5)) % 3 == 0;
      const int r = (x * 255 / std::max(1, width - 1) + noise + 256) % 256;
      const int g = block ? 240 : (y * 255 / std::max(1, height - 1));
      const int b = ((x + y) * 4 + noise + 512) % 256;
      if (grey) {
        out.put(char((r + g + b) / 3));
      } else {
        out.put(char(r));
        out.put(char(g));
        out.put(char(b));
      }
    }
  }
}

// A PNM picture: width, height, samples per pixel (1 grey, 3 RGB) and rows.
struct TPnm {
  int Width = 0, Height = 0, Channels = 0;
  TBytes Pixels;
};

inline TPnm ParsePnm(const std::string& data) {
  TPnm pnm;
  std::istringstream in(data);
  std::string magic;
  int maxval = 0;
  in >> magic >> pnm.Width >> pnm.Height >> maxval;
  if (!in || (magic != "P5" && magic != "P6") || maxval != 255) return TPnm{};
  in.get();
  pnm.Channels = magic == "P5" ? 1 : 3;
  pnm.Pixels.resize(size_t(pnm.Width) * size_t(pnm.Height) * size_t(pnm.Channels));
  in.read(reinterpret_cast<char*>(pnm.Pixels.data()), std::streamsize(pnm.Pixels.size()));
  if (in.gcount() != std::streamsize(pnm.Pixels.size())) return TPnm{};
  return pnm;
}

// libjpeg-turbo's own decode of a file (extra options such as "-scale 1/2").
inline TPnm Djpeg(const std::string& path, const std::string& options = "") {
  return ParsePnm(Output("/usr/bin/djpeg -pnm " + options + " " + Quote(path)));
}

// A raster's pixels in PNM order: 24-bit rows as R, G, B; grey rows as they are.
inline TBytes PnmOrder(raster::TPxBitmap& bitmap) {
  TBytes out;
  const int32_t width = bitmap.Width();
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    if (bitmap.PixelFormat() == raster::px8g) {
      out.insert(out.end(), row, row + width);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      out.push_back(row[3 * x + 2]);
      out.push_back(row[3 * x + 1]);
      out.push_back(row[3 * x]);
    }
  }
  return out;
}

// The largest difference between two byte blocks of the same size (256 when
// the sizes differ).
inline int MaxDifference(const TBytes& a, const TBytes& b) {
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

}  // namespace jpegtest
