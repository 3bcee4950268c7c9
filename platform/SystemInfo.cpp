// Linux answers to the memory, processor and temporary-folder questions.
#include "platform/SystemInfo.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// Answers each question by reading small text files under /proc and /sys/fs/cgroup, or by a system
// call. An unreadable file becomes an empty text, which the parsers turn into -1, and the memory
// totals finally turn that into 0. Both physical memory figures start from /proc/meminfo and are
// then lowered by the cgroup's limit. Apart from the processor count, nothing is cached, so each
// call reads the current state.
std::string ReadSmallFile(const char* path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Parsing stops at the first non-digit, so "  16384 kB" gives 16384. Blank, negative or
// overflowing text gives -1.
int64_t ParseDecimal(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return -1;
  text.remove_prefix(begin);
  int64_t value = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || value < 0) return -1;
  (void)end;
  return value;
}

// The memory limit of this process's cgroup (v2), or -1 when none is set.
int64_t CgroupMemoryLimit() {
  std::string self = ReadSmallFile("/proc/self/cgroup");
  // v2 line: "0::/path"
  size_t at = self.find("0::");
  // Skips the three characters of "0::", so "0::/user.slice" yields "/user.slice"; the newline at
  // the end must go before the path is built.
  std::string group = at == std::string::npos ? std::string("/") : self.substr(at + 3);
  while (!group.empty() && (group.back() == '\n' || group.back() == '\r')) group.pop_back();
  std::string path = "/sys/fs/cgroup" + group + "/memory.max";
  int64_t limit = ParseCgroupLimit(ReadSmallFile(path.c_str()));
  if (limit < 0) limit = ParseCgroupLimit(ReadSmallFile("/sys/fs/cgroup/memory.max"));
  return limit;
}

int64_t CgroupMemoryCurrent() {
  return ParseCgroupLimit(ReadSmallFile("/sys/fs/cgroup/memory.current"));
}

}  // namespace

int64_t ParseMemInfoValue(std::string_view meminfo, std::string_view key) {
  size_t pos = 0;
  while (pos < meminfo.size()) {
    size_t eol = meminfo.find('\n', pos);
    if (eol == std::string_view::npos) eol = meminfo.size();
    std::string_view line = meminfo.substr(pos, eol - pos);
    pos = eol + 1;
    // The colon must follow the key directly, so "Mem" does not match "MemTotal:".
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      int64_t kib = ParseDecimal(line.substr(key.size() + 1));
      // Rejects a figure whose conversion from KiB to bytes would overflow; 16 KiB becomes 16384.
      if (kib < 0 || kib > INT64_MAX / 1024) return -1;
      return kib * 1024;
    }
  }
  return -1;
}

int64_t ParseCgroupLimit(std::string_view text) {
  if (text.empty() || text.substr(0, 3) == "max") return -1;
  return ParseDecimal(text);
}

std::string ProcessorName() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return {};
}

int64_t TotalPhysicalMemory() {
  int64_t total = ParseMemInfoValue(ReadSmallFile("/proc/meminfo"), "MemTotal");
  int64_t limit = CgroupMemoryLimit();
  // The lower figure wins: 16 GiB of memory under a 4 GiB limit reports 4 GiB. An unknown total
  // takes the limit.
  if (limit > 0 && (total <= 0 || limit < total)) total = limit;
  return total > 0 ? total : 0;
}

int64_t AvailablePhysicalMemory() {
  int64_t available = ParseMemInfoValue(ReadSmallFile("/proc/meminfo"), "MemAvailable");
  int64_t limit = CgroupMemoryLimit();
  if (limit > 0) {
    int64_t used = CgroupMemoryCurrent();
    // Unknown usage, or usage at the limit, counts as no headroom.
    int64_t headroom = used >= 0 && used < limit ? limit - used : 0;
    if (available <= 0 || headroom < available) available = headroom;
  }
  return available > 0 ? available : 0;
}

int64_t ProcessMemoryValue(std::string_view key) {
  return ParseMemInfoValue(ReadSmallFile("/proc/self/status"), key);
}

int64_t FreeAddressSpace() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  const int64_t used = ProcessMemoryValue("VmSize");
  // Capping at INT64_MAX keeps the difference below within the signed result.
  const uint64_t cap = std::min<uint64_t>(limit.rlim_cur, uint64_t(INT64_MAX));
  return used >= 0 && uint64_t(used) < cap ? int64_t(cap - uint64_t(used)) : 0;
}

int LogicalProcessorCount() {
  // Computed once, on the first call; later affinity changes are not seen.
  static const int count = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
      int n = CPU_COUNT(&set);
      if (n > 0) return n;
    }
    // Used when the affinity mask cannot be read, for instance because it does not fit cpu_set_t.
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
  }();
  return count;
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps back() below valid.
  std::string folder = dir && *dir ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace platform
