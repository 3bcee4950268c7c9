// Helpers shared by the test executables: scratch folders, small files, and the rule for
// a tool or system file that is missing (skip on a developer's machine, fail under CI).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// How long a test waits for something that must happen (a run's end, a window, a child's
// answer) before it gives up: only a hang reaches it, never a slow machine, so a suite run
// beside busy loops passes as on a quiet one.
inline constexpr std::chrono::seconds kHangLimit{300};

// A fresh folder under the temporary folder, removed with its contents on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return fPath; }
  std::string File(const std::string& name) const { return (fPath / name).string(); }

 private:
  std::filesystem::path fPath;
};

// The two mounts below: a mount the process may not make here is tried again once the
// calling thread has a mount namespace of its own (inside a user namespace of its own when
// even that needs one, with the same user and group ids); the thread and the processes it
// starts see the mount, threads started before do not.

// A small tmpfs mounted on a new folder (the tests' full disk, or with readOnly a mount that
// refuses every write, even root's), unmounted on destruction. Mounted() is false where the
// system does not allow it; Refusal() then says why.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::filesystem::path& folder, const std::string& size, bool readOnly = false);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool Mounted() const { return fMounted; }
  std::string Refusal() const { return "cannot mount a tmpfs here: " + fRefusal; }

 private:
  std::filesystem::path fFolder;
  bool fMounted = false;
  std::string fRefusal;
};

// The source folder mounted a second time on a new folder (a bind mount: one file system
// seen through two mounts, between which a rename fails with EXDEV), unmounted on
// destruction. Mounted() is false where the system does not allow it.
class BindMount {
 public:
  BindMount(const std::filesystem::path& source, const std::filesystem::path& folder);
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool Mounted() const { return fMounted; }
  std::string Refusal() const { return "cannot bind-mount here: " + fRefusal; }

 private:
  std::filesystem::path fFolder;
  bool fMounted = false;
  std::string fRefusal;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Files in folder whose names start with prefix.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix);
// The built command-line tool of that name: tests/<dir>/<test> sits beside tests/tools/.
std::string ToolPath(const std::string& name);
// A file of the tests' data folder (TW_TEST_DATA, else tests/data), by its relative path.
std::string TestDataFile(const std::string& relative);

// True when the environment variable CI is set to anything but "", "0" or "false": every
// package the tests use must then be installed (.ci/install-deps), so nothing may skip for
// a missing tool, font or profile.
bool InCI();

}  // namespace testsupport

// Leaves the current test for a missing tool or system file: a skip, or under CI a failure
// naming what is missing. Use it in place of GTEST_SKIP() for every such reason.
#define TW_SKIP_MISSING(reason)                                                                   \
  do {                                                                                              \
    if (::testsupport::InCI()) {                                                                    \
      GTEST_FAIL() << (reason) << " (CI is set: .ci/install-deps must install what provides it)";   \
    } else {                                                                                        \
      GTEST_SKIP() << (reason);                                                                     \
    }                                                                                               \
  } while (false)
