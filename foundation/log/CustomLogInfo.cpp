// The log's lines about the system: basic information, the command line, memory,
// exceptions and the last system error.
#include <cxxabi.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "foundation/system/FileUtils.h"
#include "foundation/system/OsVersion.h"
#include "foundation/strings/TextUtils.h"
#include "foundation/log/CustomLog.h"
#include "platform/UserFolders.h"
#include "platform/SystemInfo.h"

namespace foundation {
namespace {

// Gathers facts about the program, the machine and exceptions and adds them to the log as lines.
// The helpers read /proc, the environment, locale settings and C++ type names, and fall back to a
// value such as -1, "C" or the raw name when a source gives nothing. The TCustomLog methods format
// the results through AddLog, so kind filter and translation apply, and a log that is not started
// takes none of these lines.
struct TExceptionName {
  uint32_t Code;
  std::string_view Name;
};

constexpr TExceptionName kExceptionNames[] = {
    {0x80000001, "GUARD PAGE VIOLATION"},
    {0x80000002, "DATATYPE MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE STEP"},
    {0xC0000005, "ACCESS VIOLATION"},
    {0xC0000006, "IN PAGE ERROR"},
    {0xC0000008, "INVALID HANDLE"},
    {0xC000001D, "ILLEGAL INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE EXCEPTION"},
    {0xC0000026, "INVALID DISPOSITION"},
    {0xC000008C, "ARRAY BOUNDS EXCEEDED"},
    {0xC000008D, "DENORMAL OPERAND"},
    {0xC000008E, "FLOATING POINT DIVIDE BY ZERO"},
    {0xC000008F, "FLOATING POINT INEXACT RESULT"},
    {0xC0000090, "FLOATING POINT INVALID OPERATION"},
    {0xC0000091, "FLOATING POINT OVERFLOW"},
    {0xC0000092, "FLOATING POINT STACK CHECK"},
    {0xC0000093, "FLOATING POINT UNDERFLOW"},
    {0xC0000094, "INTEGER DIVIDE BY ZERO"},
    {0xC0000095, "INTEGER OVERFLOW"},
    {0xC0000096, "PRIVILEGED INSTRUCTION"},
    {0xC00000FD, "STACK OVERFLOW"},
};

// Chained records are followed this deep at most, so a loop cannot hang the log.
constexpr int kMaxChainedRecords = 16;
// A 64-bit program's user address space when no limit is set.
constexpr int64_t kUserAddressSpace = int64_t(0x7FFFFFFFF000);

// The value of "key:" in a /proc file of that shape, in bytes; -1 when missing.
int64_t ProcFileValue(const char* path, std::string_view key) {
  // A file that cannot be opened yields no lines and so ends in -1 too.
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    int64_t value = platform::ParseMemInfoValue(line, key);
    if (value >= 0) return value;
  }
  return -1;
}

// The value of KEY=value in a shell-style settings file, unquoted; empty when missing.
std::string SettingsFileValue(const char* path, std::string_view key) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // The character after the key must be "=", so LANG does not match a LANGUAGE= line. The size
    // test comes first and keeps the index in range.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string value = line.substr(key.size() + 1);
    // Strips quotes only when both ends carry the same one: "de_DE" in quotes gives de_DE, while a
    // lone quote character stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

std::string UserLocaleName() {
  // The first variable with content wins; one set to an empty text counts as not set.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return "C";
}

std::string SystemLocaleName() {
  for (const char* file : {"/etc/default/locale", "/etc/locale.conf"})
    if (std::string value = SettingsFileValue(file, "LANG"); !value.empty()) return value;
  return "C";
}

// "English (United States)" for an installed locale, else the locale's own name.
std::string LanguageName(const std::string& localeName) {
  // Null means that the locale is not installed, and its plain name is used instead.
  locale_t loc = ::newlocale(LC_ALL_MASK, localeName.c_str(), locale_t(0));
  if (!loc) return localeName;
  // Both texts are copied into strings because the pointers need not outlive freelocale.
  std::string language = ::nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, loc);
  std::string territory = ::nl_langinfo_l(_NL_IDENTIFICATION_TERRITORY, loc);
  ::freelocale(loc);
  if (language.empty()) return localeName;
  return territory.empty() ? language : language + " (" + territory + ")";
}

std::string ClassNameOf(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter. On failure the
  // mangled name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

// The memory figures of the log's memory lines.
struct TMemoryStatus {
  int64_t TotalPhys = 0, AvailPhys = 0, TotalVirtual = 0, AvailVirtual = 0;
  int64_t TotalPageFile = 0, AvailPageFile = 0;
  int MemoryLoad = 0;
  bool Extended = false;  // the page-file figures could be read
};

TMemoryStatus QueryMemoryStatus() {
  TMemoryStatus status;
  status.TotalPhys = platform::TotalPhysicalMemory();
  status.AvailPhys = platform::AvailablePhysicalMemory();
  // Skipped for an unknown total, which would divide by zero. The min keeps the load from going
  // negative: 8000 in total with 2000 available gives 6000 * 100 / 8000 = 75.
  if (status.TotalPhys > 0)
    status.MemoryLoad = int((status.TotalPhys - std::min(status.AvailPhys, status.TotalPhys)) * 100 / status.TotalPhys);
  rlimit limit{};
  // A limit set for the process counts, cut to the user address space so that the cast to a signed
  // value cannot overflow.
  status.TotalVirtual = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? int64_t(std::min<uint64_t>(limit.rlim_cur, uint64_t(kUserAddressSpace)))
                            : kUserAddressSpace;
  const int64_t used = ProcFileValue("/proc/self/status", "VmSize");
  // When the used size cannot be read, the whole space is reported as available.
  status.AvailVirtual = used >= 0 ? std::max<int64_t>(status.TotalVirtual - used, 0) : status.TotalVirtual;
  const int64_t swapTotal = ProcFileValue("/proc/meminfo", "SwapTotal");
  const int64_t swapFree = ProcFileValue("/proc/meminfo", "SwapFree");
  // A machine without swap reports 0, which still counts as read; only a missing entry gives -1.
  status.Extended = swapTotal >= 0 && swapFree >= 0;
  // The page-file figures are physical memory plus swap, with unreadable swap taken as 0.
  status.TotalPageFile = status.TotalPhys + std::max<int64_t>(swapTotal, 0);
  status.AvailPageFile = status.AvailPhys + std::max<int64_t>(swapFree, 0);
  return status;
}

}  // namespace

