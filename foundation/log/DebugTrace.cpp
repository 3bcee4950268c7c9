// The trace list under its lock, the stderr line and the trace file.
#include "foundation/log/DebugTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/product/ProductModule.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/system/FolderPaths.h"
#include "foundation/strings/TextUtils.h"

namespace foundation {

std::atomic<bool> DebugInfo{false};

namespace {

constexpr std::string_view kTraceFile = "Tarnowell_Debug.log";

std::mutex gTraceLock;
std::unique_ptr<std::vector<std::string>> gTraceLines;  // under gTraceLock

std::string TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Rewrites the file from the list; the caller holds gTraceLock. Errors leave it as it was.
void WriteTraceFileLocked() {
  if (!DebugInfo || !gTraceLines) return;
  std::string fileName = DebugTraceFileName();
  if (fileName.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(fileName).parent_path(), ec);
  // Only the user may read the trace (it holds paths); a file of an older version is made so too.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  FILE* out = ::fdopen(fd, "wb");
  if (out == nullptr) {
    ::close(fd);
    return;
  }
  for (const std::string& line : *gTraceLines) {
    std::fputs(line.c_str(), out);
    std::fputs("\r\n", out);
  }
  std::fclose(out);
}

bool ReadFlag(TRegRoot root, bool defaultValue) {
  try {
    return ReadRegBool(root, kRegistrySettingsKey, "DebugInfo", true, defaultValue);
  } catch (const ERegistryException&) {
    return defaultValue;
  }
}

}  // namespace

void StartDebugTrace() {
  std::lock_guard lock(gTraceLock);
  if (!gTraceLines) gTraceLines = std::make_unique<std::vector<std::string>>();
}

void StopDebugTrace() {
  std::lock_guard lock(gTraceLock);
  gTraceLines.reset();
}

void DebugTrace(std::string_view text) {
  if (!DebugInfo) return;
  std::string line = "[" + std::to_string(::syscall(SYS_gettid)) + "] " + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::lock_guard lock(gTraceLock);
  if (!gTraceLines) return;
  gTraceLines->push_back(TimeStamp() + "\t" + std::string(text));
  WriteTraceFileLocked();
}

void SaveDebugTrace() {
  std::lock_guard lock(gTraceLock);
  WriteTraceFileLocked();
}

std::string DebugTraceFileName() {
  if (!LogPath.empty()) return AddTrailingBackslash(LogPath) + std::string(kTraceFile);
  return ResolveSpecialPath(SP_APPDATA, "Pemberlake", kTraceFile);
}

bool LoadDebugInfoFlag() {
  bool machine = ReadFlag(HKEY_LOCAL_MACHINE, false);
  DebugInfo = ReadFlag(HKEY_CURRENT_USER, machine);
  return DebugInfo;
}

}  // namespace foundation
