// Named mutexes between processes: one holder at a time, released with the object,
// valid lock-file names for any name, the runtime folder chosen from the environment.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/NamedMutex.h"
#include "tests/support/TestSupport.h"

namespace platform {
namespace {

using TOutcome = TNamedMutex::TOutcome;

class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) fOld = old;
    ::setenv("XDG_RUNTIME_DIR", fDir.Path().c_str(), 1);
  }
  void TearDown() override {
    if (fOld.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", fOld.c_str(), 1);
  }
  testsupport::ScratchDir fDir;
  std::string fOld;
};

TEST_F(NamedMutexTest, OneHolderAtATimeAcrossObjectsAndProcesses) {
  TNamedMutex first;
  ASSERT_EQ(first.Create("/home/u/.local/share/Pemberlake/x.log"), TOutcome::Created);
  EXPECT_TRUE(first.Held());
  EXPECT_EQ(TNamedMutex::LockFileFor("/home/u/.local/share/Pemberlake/x.log"),
            fDir.Path().string() + "/_home_u_.local_share_Pemberlake_x.log.mutex");
  TNamedMutex second;
  EXPECT_EQ(second.Create("/home/u/.local/share/Pemberlake/x.log"), TOutcome::AlreadyExists);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Create("another"), TOutcome::Created);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TNamedMutex theirs;
    ::_exit(theirs.Create("/home/u/.local/share/Pemberlake/x.log") == TOutcome::AlreadyExists ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first.Release();
  EXPECT_EQ(second.Create("/home/u/.local/share/Pemberlake/x.log"), TOutcome::Created);
}

TEST_F(NamedMutexTest, LongNamesStayValidAndDistinct) {
  const std::string a(400, 'a'), b = "b" + std::string(399, 'a');
  const std::string fileA = TNamedMutex::LockFileFor(a), fileB = TNamedMutex::LockFileFor(b);
  EXPECT_NE(fileA, fileB);
  EXPECT_LT(fileA.size() - fDir.Path().string().size(), 255u);
  TNamedMutex ma, mb;
  EXPECT_EQ(ma.Create(a), TOutcome::Created);
  EXPECT_EQ(mb.Create(b), TOutcome::Created);
  ::setenv("XDG_RUNTIME_DIR", "relative/folder", 1);  // not absolute: the temporary folder
  EXPECT_EQ(TNamedMutex::LockFileFor("n").rfind("relative", 0), std::string::npos);
}

}  // namespace
}  // namespace platform
