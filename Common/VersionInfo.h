// The version information of a file. On Linux only the program file carries one: the
// version compiled into it; any other file reads as not loaded, every property empty or 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

class TVersionInfo {
 public:
  TVersionInfo() = default;  // no file: callers set FileName before reading

  // Clears everything and loads the named file (empty: nothing).
  void SetFileName(std::string_view fileName);
  const std::string& FileName() const { return fFileName; }
  // Sets FileName to the running program's file.
  void GetProcessInfos();

  bool InfoLoaded() const { return fLoaded; }
  int64_t FileSize() const { return fFileSize; }
  std::string FileVersion() const { return fLoaded ? WithoutParentheses(fVersion) : std::string(); }
  std::string ProductVersion() const { return FileVersion(); }
  // The fixed information's version halves: major << 16 | minor, release << 16 | build.
  int32_t FileMajorVersion() const { return VersionHalf(true); }
  int32_t FileMinorVersion() const { return VersionHalf(false); }
  int32_t ProductMajorVersion() const { return VersionHalf(true); }
  int32_t ProductMinorVersion() const { return VersionHalf(false); }
  // What a Linux program file has no source for: no translation table, flags or file date.
  int32_t TranslationValue() const { return 0; }
  int32_t LanguageCount() const { return 0; }
  std::string LanguageName() const { return {}; }
  int32_t FileFlagsMask() const { return 0; }
  int32_t FileFlags() const { return 0; }
  int32_t FileOS() const { return 0; }
  int32_t FileType() const { return 0; }
  int32_t FileSubtype() const { return 0; }
  double FileDate() const { return 0; }
  // Any entry of the string table by name; empty when missing.
  std::string GetInfoVersionSubKey(std::string_view name) const;
  double FileVersionFloat() const { return VersionTextToFloat(FileVersion()); }
  double ProductVersionFloat() const { return VersionTextToFloat(ProductVersion()); }
  int32_t FileVersionInt() const { return PackVersion(FileVersion()); }

  // A version text as a number: a plain number as it is; else the first "," becomes the
  // decimal point, every further ",", "." and letter is dropped, and the rest is read
  // (0 when that fails): "5.0.1.23" gives 5.0123, "5, 0, 1, 23" gives 0.
  static double VersionTextToFloat(std::string_view text);
  // Up to four decimal numbers separated by "." or "," (other characters ignored, a
  // missing number 0) packed as major << 24 | minor << 16 | (release << 10, 16 bits) |
  // (build, 10 bits); the packing of the update-information file.
  static int32_t PackVersion(std::string_view text);
  // The four numbers of a packed version joined by ".".
  static std::string UnpackVersion(uint32_t packed);

 private:
  static std::string WithoutParentheses(std::string text);
  int32_t VersionHalf(bool major) const;

  std::string fFileName;
  bool fLoaded = false;
  int64_t fFileSize = 0;
  std::string fVersion;
};

}  // namespace common
