/*
 * Checks the text parsers against fixed strings, the machine queries against loose bounds, and the
 * free address space under limits the test sets itself. The last test also feeds the process's own
 * status text through ParseMemInfoValue, so it depends on that parser working.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(SystemInfo, MemInfoValuesAreReadInBytesAndOddLinesAreRefused) {
  const char* text = "MemTotal:       16384 kB\nMemFree: 10 kB\nMemAvailable:   2048 kB\nBogus: x kB\n";
  EXPECT_EQ(platform::ParseMemInfoValue(text, "MemTotal"), 16384 * 1024);
  EXPECT_EQ(platform::ParseMemInfoValue(text, "MemAvailable"), 2048 * 1024);
  // A key must match the whole name: "Mem" begins three of the lines yet finds none.
  EXPECT_EQ(platform::ParseMemInfoValue(text, "Mem"), -1);
  EXPECT_EQ(platform::ParseMemInfoValue(text, "Bogus"), -1);
  // The number does not fit in 64 bits, so it is refused.
  EXPECT_EQ(platform::ParseMemInfoValue("MemTotal: 99999999999999999999 kB", "MemTotal"), -1);
}

TEST(SystemInfo, CgroupLimitIsANumberOrNone) {
  EXPECT_EQ(platform::ParseCgroupLimit("max\n"), -1);
  EXPECT_EQ(platform::ParseCgroupLimit(""), -1);
  EXPECT_EQ(platform::ParseCgroupLimit("junk"), -1);
  EXPECT_EQ(platform::ParseCgroupLimit("1073741824\n"), 1073741824);
}

TEST(SystemInfo, MachineFactsAreSane) {
  EXPECT_GT(platform::TotalPhysicalMemory(), 0);
  EXPECT_GE(platform::LogicalProcessorCount(), 1);
  EXPECT_EQ(platform::TempFolder().back(), '/');
}

}  // namespace

// The free address space is the limit less what is mapped; without a limit there is enough.
// The limits are set in a child, so this process keeps its own.
TEST(SystemInfo, FreeAddressSpaceIsTheLimitLessTheMappedSize) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
  if (limit.rlim_cur == RLIM_INFINITY) {
    EXPECT_EQ(platform::FreeAddressSpace(), INT64_MAX);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child answers only by exit code, since a failed expectation here would not reach the
  // parent: 2 and 4 are setup failures, 3 and 5 wrong results. _exit skips the exit handlers
  // inherited from the parent.
  if (child == 0) {
    std::ifstream status("/proc/self/status");
    const std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
    const int64_t mapped = platform::ParseMemInfoValue(text, "VmSize");
    constexpr int64_t kSpare = int64_t(1) << 40;
    rlimit finite{rlim_t(mapped + kSpare), limit.rlim_max};
    if (mapped <= 0 || ::setrlimit(RLIMIT_AS, &finite) != 0) ::_exit(2);
    const int64_t free = platform::FreeAddressSpace();
    // A little may have been mapped since.
    if (free > kSpare || free < kSpare - (int64_t(256) << 20)) ::_exit(3);
    // The limit may lie below what is already mapped; the difference would then be negative, and 0
    // is expected.
    rlimit used{rlim_t(mapped / 2), limit.rlim_max};
    if (::setrlimit(RLIMIT_AS, &used) != 0) ::_exit(4);
    ::_exit(platform::FreeAddressSpace() == 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