std::string_view ExceptionCodeName(uint32_t code) {
  // The names are string literals, so the returned view stays valid for the whole run.
  for (const TExceptionName& entry : kExceptionNames)
    if (entry.Code == code) return entry.Name;
  return "?";
}

void TCustomLog::AddBasicInfo(TLog_Kind kind) {
  AddLog(kind, "OS : %s", {OsDescription});
  AddLog(kind, "ExeName : %s", {platform::ProgramFile()});
  if (std::string version = GetFileVersionString(""); !version.empty()) AddLog(kind, "Version : %s", {version});
  AddLog(kind, "User default language   : %s", {LanguageName(UserLocaleName())});
  AddLog(kind, "System default language : %s", {LanguageName(SystemLocaleName())});
}

void TCustomLog::AddCommandLine(bool HideKey, TLog_Kind kind) {
  std::vector<std::string> arguments{platform::ProgramFile()};
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  bool first = true;
  // The arguments in this file end in a zero byte, which serves as the line separator. The first
  // is the name the program was started with; it is skipped because ProgramFile already stands in
  // its place.
  for (std::string argument; std::getline(in, argument, '\0'); first = false)
    if (!first) arguments.push_back(argument);
  AddCommandLine(arguments, HideKey, kind);
}

void TCustomLog::AddCommandLine(std::span<const std::string> arguments, bool HideKey, TLog_Kind kind) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string lower = arguments[i];
    // The cast matters: tolower is undefined for negative values, which bytes above 127 become
    // where char is signed.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Leaves out the whole argument. Numbers are positions in the list, so a gap remains: "app",
    // "-Key=5", "-v" are logged as #00 and #02.
    if (HideKey && lower.find("key") != std::string::npos) continue;
    AddLog(kind, "Paramstr #%.2d : \"%s\"", {int(i), arguments[i]});
  }
}

void TCustomLog::AddMemory(TLog_Kind kind) {
  const TMemoryStatus status = QueryMemoryStatus();
  AddLog(kind, "Total Physical Memory : %s", {FormatMegaBytes(status.TotalPhys)});
  AddLog(kind, "Available Physical Memory : %s", {FormatMegaBytes(status.AvailPhys)});
  AddLog(kind, "Memory Load  : %d%%", {status.MemoryLoad});
  AddLog(kind, "Total Virtual Memory : %s", {FormatMegaBytes(status.TotalVirtual)});
  AddLog(kind, "Available Virtual Memory : %s", {FormatMegaBytes(status.AvailVirtual)});
  if (!status.Extended) return;
  AddLog(kind, "Available extended Virtual Memory : %s", {FormatMegaBytes(0)});
  AddLog(kind, "Total Memory : %s", {FormatMegaBytes(status.TotalPageFile)});
  AddLog(kind, "Available Memory : %s", {FormatMegaBytes(status.AvailPageFile)});
}

void TCustomLog::AddException(const std::exception& e) {
  // Such an exception's what() is just "External exception"; the details are in its record.
  if (const auto* external = dynamic_cast<const EExternalException*>(&e)) return AddExceptionRecord(external->Record());
  AddLog(LK_ERROR, "Exception \"%s\" : \"%s\"", {ClassNameOf(e), std::string(e.what())});
}

// Logs a record, its parameters and then the records chained to it. The chain is followed by plain
// pointers, so the linked records must stay alive during the call.
void TCustomLog::AddExceptionRecord(const TExceptionRecord& first) {
  const TExceptionRecord* record = &first;
  for (int depth = 0; record && depth < kMaxChainedRecords; ++depth) {
    const bool stops = (record->ExceptionFlags & kExceptionNonContinuable) != 0;
    AddLog(LK_ERROR,
           stops ? "Non continuable external exception 0x%.8x [%s] raised at address 0x%.8x"
                 : "Continuable external exception 0x%.8x [%s] raised at address 0x%.8x",
           {record->ExceptionCode, ExceptionCodeName(record->ExceptionCode), record->ExceptionAddress});
    if (!record->ExceptionInformation.empty()) {
      AddLog(LK_ERROR, "Number of parameters %d", {int(record->ExceptionInformation.size())});
      for (size_t i = 0; i < record->ExceptionInformation.size(); ++i)
        AddLog(LK_ERROR, " %d - 0x%.8x", {int(i), record->ExceptionInformation[i]});
    }
    record = record->ExceptionRecord;
    // Written before the depth test, so a chain longer than 16 records ends with a link line whose
    // record is not logged.
    if (record) AddLog(LK_ERROR, "Linked to exception record 0x%.8x", {uint64_t(reinterpret_cast<uintptr_t>(record))});
  }
}

void TCustomLog::AddWinError() {
  // Read first, since later calls may change errno.
  const int code = errno;
  if (code == 0) return;
  char buffer[256];
  // This form of strerror_r may return a fixed text and leave the buffer unused, so the returned
  // pointer is what counts.
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  AddLog(LK_ERROR, "Windows Error 0x%.8X - \"%s\"", {code, message});
}

}  // namespace foundation
