// The application's main and crash log files and the custom log folder.
#include "foundation/log/ApplicationLog.h"

#include <filesystem>

#include "foundation/log/DebugTrace.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/product/ServiceHooks.h"

namespace foundation {
namespace {

// Rebuilds a log's file list as a main and a crash file, then tries to point both at a custom
// folder. The default setup is complete before that folder is tested, so a folder that fails
// leaves a usable configuration and yields a message.
constexpr std::string_view kLogFolder = "Pemberlake";

void AddOwnFile(TLogFiles& files, std::string_view name, std::string_view fileName) {
  TLogFile& file = files.Add();
  file.name = std::string(name);
  file.path = std::string(kLogFolder);
  file.set_filename(fileName);
  file.save_localised = false;
}

bool UsableFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // create_directories answers false for a folder that already exists, so its result is ignored
  // and the folder itself is tested.
  return std::filesystem::is_directory(folder, ec) && IsFolderWritable(folder);
}

}  // namespace

std::string ConfigureApplicationLog(TCustomLog& log, std::string_view logPath) {
  TLogFiles& files = log.Files();
  files.Clear();
  AddOwnFile(files, "main", "Tarnowell.log");
  // The indexes rely on Clear and on the order of the two AddOwnFile calls.
  files[0].max_line = 5000;
  AddOwnFile(files, "crash", "Tarnowell_crash.log");
  files[1].storage_style = LSS_OVERWRITE;
  files[1].trigger = LST_CRASH_LOG_FILE;
  if (logPath.empty()) return {};

  DebugTrace("Custom log path: " + std::string(logPath));
  const std::string folder = ExpandEnvVars(logPath);
  if (UsableFolder(folder)) {
    for (int i = 0; i < files.Count(); ++i) {
      files[i].location = SP_ABSOLUTE;
      files[i].path = folder;
    }
    return {};
  }
  std::string message = SafeFormat(TranslateViaHook(kUnableToWriteLogFolder), folder);
  DebugTrace(message);
  return message;
}

}  // namespace foundation
