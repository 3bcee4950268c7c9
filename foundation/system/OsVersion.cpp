// os-release and uname in place of the Windows version queries.
#include "foundation/system/OsVersion.h"

#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "foundation/system/FileUtils.h"
#include "platform/TextLines.h"

namespace foundation {

// Builds a description of the running system and parses version texts into numbers.
// DetectWindowsVersion joins the pretty name from the os-release text with the release uname
// reports and stores the result here, so the string is empty until that call. The kernel release
// is also split into three integers for GetKernelFileVersion. Separately, a dotted version text is
// packed into the fixed record that GetFileFixedVersion hands out.
std::string OsDescription;

namespace {

// The second path is tried only when the first cannot be opened; a first file that opens but is
// empty still wins. The result is cut to 65536 bytes, which bounds what gets parsed.
std::string ReadOsRelease() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    if (all.size() > 65536) all.resize(65536);
    return all;
  }
  return {};
}

std::string KernelRelease() {
  utsname name{};
  if (::uname(&name) != 0) return {};
  return name.release;
}

// A shell-style value: double or single quotes with backslash escapes in double quotes.
std::string Unquote(std::string_view value) {
  // An unquoted value is returned as it stands, backslashes included.
  if (value.empty() || (value[0] != '"' && value[0] != '\'')) return std::string(value);
  const char quote = value[0];
  std::string out;
  for (size_t i = 1; i < value.size(); ++i) {
    char c = value[i];
    if (c == quote) return out;
    // Takes the escaped character literally, so an escaped quote does not end the value: "a\"b"
    // gives a"b.
    if (c == '\\' && quote == '"' && i + 1 < value.size()) c = value[++i];
    out += c;
  }
  return {};  // no closing quote
}

// Reads one decimal number at the start of text and advances past it.
bool ReadNumber(std::string_view& text, int& value) {
  // On failure from_chars leaves value untouched, so the zeros set by ParseKernelRelease survive a
  // missing or overflowing part.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) return false;
  text.remove_prefix(size_t(end - text.data()));
  return true;
}

}  // namespace

std::string ParseOsReleasePrettyName(std::string_view text) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  std::string_view line;
  while (platform::NextLine(text, line)) {
    // The first matching line decides, even if its value is malformed and comes back empty.
    if (line.substr(0, kKey.size()) == kKey) return Unquote(line.substr(kKey.size()));
  }
  return {};
}

std::string DescribeOs(std::string_view prettyName, std::string_view kernelRelease) {
  // With both parts empty the result is plain "Linux".
  std::string text = prettyName.empty() ? std::string("Linux") : std::string(prettyName);
  if (!kernelRelease.empty()) text += " (Linux " + std::string(kernelRelease) + ")";
  return text;
}

void DetectWindowsVersion() { OsDescription = DescribeOs(ParseOsReleasePrettyName(ReadOsRelease()), KernelRelease()); }

bool ParseKernelRelease(std::string_view release, int& major, int& minor, int& build) {
  major = minor = build = 0;
  if (!ReadNumber(release, major)) return false;
  if (!release.starts_with('.')) return true;
  release.remove_prefix(1);
  // Only the major number is required: "6.1-rc3" stops at the "-" and gives 6, 1, 0 with true.
  if (!ReadNumber(release, minor) || !release.starts_with('.')) return true;
  release.remove_prefix(1);
  ReadNumber(release, build);
  return true;
}

bool GetKernelFileVersion(int& major, int& minor, int& build) {
  return ParseKernelRelease(KernelRelease(), major, minor, build);
}

TVSFixedFileInfo FixedVersionOf(std::string_view version) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t index = 0;
  for (char c : version) {
    if (c == '.') {
      // Stops at the fourth dot, before index could run past parts.
      if (++index == 4) break;
    } else if (c >= '0' && c <= '9') {
      // Other characters are skipped, not treated as ends: "2b3" reads as 23. Keeping 24 bits
      // prevents overflow in the next multiplication and leaves the low 16 bits exact.
      parts[index] = (parts[index] * 10u + uint32_t(c - '0')) & 0xFFFFFFu;  // bounded; cut below
    }
  }
  TVSFixedFileInfo record;
  record.dwSignature = 0xFEEF04BDu;
  record.dwStrucVersion = 0x00010000u;
  record.dwFileVersionMS = (parts[0] & 0xFFFFu) << 16 | (parts[1] & 0xFFFFu);
  record.dwFileVersionLS = (parts[2] & 0xFFFFu) << 16 | (parts[3] & 0xFFFFu);
  record.dwProductVersionMS = record.dwFileVersionMS;
  record.dwProductVersionLS = record.dwFileVersionLS;
  record.dwFileFlagsMask = 0x3Fu;
  record.dwFileType = 1u;  // an application
  return record;
}

bool GetFileFixedVersion(std::string_view fileName, TVSFixedFileInfo& record) {
  const std::string version = GetFileVersionString(fileName);
  // On failure the caller's record stays as it was.
  if (version.empty()) return false;
  record = FixedVersionOf(version);
  return true;
}

}  // namespace foundation
