// Helpers of the metadata container tests: JPEG files built segment by
// segment, and the command-line oracles (ImageMagick, exiftool).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace imagerytest {

using TBytes = std::vector<uint8_t>;

inline TBytes Bytes(std::string_view text) { return TBytes(text.begin(), text.end()); }

inline TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// FF, marker, big-endian length (of the data + 2, or the given length), data.
inline TBytes Segment(uint8_t marker, const TBytes& data, int length = -1) {
  const int len = length < 0 ? int(data.size()) + 2 : length;
  TBytes out{0xFF, marker, uint8_t(len >> 8), uint8_t(len)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline const TBytes kSOI{0xFF, 0xD8};
inline const TBytes kTail = Concat({Segment(0xDB, TBytes(65, 1)), Segment(0xDA, TBytes(10, 0)), TBytes{1, 2, 3, 0xFF, 0xD9}});

// A JPEG-shaped file: start of image, the given segments, a DQT, a scan and the end.
inline TBytes Jpeg(std::initializer_list<TBytes> segments) {
  TBytes out = kSOI;
  for (const TBytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), kTail.begin(), kTail.end());
  return out;
}

inline size_t CountOf(const TBytes& hay, const TBytes& needle) {
  size_t n = 0;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
  return n;
}

// Runs a shell command; answers its standard output (stderr joined when asked).
inline std::string Shell(const std::string& command, bool withErrors = false) {
  std::string out;
  FILE* pipe = ::popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

inline const char* kConvert = "/usr/bin/convert";
inline const char* kExiftool = "/usr/bin/exiftool";
inline bool HaveTool(const char* path) { return std::filesystem::exists(path); }

// A real 16x16 JPEG made by ImageMagick (extra arguments go before the output name).
inline bool MakeJpeg(const std::string& path, const std::string& extra = "") {
  return Shell(std::string(kConvert) + " -size 16x16 xc:orange " + extra + " '" + path + "' && echo ok") == "ok\n";
}

}  // namespace imagerytest
