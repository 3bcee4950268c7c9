// Named mutexes between processes: one holder at a time, released with the object,
// valid lock-file names for any name, the runtime folder chosen from the environment and
// used only when it is private to the user.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/NamedMutex.h"
#include "tests/support/TestSupport.h"

namespace platform {
namespace {

using TOutcome = TNamedMutex::TOutcome;

// Checks who may hold a named mutex, how its name becomes a lock file's name and which folder that
// file goes into. The folder comes from the environment, which the whole process shares, so the
// fixture points XDG_RUNTIME_DIR at a scratch folder of mode 0700 before each test and restores it
// afterwards. Tests may therefore change that variable freely, but must put back any other they
// touch, as the last one does with TMPDIR.
class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(fDir.Path().c_str(), 0700);
    // Copied, because the setenv below may invalidate the pointer. A variable that was unset
    // leaves fOld empty, and TearDown then unsets it again.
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
  // Slashes turn into underscores, so a whole path becomes one folder entry: /home/u becomes
  // _home_u.
  EXPECT_EQ(TNamedMutex::LockFileFor("/home/u/.local/share/Pemberlake/x.log"),
            fDir.Path().string() + "/_home_u_.local_share_Pemberlake_x.log.mutex");
  TNamedMutex second;
  // Both objects live in one process, so the lock must belong to the object; one owned by the
  // process, like an fcntl record lock, would let the second in.
  EXPECT_EQ(second.Create("/home/u/.local/share/Pemberlake/x.log"), TOutcome::AlreadyExists);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Create("another"), TOutcome::Created);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs neither the destructors of the inherited fixture
  // nor the rest of the test program. Its exit status carries the answer, 0 when the name was
  // refused.
  if (child == 0) {
    TNamedMutex theirs;
    ::_exit(theirs.Create("/home/u/.local/share/Pemberlake/x.log") == TOutcome::AlreadyExists ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first.Release();
  // second still has "another" at this point, so Create must also work on an object that already
  // holds a mutex.
  EXPECT_EQ(second.Create("/home/u/.local/share/Pemberlake/x.log"), TOutcome::Created);
}

TEST_F(NamedMutexTest, LongNamesStayValidAndDistinct) {
  // Both names have 400 characters and differ only in the first, so a file name built from the
  // last part alone would be the same for both.
  const std::string a(400, 'a'), b = "b" + std::string(399, 'a');
  const std::string fileA = TNamedMutex::LockFileFor(a), fileB = TNamedMutex::LockFileFor(b);
  EXPECT_NE(fileA, fileB);
  // The difference still counts the slash, so the file name itself has at most 253 bytes, within
  // the 255 that Linux file systems commonly allow.
  EXPECT_LT(fileA.size() - fDir.Path().string().size(), 255u);
  TNamedMutex ma, mb;
  EXPECT_EQ(ma.Create(a), TOutcome::Created);
  EXPECT_EQ(mb.Create(b), TOutcome::Created);
  ::setenv("XDG_RUNTIME_DIR", "relative/folder", 1);  // not absolute: the temporary folder
  // rfind from position 0 can match only at the start, so npos means the path does not begin with
  // the relative folder.
  EXPECT_EQ(TNamedMutex::LockFileFor("n").rfind("relative", 0), std::string::npos);
}

// $XDG_RUNTIME_DIR when private, else a folder of the user's own in the temporary folder, made
// 0700; a folder someone else could have made or entered is refused, and no mutex is taken.
TEST_F(NamedMutexTest, OnlyAFolderPrivateToTheUserHoldsTheMutexes) {
  namespace fs = std::filesystem;
  const fs::path tmp = fDir.Path() / "tmp", runtime = fDir.Path() / "run";
  const fs::path own = tmp / ("tarnowell-" + std::to_string(::getuid()));
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // Only root can give a folder away. For other users the last case leaves an ordinary private
  // folder, which is accepted, so its expected result depends on this.
  const bool root = ::getuid() == 0;
  struct TCase {
    const char* what;
    std::function<void()> plant;
    std::string folder;  // empty: refused
  };
  const std::vector<TCase> cases = {
      {"a private runtime folder", [&] { fs::create_directory(runtime); ::chmod(runtime.c_str(), 0700); },
       runtime.string() + "/"},
      {"a runtime folder others may enter: the user's own folder is made",
       [&] { fs::create_directory(runtime); ::chmod(runtime.c_str(), 0755); }, own.string() + "/"},
      {"a link as the runtime folder", [&] {
         fs::create_directory(tmp / "real");
         ::chmod((tmp / "real").c_str(), 0700);
         // The link's target is itself private, so only its being a link rules it out, and the
         // user's own folder is used instead.
         fs::create_directory_symlink(tmp / "real", runtime);
       }, own.string() + "/"},
      {"the user's folder open to others", [&] { fs::create_directory(own); ::chmod(own.c_str(), 0777); }, ""},
      {"the user's folder a link to a private folder", [&] {
         fs::create_directory(tmp / "real");
         ::chmod((tmp / "real").c_str(), 0700);
         // Same link, but in the place of the last choice: nothing is left to fall back on, so the
         // result is empty.
         fs::create_directory_symlink(tmp / "real", own);
       }, ""},
      {"the user's folder made by another user", [&] {
         fs::create_directory(own);
         ::chmod(own.c_str(), 0700);
         if (root && ::chown(own.c_str(), 54321, 54321) != 0) ADD_FAILURE() << "chown";
       }, root ? "" : own.string() + "/"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case planted; remove_all deletes a link itself and not its target.
    fs::remove_all(tmp);
    fs::remove_all(runtime);
    fs::create_directory(tmp);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    c.plant();
    std::string problem;
    EXPECT_EQ(PrivateRuntimeFolder(&problem), c.folder);
    // The problem text is filled exactly when the folder is refused.
    EXPECT_EQ(problem.empty(), !c.folder.empty()) << problem;
    TNamedMutex mutex;
    EXPECT_EQ(mutex.Create("PMBK_Tarnowell"), c.folder.empty() ? TOutcome::Failed : TOutcome::Created);
    EXPECT_EQ(TNamedMutex::LockFileFor("PMBK_Tarnowell"), c.folder.empty() ? "" : c.folder + "PMBK_Tarnowell.mutex");
    if (c.folder == own.string() + "/") {
      struct stat st {};
      // lstat does not follow links, so the mode checked is that of the entry itself.
      ASSERT_EQ(::lstat(own.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
  // oldTmp only tells whether the variable was set; its text comes from the copy, since setenv may
  // have invalidated the pointer.
  if (oldTmp)
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace platform
