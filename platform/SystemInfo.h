// Machine facts the image code sizes itself by: physical memory (bounded by the
// process's cgroup), processor count and the temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Total physical memory in bytes, or the cgroup's memory.max when that is lower;
// 0 when neither can be read.
int64_t TotalPhysicalMemory();

// MemAvailable of /proc/meminfo (bounded by the cgroup's headroom); 0 when unknown.
int64_t AvailablePhysicalMemory();

// The address space the process may still map: its RLIMIT_AS less its VmSize when the limit
// is finite (0 when used up), else INT64_MAX (enough).
int64_t FreeAddressSpace();

// A memory figure of this process as /proc/self/status names it ("VmHWM", its peak resident
// memory; "VmRSS"; "VmSize"), in bytes; -1 when unknown.
int64_t ProcessMemoryValue(std::string_view key);

// Logical processors this process may run on; at least 1.
int LogicalProcessorCount();

// The processor's name ("model name" of /proc/cpuinfo); empty when unknown.
std::string ProcessorName();

// The folder for temporary files ($TMPDIR, else /tmp), always ending with '/'.
std::string TempFolder();

// Parsing helpers, exposed so their handling of odd inputs can be tested.
// A /proc/meminfo text and a key such as "MemTotal": the value in bytes, or -1.
int64_t ParseMemInfoValue(std::string_view meminfo, std::string_view key);
// The text of a cgroup v2 memory.max file: bytes, or -1 for "max" or garbage.
int64_t ParseCgroupLimit(std::string_view text);

}  // namespace platform
