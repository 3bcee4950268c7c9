// Unique names claimed with O_EXCL, file dates and the desktop's "open".
#include "foundation/system/FileUtils.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>

#include "foundation/strings/TextUtils.h"
#include "platform/UserFolders.h"
#include "platform/Spawn.h"

namespace foundation {
namespace {

// Counters wider than this would never be exhausted in practice.
constexpr size_t kMaxCounterDigits = 9;
// Passed to RunProgram as the wait for xdg-open, in milliseconds; ShellOpenFile takes a program
// that has not exited by then as a success.
constexpr int kOpenWaitMs = 5000;

// Taken lets the search go on to the next number; Failed ends it, since another number would not
// help.
enum class TClaim { Claimed, Taken, Failed };

TClaim ClaimFile(const std::string& path) {
  // O_EXCL makes the test for the name and its creation one step, so two processes cannot both
  // claim it. An existing symbolic link also counts as taken.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return TClaim::Claimed;
  }
  return errno == EEXIST ? TClaim::Taken : TClaim::Failed;
}

// Days from 1899-12-30 to the civil date (proleptic Gregorian).
int64_t DaysFromEpoch1899(int year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves the origin from 0000-03-01 to 1970-01-01, and 25569 moves it on to 1899-12-30.
  // For 2000-01-01 era is 4 and doe 146037, which gives 10957 Unix days and the result 36526.
  const int64_t unixDays = era * 146097 + doe - 719468;
  return unixDays + 25569;
}

}  // namespace

// Splits the name into a head, a run of stars and a tail, then tries the counters upwards from 0
// until ClaimFile creates a file. On success that empty file exists and is left to the caller.
bool MakeUniqueFileNameFromMask(std::string& name) {
  if (name.empty()) return false;
  size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? std::filesystem::current_path().string() : name.substr(0, slash);
  std::string fileName = slash == std::string::npos ? name : name.substr(slash + 1);
  size_t star = fileName.find('*');
  size_t stars = 0;
  if (star != std::string::npos) {
    size_t after = fileName.find_first_not_of('*', star);
    stars = (after == std::string::npos ? fileName.size() : after) - star;
  }
  const std::string head = AddTrailingBackslash(folder) + fileName.substr(0, star == std::string::npos ? fileName.size() : star);
  // Later runs of stars stay in the tail as plain characters.
  const std::string tail = star == std::string::npos ? std::string() : fileName.substr(star + stars);
  // The number of tries: "img***.jpg" gives 1000, from img000.jpg to img999.jpg. Without stars it
  // stays 1, and only the name itself is tried.
  uint64_t last = 1;
  for (size_t i = 0; i < std::min(stars, kMaxCounterDigits); ++i) last *= 10;
  for (uint64_t counter = 0; counter < last; ++counter) {
    std::string digits = std::to_string(counter);
    // Pads to the full run of stars, even where that is longer than kMaxCounterDigits.
    if (digits.size() < stars) digits.insert(0, stars - digits.size(), '0');
    std::string candidate = head + (stars > 0 ? digits : std::string()) + tail;
    TClaim claim = ClaimFile(candidate);
    if (claim == TClaim::Claimed) {
      name = candidate;
      return true;
    }
    if (claim == TClaim::Failed) break;
  }
  name.clear();
  return false;
}

TDateTime GetFileDateTime(const std::string& fileName) {
  struct stat info{};
  if (::stat(fileName.c_str(), &info) != 0) return 0;
  std::tm local{};
  time_t seconds = info.st_mtime;
  if (!::localtime_r(&seconds, &local)) return 0;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return 0;  // outside the file-date form
  // Integer division drops the odd second, so 59 becomes 58.
  const int second = local.tm_sec / 2 * 2;
  const double time = (local.tm_hour * 3600 + local.tm_min * 60 + second) / 86400.0;
  // tm_mon counts from 0, the day calculation from 1. Noon gives a fraction of 0.5.
  return double(DaysFromEpoch1899(year, local.tm_mon + 1, local.tm_mday)) + time;
}

bool ShellOpenFile(const std::string& fileName) {
  if (fileName.empty()) return false;
  // An absolute path never starts with "-", so xdg-open cannot take it for an option.
  std::string path = std::filesystem::absolute(fileName).string();
  platform::TSpawnResult result = platform::RunProgram({"xdg-open", path}, kOpenWaitMs);
  if (!result.Started) return false;
  // xdg-open may stay alive as long as the viewer it started, so still running counts as opened;
  // only an exit with a nonzero code is a failure.
  return !result.Exited || result.ExitCode == 0;
}

// The table is static, so the returned span stays valid for the whole run.
std::span<const TVersionString> ProgramVersionStrings() {
  static constexpr TVersionString kStrings[] = {
      {"Comments", "Resizes, converts and compresses batches of photos"},
      {"CompanyName", "Pemberlake"},
      {"FileDescription", "Tarnowell batch photo resizer"},
      {"FileVersion", TW_PROGRAM_VERSION},
      {"InternalName", "Tarnowell"},
      {"LegalCopyright", "Copyright (C) Pemberlake"},
      {"LegalTrademarks", ""},
      {"OriginalFilename", "tarnowell"},
      {"ProductName", "Tarnowell"},
      {"ProductVersion", TW_PROGRAM_VERSION},
  };
  return kStrings;
}

std::string GetFileVersionString(std::string_view fileName) {
  // The names are compared as text, so another spelling of the program's path gives an empty
  // version.
  if (!fileName.empty() && fileName != GetModuleFileNameLong()) return {};
  for (const TVersionString& entry : ProgramVersionStrings())
    if (entry.Name == "FileVersion") return std::string(entry.Value);
  return {};
}

std::string GetModuleFileNameLong(TModuleHandle module) {
  if (!module) return platform::ProgramFile();
  Dl_info info{};
  // dladdr returns 0 for an address that lies in no loaded file.
  if (!dladdr(module, &info) || !info.dli_fname || !*info.dli_fname) return {};
  // The program itself is named as it was started; its own path is the canonical one.
  std::error_code error;
  const std::string program = platform::ProgramFile();
  // Compares the files themselves, not their spelling, so a relative start name or a link still
  // leads to the program's path.
  if (std::filesystem::equivalent(info.dli_fname, program, error) && !error) return program;
  return std::filesystem::weakly_canonical(info.dli_fname, error).string();
}

std::string GetModuleVersionString(TModuleHandle module) {
  const std::string file = GetModuleFileNameLong(module);
  // An empty name would mean the program itself to GetFileVersionString, so an unknown module has
  // to be answered here.
  return file.empty() ? std::string() : GetFileVersionString(file);
}

}  // namespace foundation
