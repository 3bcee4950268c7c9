// The operating system the program runs on: a description for people (the log's basic
// information, crash reports) and the version flags that other parts test.
#pragma once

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

}  // namespace foundation
