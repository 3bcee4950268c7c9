// Path splitting at "/", the file test, and the code-page list.
#include "foundation/system/UnicodeUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace foundation {
namespace {

bool LessWithoutCase(const TCodePageLine& a, const TCodePageLine& b) {
  return ::strcasecmp(a.Text.c_str(), b.Text.c_str()) < 0;
}

// The display line of a system code-page name: without its first character, and from
// the first "(" on after the five-digit number when it has one.
std::string DisplayLine(uint32_t codePage, const std::string& systemName) {
  std::string name = systemName.empty() ? std::string() : systemName.substr(1);
  size_t bracket = name.find('(');
  if (bracket == std::string::npos) return name;
  char number[16];
  std::snprintf(number, sizeof number, "%.5u ", codePage);
  return number + name.substr(bracket);
}

}  // namespace

std::string AddLongPathPrefix(std::string_view path) { return std::string(path); }

bool UnicodeFileExists(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string UnicodeExtractFileName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string UnicodeExtractFilePath(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::vector<TCodePageLine> BuildCodePageList(const std::vector<platform::TCodePageInfo>& pages) {
  std::vector<TCodePageLine> lines;
  auto add = [&lines](TCodePageLine line) {
    auto at = std::lower_bound(lines.begin(), lines.end(), line, LessWithoutCase);
    if (at != lines.end() && !LessWithoutCase(line, *at)) return;  // already there
    lines.insert(at, std::move(line));
  };
  for (const platform::TCodePageInfo& page : pages) add({DisplayLine(page.CodePage, page.Name), page.CodePage});
  add({"00000 (No code page)", 0});
  return lines;
}

const std::vector<TCodePageLine>& CodePageList() {
  static const std::vector<TCodePageLine> list = BuildCodePageList(platform::InstalledCodePages());
  return list;
}

}  // namespace foundation
