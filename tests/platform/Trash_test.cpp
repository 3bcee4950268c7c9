// The freedesktop trash: a file moves into files/ with its record in info/, names that are
// taken get a number, and a missing file is refused with the original untouched. On another
// mount only a trash folder that is safe is used: planted links, shared folders without the
// sticky bit and folders others may write in are passed over for a copy into the home trash.
#include "platform/Trash.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/support/TestSupport.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) saved = old;
    hadOld = old != nullptr;
    ::setenv("XDG_DATA_HOME", (dir.Path() / "data").c_str(), 1);
  }
  void TearDown() override {
    if (hadOld)
      ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  std::string ReadText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testsupport::ScratchDir dir;
  std::string saved;
  bool hadOld = false;
};

TEST_F(TrashTest, MovesTheFileWithItsRecordAndNumbersTakenNames) {
  fs::create_directories(dir.Path() / "pics");
  const std::string first = (dir.Path() / "pics" / "a b%.jpg").string();
  testsupport::WriteFileBytes(first, {1, 2, 3});
  std::string error;
  ASSERT_TRUE(MoveToTrash(first, &error)) << error;
  EXPECT_FALSE(fs::exists(first));
  const fs::path trash = HomeTrashFolder();
  EXPECT_EQ(testsupport::ReadFileBytes((trash / "files" / "a b%.jpg").string()), (std::vector<uint8_t>{1, 2, 3}));
  const std::string info = ReadText(trash / "info" / "a b%.jpg.trashinfo");
  EXPECT_NE(info.find("[Trash Info]\nPath=" + TrashInfoPathEncode(first) + "\nDeletionDate="), std::string::npos);
  EXPECT_NE(TrashInfoPathEncode(first).find("a%20b%25.jpg"), std::string::npos);

  testsupport::WriteFileBytes(first, {4});
  ASSERT_TRUE(MoveToTrash(first, &error)) << error;
  EXPECT_TRUE(fs::exists(trash / "files" / "a b%.jpg 2"));
  EXPECT_TRUE(fs::exists(trash / "info" / "a b%.jpg 2.trashinfo"));
}

TEST_F(TrashTest, RefusesAMissingFile) {
  std::string error;
  EXPECT_FALSE(MoveToTrash((dir.Path() / "none.jpg").string(), &error));
  EXPECT_FALSE(error.empty());
}

// Where a file on another mount lands for each state of that mount's top folder.
TEST_F(TrashTest, OnAnotherMountOnlyASafeTrashIsUsedAndOtherwiseTheHomeTrashTakesACopy) {
  const fs::path top = dir.Path() / "medium";
  testsupport::SmallTmpfs tmpfs(top, "4m");
  if (!tmpfs.Mounted()) TW_SKIP_MISSING(tmpfs.Refusal());
  const std::string uid = std::to_string(::getuid());
  const fs::path theirs = dir.Path() / "theirs";  // a folder another user would own
  const fs::path own = top / (".Trash-" + uid), shared = top / ".Trash";
  const bool root = ::getuid() == 0;
  struct TCase {
    const char* what;
    std::function<void()> plant;
    fs::path expected;  // the trash the file must land in
  };
  const std::vector<TCase> cases = {
      {"nothing there: a private trash is made", [] {}, own},
      {"a link named .Trash-uid", [&] { fs::create_directory_symlink(theirs, own); }, HomeTrashFolder()},
      {"a .Trash-uid that others may write in",
       [&] {
         fs::create_directory(own);
         ::chmod(own.c_str(), 0777);
       },
       HomeTrashFolder()},
      {"a .Trash-uid of another user",
       [&] {
         fs::create_directory(own);
         ::chmod(own.c_str(), 0700);
         if (root && ::chown(own.c_str(), 54321, 54321) != 0) ADD_FAILURE() << "chown";
       },
       root ? fs::path(HomeTrashFolder()) : own},
      {"a sticky shared .Trash",
       [&] {
         fs::create_directory(shared);
         ::chmod(shared.c_str(), 01777);
       },
       shared / uid},
      {"a shared .Trash without the sticky bit",
       [&] {
         fs::create_directory(shared);
         ::chmod(shared.c_str(), 0777);
       },
       own},
      {"a link named .Trash to a sticky folder",
       [&] {
         ::chmod(theirs.c_str(), 01777);
         fs::create_directory_symlink(theirs, shared);
       },
       own},
      {"a link planted as the user's folder in a sticky .Trash",
       [&] {
         fs::create_directory(shared);
         ::chmod(shared.c_str(), 01777);
         fs::create_directory_symlink(theirs, shared / uid);
       },
       own},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(top)) fs::remove_all(entry.path());
    fs::remove_all(theirs);
    fs::remove_all(HomeTrashFolder());
    fs::create_directory(theirs);
    c.plant();
    const std::string file = (top / "photo.jpg").string();
    testsupport::WriteFileBytes(file, {7, 8, 9});
    ::chmod(file.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(MoveToTrash(file, &error)) << error;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(theirs)) << "the planted folder was written into";
    const fs::path landed = c.expected / "files" / "photo.jpg";
    EXPECT_EQ(testsupport::ReadFileBytes(landed.string()), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(fs::status(landed).permissions(), fs::perms(0640));
    EXPECT_TRUE(fs::exists(c.expected / "info" / "photo.jpg.trashinfo"));
    if (c.expected != HomeTrashFolder()) {
      EXPECT_FALSE(fs::exists(fs::path(HomeTrashFolder()) / "files" / "photo.jpg"));
      struct stat st {};
      ASSERT_EQ(::lstat(c.expected.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
  }
}

// A file on a read-only file system can go into no trash, however writable the trash is: the
// reason names what failed (the file cannot leave its folder), nothing is copied, and the file
// stays.
TEST_F(TrashTest, AFileThatCannotLeaveItsFolderSaysSoAndStays) {
  const fs::path top = dir.Path() / "readonly";
  testsupport::SmallTmpfs tmpfs(top, "4m");
  if (!tmpfs.Mounted()) TW_SKIP_MISSING(tmpfs.Refusal());
  const std::string file = (top / "photo.jpg").string();
  testsupport::WriteFileBytes(file, {7, 8, 9});
  if (::mount("tnwtest", top.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    TW_SKIP_MISSING(std::string("cannot make the tmpfs read-only: ") + std::strerror(errno));
  std::string error;
  EXPECT_FALSE(MoveToTrash(file, &error));
  EXPECT_EQ(error, std::string("the file cannot be removed from its folder: ") + std::strerror(EROFS));
  EXPECT_EQ(testsupport::ReadFileBytes(file), (std::vector<uint8_t>{7, 8, 9}));
  const fs::path home = HomeTrashFolder();
  EXPECT_FALSE(fs::exists(home / "files" / "photo.jpg"));
  EXPECT_FALSE(fs::exists(home / "info" / "photo.jpg.trashinfo"));
}

}  // namespace
