/*
 * Checks the file helpers against real files in scratch folders: unique names from a mask, file
 * dates, opening a file through xdg-open, and the versions and paths of modules. Some results
 * depend on state of the whole process, namely the time zone, PATH and the current folder, so the
 * tests change these for a short stretch and then set them back. Version questions treat an empty
 * name or a null module as the running program.
 */
#include "foundation/system/FileUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace foundation;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;

// The temporary stream is closed at the end of the statement, so the file is complete when the
// function returns.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(MakeUniqueFileNameFromMask, TheStarsBecomeTheFirstFreeNumberInTheMasksFolder) {
  ScratchDir dir;
  Touch(dir.File("IMG000.BMP"));
  Touch(dir.File("IMG001.BMP"));
  // The mask goes in and the chosen path comes out through the same variable. Three stars give
  // three digits, and as 000 and 001 exist the result is 002.
  std::string name = dir.File("IMG***.BMP");
  ASSERT_TRUE(MakeUniqueFileNameFromMask(name));
  EXPECT_EQ(name, dir.File("IMG002.BMP"));
  EXPECT_TRUE(std::filesystem::exists(name));  // claimed, so no one else takes it
  std::string empty;
  EXPECT_FALSE(MakeUniqueFileNameFromMask(empty));
}

TEST(MakeUniqueFileNameFromMask, FailsWhenEveryNumberIsTakenOrTheFolderIsMissing) {
  ScratchDir dir;
  // One star stands for one digit, so T0 to T9 use up the whole range.
  for (char c = '0'; c <= '9'; ++c) Touch(dir.File(std::string("T") + c + ".tmp"));
  std::string name = dir.File("T*.tmp");
  EXPECT_FALSE(MakeUniqueFileNameFromMask(name));
  EXPECT_EQ(name, "");
  // Set afresh because the failed call before has emptied the variable.
  name = dir.File("missing/T*.tmp");
  EXPECT_FALSE(MakeUniqueFileNameFromMask(name));
}

TEST(MakeUniqueFileNameFromMask, ConcurrentTasksNeverGetTheSameName) {
  ScratchDir dir;
  std::mutex lock;
  std::set<std::string> names;
  std::vector<std::thread> tasks;
  for (int t = 0; t < 8; ++t) {
    tasks.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        std::string name = dir.File("TNW_TMP***.BMP");
        // Called outside the lock, so that the eight tasks really compete for names. A failed
        // ASSERT leaves only this task's function; the count of 80 at the end, 8 tasks times 10
        // names, then falls short.
        ASSERT_TRUE(MakeUniqueFileNameFromMask(name));
        std::lock_guard guard(lock);
        EXPECT_TRUE(names.insert(name).second) << name;
      }
    });
  }
  for (auto& task : tasks) task.join();
  EXPECT_EQ(names.size(), 80u);
}

TEST(GetFileDateTime, LocalTimeInTwoSecondSteps) {
  ScratchDir dir;
  std::string file = dir.File("a.txt");
  Touch(file);
  utimbuf times{};
  times.modtime = 946684800 + 3661 + 2;  // 2000-01-01 01:01:03 UTC, an odd second
  times.actime = times.modtime;
  ASSERT_EQ(utime(file.c_str(), &times), 0);
  {
    ScopedEnv utc("TZ", "UTC");
    // The C library reads TZ again here; the call has to follow each change of the variable.
    tzset();
    // 36526 is the day number of 2000-01-01 counted from 1899-12-30. The time 01:01:03 is 3663
    // seconds into the day and is cut to the even 3662.
    EXPECT_DOUBLE_EQ(GetFileDateTime(file), 36526.0 + 3662.0 / 86400);
    ScopedEnv berlin("TZ", "CET-1");
    tzset();
    // CET-1 means one hour east of UTC, hence 3600 seconds more for the same file.
    EXPECT_DOUBLE_EQ(GetFileDateTime(file), 36526.0 + (3600 + 3662.0) / 86400);
  }
  tzset();
  EXPECT_EQ(GetFileDateTime(dir.File("missing")), 0);
  times.modtime = 0;  // 1970 lies before the file-date form
  ASSERT_EQ(utime(file.c_str(), &times), 0);
  EXPECT_EQ(GetFileDateTime(file), 0);
}

TEST(ShellOpenFile, HandsTheAbsolutePathToXdgOpen) {
  ScratchDir dir;
  std::string log = dir.File("opened.txt");
  std::string script = dir.File("xdg-open");
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << log << "'\nexit 0\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  ScopedEnv path("PATH", dir.Path().string() + ":/usr/bin:/bin");
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  // The relative name starts like an option and holds a space and a semicolon. It must arrive as
  // one argument, made absolute, so that neither xdg-open nor a shell can read it as anything but
  // a path.
  bool opened = ShellOpenFile("-x; rm -rf.jpg");
  // Done before the ASSERT, which would otherwise leave the test with the scratch folder still
  // current.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(opened);
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, dir.File("-x; rm -rf.jpg"));
  EXPECT_FALSE(ShellOpenFile(""));
  ScopedEnv nothing("PATH", dir.File("nowhere"));
  EXPECT_FALSE(ShellOpenFile(log));
}

TEST(GetFileVersionString, TheProgramHasItsVersionAndOtherFilesNone) {
  EXPECT_EQ(GetFileVersionString("").substr(0, 2), "5.");
  EXPECT_EQ(GetFileVersionString(GetModuleFileNameLong()), GetFileVersionString(""));
  EXPECT_EQ(GetFileVersionString("/bin/sh"), "");
}

// Serves only as an address inside the program's own module.
int FunctionOfTheProgram() { return 0; }

// A module is named by an address inside it: the program (nullptr or one of its functions)
// has the compiled-in version; a shared library, or an address in no loaded file, has none.
TEST(GetModuleVersionString, TheProgramModuleHasItsVersionALibraryNone) {
  // zlib's own function: the sanitizers put no stand-in for it into the program.
  const auto libraryFunction = reinterpret_cast<TModuleHandle>(&::zlibVersion);
  const int onTheStack = 0;
  struct {
    TModuleHandle module;
    bool program;
  } const cases[] = {
      {nullptr, true},
      {reinterpret_cast<TModuleHandle>(&FunctionOfTheProgram), true},
      {libraryFunction, false},
      {&onTheStack, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetModuleVersionString(c.module), c.program ? GetFileVersionString("") : "") << c.module;
    if (c.program) {
      EXPECT_EQ(GetModuleFileNameLong(c.module), GetModuleFileNameLong());
    }
  }
  // A library has no version here, but its path is still found.
  EXPECT_NE(GetModuleFileNameLong(libraryFunction).find("libz"), std::string::npos);
  EXPECT_EQ(GetModuleFileNameLong(&onTheStack), "");
}

}  // namespace
