// The module's start-up and shutdown steps and its values.
#include "foundation/product/ProductModule.h"

#include <algorithm>
#include <cctype>

#include "foundation/log/DebugTrace.h"
#include "foundation/system/OsVersion.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/product/ServiceHooks.h"
#include "foundation/system/SystemUtils.h"
#include "platform/UserFolders.h"

namespace foundation {

// Fills the module's shared values at start-up and clears the texts at shutdown. Start-up settles
// portable mode first, because the choice of the log folder depends on it. Shutdown writes the
// trace, if it is wanted, before the trace and LogPath are released. The values are plain globals
// without a lock, so no other thread may read them while either step runs.
bool PortableMode = false;
std::string LogPath;
std::string WicDecoderExtensions;
std::string KernelVersionText;

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values that
  // bytes above 127 have as a signed char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

// The user's LogPath, else the machine's; a value of the wrong type counts as empty.
std::string ReadLogPath() {
  try {
    std::string path = ReadRegString(HKEY_CURRENT_USER, kRegistrySettingsKey, "LogPath", false, "");
    if (path.empty()) path = ReadRegString(HKEY_LOCAL_MACHINE, kRegistrySettingsKey, "LogPath", true, "");
    return path;
  } catch (const ERegistryException&) {
    return {};
  }
}

}  // namespace

bool IsWow64() { return false; }
bool IsRunningUnderWine() { return false; }

bool IsPortableProgramFile(std::string_view programFile) {
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  std::string_view name = programFile.substr(programFile.rfind('/') + 1);
  return Lower(name).find("portable") != std::string::npos;
}

void StartProductModule() {
  PortableMode = IsPortableProgramFile(platform::ProgramFile());
  DetectWindowsVersion();
  LoadPowerCapabilities();
  StartDebugTrace();
  // A portable program uses its own folder, and the registry is not asked at all.
  LogPath = PortableMode ? platform::ProgramFolder() : ReadLogPath();
  WicDecoderExtensions = GetWicDecoderExtensions();
  SetStatsCategory("Tarnowell5");
  GetWindowsKernelVersionText();
}

void StopProductModule(std::string_view firstArgument) {
  const std::string first = Lower(firstArgument);
  // This has to run before StopDebugTrace and while LogPath is still set.
  if (first != "-unregserver" && first != "/unregserver") SaveDebugTrace();
  StopDebugTrace();
  LogPath.clear();
  WicDecoderExtensions.clear();
  KernelVersionText.clear();
}

}  // namespace foundation
