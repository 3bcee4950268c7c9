// What the main window gives the crash reporter, without Qt: the custom data lines of a
// report, the files it attaches and its own file name, and the removal of old crash logs.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "foundation/profiles/ProfileEnums.h"
#include "platform/CrashHandler.h"

namespace foundation {
class TVorpexSettings;
}

namespace app {

// The main window's state a report tells of.
struct TCrashFacts {
  std::optional<uint32_t> Checksum;  // the program file's CRC-32
  std::string WinVer;
  std::string KernelVersion;
  std::string LaunchType;
  std::optional<int> ImageCount;  // none without a file list
  std::vector<std::string> Extensions;
  std::optional<std::string> ProfileName;  // none without an edited profile
  foundation::E_Action Action = foundation::AC_Copies;
  const foundation::TVorpexSettings* Settings = nullptr;
};

// "Name=value" lines in the report's order; the two handle counts are the reporter's live
// markers (descriptors and threads stand in for the GDI and USER objects).
std::string CrashCustomData(const TCrashFacts& facts);

// The action's name on the "Action=" line.
std::string CrashActionName(foundation::E_Action action);

// The reporter's words to the user in the current language, at the head of a report: what
// happened, and what the report is for with the two questions a sender may answer.
struct TCrashWords {
  std::string Heading;
  std::string Closing;
  bool operator==(const TCrashWords&) const = default;
};
TCrashWords CrashWords();

// The report's page: the report beside the crash log, which is attached when it exists, and
// the debug trace when it exists and is of today.
platform::TCrashPage CrashPageFor(const std::string& crashLog, const std::string& debugTrace, std::string customData,
                                  TCrashWords words = {});

// Deletes every "Tarnowell_crash*.log" (any case) of the folder whose modification time lies
// days or more before now, and so the reports beside them ("Tarnowell_crash*_report.txt") and
// what saves of crash logs that were cut short left ("Tarnowell_crash*.log.tmp" + digits).
// Errors are ignored. The number deleted.
int DeleteOldCrashLogs(const std::string& folder, int days, std::time_t now);

}  // namespace app
