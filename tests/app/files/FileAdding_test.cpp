// The adding rules without windows: folder contents by pattern (and below with
// subfolders), list files, the include-subfolders decision and the original root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/files/FileAdding.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace app;

// Checks how folders, patterns, list files and dropped paths turn into the files to add. SetUp
// builds a small tree before each fixture test, P gives the full path of a name in it, and Added
// collects what AddFolderFiles reports through its callback. The reported order is part of the
// expectation, so the results must come sorted and not as the file system happens to return them.
// The AddingRules test needs no tree, only one real folder for the drop rule.
class FileAdding : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"in/b.jpg", "in/a.JPG", "in/c.png", "in/notes.txt", "in/deep/d.png", "in/deep/e.jpg",
                             "more/f.jpg"}) {
      fs::create_directories((fDir.Path() / file).parent_path());
      std::ofstream(fDir.File(file)) << "x";
    }
  }
  std::vector<std::string> Added(const std::string& path, bool recursive) {
    std::vector<std::string> added;
    AddFolderFiles(path, recursive, true, [&](const std::string& file) { added.push_back(file); });
    return added;
  }
  std::string P(const std::string& name) const { return fDir.File(name); }
  testsupport::ScratchDir fDir;
};

TEST_F(FileAdding, APatternPicksTheFolderFilesAndSubfoldersGiveEverythingBelow) {
  // Letter case aside, as the extension test; the filter comes later, through AddPath.
  EXPECT_EQ(Added(P("in/*.jpg"), false), (std::vector<std::string>{P("in/a.JPG"), P("in/b.jpg")}));
  EXPECT_EQ(Added(P("in/?.png"), false), (std::vector<std::string>{P("in/c.png")}));
  // The pattern limits the top folder alone: in/c.png is left out, but in/deep/d.png comes along
  // although it is no jpg.
  EXPECT_EQ(Added(P("in/*.jpg"), true),
            (std::vector<std::string>{P("in/a.JPG"), P("in/b.jpg"), P("in/deep/d.png"), P("in/deep/e.jpg")}));
  EXPECT_EQ(Added(P("more"), false), (std::vector<std::string>{P("more/f.jpg")}));
  // All four files directly in the folder count, notes.txt included, since no extension filter
  // applies at this stage.
  EXPECT_EQ(Added(P("in/"), false).size(), 4u);
  EXPECT_TRUE(Added(P("missing/*.jpg"), true).empty());
  // A folder that links back to its parent is not entered.
  fs::create_directory_symlink(P("in"), P("in/deep/loop"));
  // Four files in the folder and two in "deep" make 6; entering the link would report them again.
  EXPECT_EQ(Added(P("in"), true).size(), 6u);
}

TEST_F(FileAdding, ListFilesSkipBlankLinesAndAreCapped) {
  const std::string list = P("list.txt");
  // One text covers several cases: a UTF-8 byte order mark, both line endings, an empty line, a
  // line of spaces and a last line without an ending. Binary mode keeps these bytes exactly as
  // written.
  std::ofstream(list, std::ios::binary) << "\xEF\xBB\xBF/photos/one.jpg\r\n\r\n   \n/photos/tw\xC3\xB6.png\n/last.gif";
  EXPECT_EQ(ReadFileListFile(list),
            (std::vector<std::string>{"/photos/one.jpg", "/photos/tw\xC3\xB6.png", "/last.gif"}));
  EXPECT_THROW(ReadFileListFile(P("missing.fl")), std::runtime_error);
  const std::string huge = P("huge.fl");
  std::ofstream(huge) << "x";
  // Growing the file by resizing puts it one byte over the limit without writing that much data.
  fs::resize_file(huge, kMaxFileListBytes + 1);
  EXPECT_THROW(ReadFileListFile(huge), std::runtime_error);
  // The last part of the path must be "Images.fl" in exactly this case; a folder of that name does
  // not count.
  EXPECT_TRUE(IsShellExtListFile("/tmp/x/Images.fl"));
  EXPECT_FALSE(IsShellExtListFile("/tmp/x/images.fl"));
  EXPECT_FALSE(IsShellExtListFile("/tmp/Images.fl/list.txt"));
}

TEST(AddingRules, TheSubfolderDecisionAndTheOriginalRoot) {
  // The command line's "-subfolders" alone switches them on, as does "-subfolders=1".
  const std::tuple<bool, bool, std::optional<std::string>, bool, bool> cases[] = {
      {true, false, std::nullopt, false, true},  {false, true, std::nullopt, false, true},
      {false, false, "1", false, true},          {false, false, "true", false, true},
      {false, false, "TRUE", false, false},      {false, false, "0", false, false},
      {false, false, "-subfolders", true, true}, {false, false, std::nullopt, false, false}};
  // Any one of the setting, the one-time choice or the option's value is enough. The value must be
  // exactly "1" or "true", so "TRUE" leaves subfolders off.
  for (const auto& [setting, once, value, bare, expected] : cases)
    EXPECT_EQ(IncludeSubfoldersDecision(setting, once, value, bare), expected) << value.value_or("(none)");

  // The trailing slash is ignored; otherwise the parent would come out as "/photos/2024".
  EXPECT_EQ(OriginalRootAfterFolderAdd("", "/photos/2024/"), "/photos");
  EXPECT_EQ(OriginalRootAfterFolderAdd("/photos", "/other/2023"), "");
  testsupport::ScratchDir dir;
  fs::create_directories(dir.File("trip"));
  EXPECT_EQ(OriginalRootAfterDrop("", {dir.File("trip")}), dir.Path().string());
  // Only a single folder dropped while no root is known gives a root, its parent. A known root, a
  // second path, even the same one, or a path that is no folder gives an empty one.
  EXPECT_EQ(OriginalRootAfterDrop("/known", {dir.File("trip")}), "");
  EXPECT_EQ(OriginalRootAfterDrop("", {dir.File("trip"), dir.File("trip")}), "");
  EXPECT_EQ(OriginalRootAfterDrop("", {dir.File("trip/a.jpg")}), "");
}

}  // namespace
