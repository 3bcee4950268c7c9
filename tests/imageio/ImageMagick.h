// Runs ImageMagick (/usr/bin/convert, the Debian package) as the oracle of the
// decoder tests: makes test images and decodes them to raw RGBA bytes.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace imtest {

inline const char* kConvert = "/usr/bin/convert";

inline bool HaveImageMagick() { return std::filesystem::exists(kConvert); }

// Runs convert with the (already quoted) arguments; true when it exits with 0.
inline bool Convert(const std::string& args) {
  const std::string command = std::string(kConvert) + " " + args + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The standard output of a shell command.
inline std::vector<uint8_t> CommandOutput(const std::string& command) {
  std::vector<uint8_t> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
  pclose(pipe);
  return out;
}

// ImageMagick's decode of a file as 8-bit RGBA bytes, or (depth 16) as the
// high bytes of its 16-bit samples.
inline std::vector<uint8_t> DecodeRGBA(const std::string& path, int depth = 8) {
  const std::string options = depth == 16 ? " -depth 16 -endian MSB rgba:-" : " -depth 8 rgba:-";
  std::vector<uint8_t> raw = CommandOutput(std::string(kConvert) + " '" + path + "'" + options);
  if (depth != 16) return raw;
  std::vector<uint8_t> high;
  for (size_t i = 0; i < raw.size(); i += 2) high.push_back(raw[i]);
  return high;
}

}  // namespace imtest
