// The program's version comes from the foundation (compiled in by CMake); the number forms
// are parsed here without locale and without overflow.
#include "online/VersionInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "foundation/system/FileUtils.h"

namespace common {

// Gathers the version data of one file and turns version texts into numbers and back. SetFileName
// clears the old state, then fills it in stages, each returning early when it does not apply: the
// size for a regular file, then fixed information, translation and string table for the running
// program alone. The loaded flag is raised last, so after an early return Entry answers empty
// text. The static parsers touch none of this state; they work on the text or number passed in.
void TCustomversion_Info::SetFileName(std::string_view fileName) {
  fFileName = std::string(fileName);
  fLoaded = false;
  fFileSize = 0;
  fTranslation = 0;
  fFixed = {};
  fBaseStr.clear();
  fStrings.clear();
  if (fFileName.empty()) return;
  std::error_code error;
  if (!std::filesystem::is_regular_file(fFileName, error)) return;
  const auto size = std::filesystem::file_size(fFileName, error);
  if (!error) fFileSize = int64_t(size);
  // Only the program file has a version resource; an equal path names it.
  const std::string program = foundation::GetModuleFileNameLong();
  // Compares the files themselves, so a relative path or a symbolic link to the program matches
  // too. Another file leaves here with its size already recorded.
  if (!std::filesystem::equivalent(fFileName, program, error) || error) return;
  if (!foundation::GetFileFixedVersion({}, fFixed)) return;
  fTranslation = foundation::kProgramVersionTranslation;
  char base[40];
  // Language first, then code page, each padded to four hex digits: 0x04B00409 gives "040904b0".
  std::snprintf(base, sizeof base, "StringFileInfo\\%.4x%.4x\\", unsigned(fTranslation & 0xFFFFu),
                unsigned(fTranslation >> 16));
  fBaseStr = base;
  for (const foundation::TVersionString& entry : foundation::ProgramVersionStrings())
    fStrings.emplace_back(fBaseStr + std::string(entry.Name), std::string(entry.Value));
  fLoaded = true;
}

std::string TCustomversion_Info::Entry(std::string_view name) const {
  if (!fLoaded) return {};
  const std::string path = fBaseStr + std::string(name);
  for (const auto& [key, value] : fStrings)
    if (key == path) return value;
  return {};
}

void TVersionInfo::GetProcessInfos() { SetFileName(foundation::GetModuleFileNameLong()); }

std::string TVersionInfo::LanguageName() const {
  return TranslationValue() == int32_t(foundation::kProgramVersionTranslation) ? "English (United States)"
                                                                               : std::string();
}

std::string TVersionInfo::WithoutParentheses(std::string text) {
  std::erase_if(text, [](char c) { return c == '(' || c == ')'; });
  return text;
}

double TVersionInfo::VersionTextToFloat(std::string_view text) {
  const auto read = [](std::string_view s, double& value) {
    if (s.empty()) return false;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    return error == std::errc() && end == s.data() + s.size();
  };
  double value = 0;
  // A text that is a number as a whole wins before letters are dropped, so "1e3" reads as 1000.
  if (read(text, value)) return value;
  std::string s(text);
  // Done before the search for the point, so the earlier separator becomes the decimal point:
  // "1.2,3" turns into "1.2.3" and then "1.23".
  if (const size_t comma = s.find(','); comma != std::string::npos) s[comma] = '.';
  const size_t point = s.find('.');
  if (point != std::string::npos && point + 1 == s.size()) s += '0';
  std::string kept;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (i != point && (c == ',' || c == '.' || std::isalpha(c))) continue;
    kept += char(c);
  }
  // A partial read does not count: "5, 0, 1, 23" becomes "5. 0 1 23", reading stops at the blank,
  // and the answer is 0.
  return read(kept, value) ? value : 0;
}

int32_t TVersionInfo::PackVersion(std::string_view text) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t index = 0;
  for (char c : text) {
    if (c == '.' || c == ',') {
      // Leaving at the fourth separator keeps index within parts; a fifth number is ignored.
      if (++index == 4) break;
    } else if (c >= '0' && c <= '9') {
      parts[index] = parts[index] * 10u + uint32_t(c - '0');  // wraps, never overflows
    }
  }
  const uint32_t packed =
      (parts[0] << 24) + (parts[1] << 16) + ((parts[2] << 10) & 0xFFFFu) + (parts[3] & 0x3FFu);
  return static_cast<int32_t>(packed);
}

std::string TVersionInfo::UnpackVersion(uint32_t packed) {
  return std::to_string(packed >> 24) + "." + std::to_string((packed >> 16) & 0xFFu) + "." +
         std::to_string((packed >> 10) & 0x3Fu) + "." + std::to_string(packed & 0x3FFu);
}

}  // namespace common
