// The operating system the program runs on: a description for people (the log's basic
// information, crash reports) and the version flags that other parts test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

// The flags answer what a current system answers: every feature of the NT family,
// Vista and 7 is there; the Windows XP font notice never applies.
inline constexpr bool IsWinNT = true;
inline constexpr bool IsWinXP = false;
inline constexpr bool IsVistaOrLater = true;
inline constexpr bool IsWin7OrLater = true;

// Set by DetectWindowsVersion, read afterwards: such as
// "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)".
extern std::string OsDescription;

// Start-up step: reads /etc/os-release (else /usr/lib/os-release) and the kernel release.
void DetectWindowsVersion();

// PRETTY_NAME of an os-release text, unquoted; empty when it is missing or malformed.
std::string ParseOsReleasePrettyName(std::string_view text);
// The description from the two parts; either may be empty.
std::string DescribeOs(std::string_view prettyName, std::string_view kernelRelease);

// Major, minor and build of a kernel release such as "6.1.0-18-amd64"; false when it
// does not start with a number.
bool ParseKernelRelease(std::string_view release, int& major, int& minor, int& build);
// The running kernel's version numbers.
bool GetKernelFileVersion(int& major, int& minor, int& build);

// The fixed part of a version resource (its root block): 52 bytes.
struct TVSFixedFileInfo {
  uint32_t dwSignature = 0;       // 0xFEEF04BD
  uint32_t dwStrucVersion = 0;    // 1.0
  uint32_t dwFileVersionMS = 0;   // major << 16 | minor
  uint32_t dwFileVersionLS = 0;   // release << 16 | build
  uint32_t dwProductVersionMS = 0;
  uint32_t dwProductVersionLS = 0;
  uint32_t dwFileFlagsMask = 0;
  uint32_t dwFileFlags = 0;
  uint32_t dwFileOS = 0;
  uint32_t dwFileType = 0;        // 1: an application
  uint32_t dwFileSubtype = 0;
  uint32_t dwFileDateMS = 0;
  uint32_t dwFileDateLS = 0;
};
static_assert(sizeof(TVSFixedFileInfo) == 52);

// The fixed version record of the file's version resource: the program file's (an empty
// name names it) is made from its compiled-in version; other files have none (false).
bool GetFileFixedVersion(std::string_view fileName, TVSFixedFileInfo& record);
// The fixed record of a version text "major.minor.release.build" (each number cut to 16
// bits, a missing one 0).
TVSFixedFileInfo FixedVersionOf(std::string_view version);

}  // namespace foundation
