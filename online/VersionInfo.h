// The version information of a file. On Linux only the program file carries one: the
// version resource compiled into it (foundation::ProgramVersionStrings); any other file
// reads as not loaded, every property empty or 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/system/OsVersion.h"

namespace common {

// The state of a version reader: the file, whether its version resource was read, and
// the resource's string table under its first translation. TVersionInfo publishes it.
class TCustomversion_Info {
 public:
  // Clears everything and loads the named file (empty: nothing).
  void SetFileName(std::string_view fileName);
  const std::string& FileName() const { return fFileName; }
  bool InfoLoaded() const { return fLoaded; }

 protected:
  TCustomversion_Info() = default;
  ~TCustomversion_Info() = default;

  // The string-table entry "BaseStr + name"; empty when missing or not loaded.
  std::string Entry(std::string_view name) const;
  // "StringFileInfo\040904b0\": the language and the code page of the first translation.
  const std::string& BaseStr() const { return fBaseStr; }
  int64_t Size() const { return fFileSize; }
  uint32_t Translation() const { return fTranslation; }
  const foundation::TVSFixedFileInfo& Fixed() const { return fFixed; }

 private:
  std::string fFileName;
  bool fLoaded = false;
  int64_t fFileSize = 0;
  uint32_t fTranslation = 0;
  foundation::TVSFixedFileInfo fFixed;
  std::string fBaseStr;
  std::vector<std::pair<std::string, std::string>> fStrings;  // by full path, BaseStr included
};

class TVersionInfo : public TCustomversion_Info {
 public:
  TVersionInfo() = default;  // no file: callers set FileName before reading

  // Sets FileName to the running program's file.
  void GetProcessInfos();

  int64_t FileSize() const { return Size(); }
  // The string table: on Linux the program file's own, compiled in (ProgramVersionStrings).
  std::string Comments() const { return Entry("Comments"); }
  std::string CompanyName() const { return Entry("CompanyName"); }
  std::string FileDescription() const { return Entry("FileDescription"); }
  std::string InternalName() const { return Entry("InternalName"); }
  std::string LegalCopyright() const { return Entry("LegalCopyright"); }
  std::string OriginalFilename() const { return Entry("OriginalFilename"); }
  std::string ProductName() const { return Entry("ProductName"); }
  std::string LegalTrademark() const { return Entry("LegalTrademarks"); }
  std::string FileVersion() const { return WithoutParentheses(Entry("FileVersion")); }
  std::string ProductVersion() const { return WithoutParentheses(Entry("ProductVersion")); }
  // The fixed information's version halves: major << 16 | minor, release << 16 | build.
  int32_t FileMajorVersion() const { return int32_t(Fixed().dwFileVersionMS); }
  int32_t FileMinorVersion() const { return int32_t(Fixed().dwFileVersionLS); }
  int32_t ProductMajorVersion() const { return int32_t(Fixed().dwProductVersionMS); }
  int32_t ProductMinorVersion() const { return int32_t(Fixed().dwProductVersionLS); }
  // The one translation of the resource: language in the low word, code page in the high.
  int32_t TranslationValue() const { return int32_t(Translation()); }
  int32_t LanguageCount() const { return InfoLoaded() ? 1 : 0; }
  std::string LanguageName() const;
  int32_t FileFlagsMask() const { return int32_t(Fixed().dwFileFlagsMask); }
  int32_t FileFlags() const { return int32_t(Fixed().dwFileFlags); }
  int32_t FileOS() const { return int32_t(Fixed().dwFileOS); }
  int32_t FileType() const { return int32_t(Fixed().dwFileType); }
  int32_t FileSubtype() const { return int32_t(Fixed().dwFileSubtype); }
  // The program's record carries no file date.
  double FileDate() const { return 0; }
  // Any entry of the string table by name; empty when missing.
  std::string GetInfoVersionSubKey(std::string_view name) const { return Entry(name); }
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
};

}  // namespace common
