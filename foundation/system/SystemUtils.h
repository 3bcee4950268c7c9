// System helpers of the product module: the worker-thread count, screen scaling of
// pixel sizes, the power actions at the end of a run, checksums, the installed decoders' extensions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PixbufFormats.h"

namespace foundation {

// What the progress window does when a run ends (persisted by ordinal).
enum class E_FinishAction { faNone, faStandby, faHibernate, faShutdown };
using enum E_FinishAction;

// The processors of the process's affinity mask (at least 1), capped at 8 when
// automatic and at 60 otherwise.
int GetThreadCount(bool automatic);
int ThreadCountFor(int processors, bool automatic);

// size * pixelsPerInch / 96 rounded to the nearest (halves away from zero) for a size
// and a resolution above 0, when that is not negative; else the size unchanged.
int32_t ScaleForDpiAt(int32_t size, int pixelsPerInch);

// Reads whether the system can suspend and hibernate (start-up).
void LoadPowerCapabilities();
// Hibernates (true) or suspends (false) when the system allows it; else nothing happens.
void SuspendSystem(bool hibernate);
// Powers off, or restarts, after the time-out; true when the system accepted it.
bool ShutdownSystem(int timeoutSeconds, bool force, bool reboot);

// The MD5 digest as 32 upper-case hexadecimal digits; empty on any error. A text is
// hashed as its UTF-8 bytes.
std::string MD5HexOfText(std::string_view text);
std::string MD5HexOfFile(const std::string& fileName);

// The SHA-256 digest as 64 upper-case hexadecimal digits; empty on any error. Of bytes, or
// of the regular file Name in the folder open at FolderFd (AT_FDCWD: the current folder),
// never through a symbolic link at Name.
std::string SHA256HexOfBytes(std::span<const uint8_t> bytes);
std::string SHA256HexOfFileAt(int folderFd, const std::string& name);

// The CRC-32 of zlib and PNG over the whole file; false when it cannot be opened or read.
bool FileCRC32(const std::string& fileName, uint32_t& checksum);

// The extensions of the installed image decoders (those with a MIME type starting
// with "image", any case) and of HD Photo, joined by ",": ".png,.jpg,.jpeg,.wdp,.hdp,.jxr".
std::string GetWicDecoderExtensions();
std::string DecoderExtensionsOf(const std::vector<platform::TPixbufFormat>& formats);

// The kernel's version as "%d.%d (Build %d)"; kept in KernelVersionText.
std::string GetWindowsKernelVersionText();

}  // namespace foundation
