// The freedesktop trash: a file moves into files/ with its record in info/, names that are
// taken get a number, and a missing file is refused with the original untouched.
#include "platform/Trash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

}  // namespace
