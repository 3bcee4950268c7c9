// The file list's items without windows: adding files, folders, ZIP files and symlink loops,
// the sort order, the thumbnail rules and the names of the freedesktop thumbnail cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/files/ExplorerItems.h"
#include "app/files/FolderWalk.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace app;

// Fills item lists from real files in a scratch folder and checks what is listed, in which order
// and under which filters, then tests the thumbnail rules on made-up paths and sizes. Make writes
// the files, an add call turns paths into items, and Names reads the list back as paths relative
// to the scratch folder, so the expectations do not depend on where that folder lies. The order of
// the names counts in every comparison. gtest builds a new fixture for each test, so files from
// one test do not reach the next.
class ExplorerItems : public ::testing::Test {
 protected:
  // The content is the relative path itself, so the size follows from the name: "a.jpg" holds 5
  // bytes. The parent folders come first because an ofstream does not create them and would fail
  // without a word.
  std::string Make(const std::string& relative) {
    const fs::path path = fDir.Path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << relative;
    return path.string();
  }
  std::vector<std::string> Names(const TExplorerItemList& list) {
    std::vector<std::string> names;
    for (const TItemPtr& item : list.Items()) names.push_back(fs::relative(item->Path, fDir.Path()).string());
    return names;
  }
  testsupport::ScratchDir fDir;
};

TEST_F(ExplorerItems, AFolderAddsItsOwnFilesAloneOrWithItsSubfoldersAndAZipFileIsOneFile) {
  Make("a.jpg");
  Make("sub/c.jpg");
  Make("sub/deeper/d.jpg");
  Make("photos.zip");
  TExplorerItemList flat;
  flat.AddCustomPIDL(fDir.Path().string(), false);
  EXPECT_EQ(Names(flat), (std::vector<std::string>{"a.jpg", "photos.zip"}));
  EXPECT_EQ(flat.GetFileCount(), 2);
  EXPECT_EQ(flat.GetFolderCount(), 0);

  TExplorerItemList deep;
  std::vector<std::string> asked;
  deep.OnEnumFolder = [&](const std::string& path, bool& allow) {
    asked.push_back(fs::path(path).filename().string());
    // The folders "sub" and "deeper" do not end in ".jpg" either, yet their files are listed
    // below, so a refusal here drops files and does not stop the descent.
    allow = path.ends_with(".jpg");
  };
  deep.AddCustomShellIDList({fDir.Path().string(), fDir.File("photos.zip")}, true);
  EXPECT_EQ(Names(deep), (std::vector<std::string>{"a.jpg", "sub/c.jpg", "sub/deeper/d.jpg"}));
  // The ZIP file went through the filter twice (inside the folder and by itself), as a file.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "photos.zip"), 2);
  ASSERT_EQ(deep.Count(), 3u);
  EXPECT_EQ(deep[0]->Size, 5);
  EXPECT_GT(deep[0]->Modified, 0);
  // Index is the position in the list counted from 0, so the third item holds 2.
  EXPECT_EQ(deep[2]->Index, 2);
}

TEST_F(ExplorerItems, ARecursiveAddOverASymlinkLoopEndsAndListsEachFileOnce) {
  Make("top/a.jpg");
  Make("top/sub/b.jpg");
  // Following this link blindly would give top/sub/back/sub/back and so on without end.
  fs::create_directory_symlink(fDir.Path() / "top", fDir.Path() / "top/sub/back");    // to a parent
  fs::create_directory_symlink(fDir.Path() / "top/sub", fDir.Path() / "top/again");   // to a sibling
  fs::create_symlink(fDir.Path() / "top/a.jpg", fDir.Path() / "top/sub/link.jpg");    // the same file
  TExplorerItemList list;
  list.AddCustomPIDL(fDir.File("top"), true);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"top/a.jpg", "top/sub/b.jpg"}));

  std::vector<std::string> walked;
  // The walk is tried without the list, and with a slash at the end of the start folder, which
  // must not make it look like a different folder when "back" leads there again.
  WalkFolder(fDir.File("top") + "/", {.Recursive = true}, [&](const std::string& p) { walked.push_back(p); });
  EXPECT_EQ(walked.size(), 2u);
}

TEST_F(ExplorerItems, HiddenFilesAndFoldersAreListedOnlyWhenShown) {
  Make("a.jpg");
  Make(".hidden.jpg");
  Make(".cache/b.jpg");
  TExplorerItemList shown;
  shown.AddCustomPIDL(fDir.Path().string(), true);
  // The three are a.jpg, .hidden.jpg and .cache/b.jpg. The last has an ordinary name and is hidden
  // only through its folder, so the next list must leave out the whole folder.
  EXPECT_EQ(shown.Count(), 3u);
  TExplorerItemList hidden;
  hidden.ShowHidden = false;
  hidden.AddCustomPIDL(fDir.Path().string(), true);
  EXPECT_EQ(Names(hidden), (std::vector<std::string>{"a.jpg"}));
  // A missing path adds nothing.
  hidden.AddCustomPIDL(fDir.File("missing.jpg"), false);
  EXPECT_EQ(hidden.Count(), 1u);
}

TEST_F(ExplorerItems, CustomOrderIsInsertionOrderAndTheShellColumnsOrderTheRest) {
  const std::string big = Make("b.png"), small = Make("c.jpg"), mid = Make("A.gif");
  // Opening the file again truncates it, so b.png ends at 300 bytes and A.gif at 100, while c.jpg
  // keeps its 5. That gives the size order c, A, b.
  std::ofstream(big) << std::string(300, 'x');
  std::ofstream(mid) << std::string(100, 'x');
  TExplorerItemList list;
  // The type text becomes the plain extension, so the type order is .gif, .jpg, .png whatever the
  // system calls these types.
  list.TypeNamer = [](const std::string& path) { return fs::path(path).extension().string(); };
  list.AddCustomShellIDList({small, big, mid}, false);
  const auto order = [&](TMySortType type, TEasySortDirection direction) {
    list.Sort().SortDirection = direction;
    // The direction is set before this call. The second stCustom request changes nothing but the
    // direction, so the list must be put in order again even when the type stays the same.
    list.SetSortType(type);
    return Names(list);
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(order(stCustom, esdAscending), (V{"c.jpg", "b.png", "A.gif"}));
  EXPECT_EQ(order(stCustom, esdDescending), (V{"A.gif", "b.png", "c.jpg"}));
  EXPECT_EQ(order(stName, esdAscending), (V{"A.gif", "b.png", "c.jpg"}));
  EXPECT_EQ(order(stSize, esdAscending), (V{"c.jpg", "A.gif", "b.png"}));
  EXPECT_EQ(order(stType, esdDescending), (V{"b.png", "c.jpg", "A.gif"}));
  // Without metadata the rating falls back to the names.
  EXPECT_EQ(order(stRating, esdAscending), (V{"A.gif", "b.png", "c.jpg"}));
  list.SetSortDirection(esdDescending);
  EXPECT_EQ(Names(list), (V{"c.jpg", "b.png", "A.gif"}));

  // The window's own comparison is final when it says so.
  list.OnItemCompare = [](const TMyExplorerItem& a, const TMyExplorerItem& b, bool& doDefault, int& result) {
    // The last letters are f for A.gif and g for both others. A.gif comes first although the
    // direction is still descending, so the callback's result is not reversed, and the tied c.jpg
    // and b.png keep their order.
    doDefault = false;
    result = a.Name.back() < b.Name.back() ? -1 : a.Name.back() > b.Name.back() ? 1 : 0;
  };
  list.SortItems();
  EXPECT_EQ(Names(list), (V{"A.gif", "c.jpg", "b.png"}));
}

TEST(ThumbnailRules, RequestsMoveFromTheCacheToAFullExtraction) {
  // Each row is one request and its expected answer. A small file request goes from trFast to
  // trFull; folders and large requests skip the fast step; tsCannotExtract ends in trNone even for
  // a large one.
  struct TCase {
    bool Folder;
    TMyThumbSource Source;
    bool Large;
    TThumbRoute Route;
    TMyThumbSource Next;
  } cases[] = {
      {false, tsNone, false, trFast, tsFastExtract},     {false, tsFastExtract, false, trFull, tsExtract},
      {false, tsExtract, false, trFull, tsExtract},      {false, tsCannotExtract, false, trNone, tsCannotExtract},
      {false, tsNone, true, trFull, tsExtract},          {true, tsNone, false, trFull, tsExtract},
      {false, tsCannotExtract, true, trNone, tsCannotExtract},
  };
  for (const TCase& c : cases) {
    // No row expects tsZef, so a call that leaves next unwritten fails the check.
    TMyThumbSource next = tsZef;
    EXPECT_EQ(ThumbRouteFor(c.Folder, c.Source, c.Large, next), c.Route) << int(c.Source);
    EXPECT_EQ(next, c.Next) << int(c.Source);
  }
  // A failed fast try keeps tsFastExtract, which the table above sends on to trFull. A failed full
  // try gives tsCannotExtract, so it is not repeated.
  EXPECT_EQ(ThumbSourceAfter(trFast, tsFastExtract, false), tsFastExtract);
  EXPECT_EQ(ThumbSourceAfter(trFull, tsExtract, false), tsCannotExtract);
  EXPECT_EQ(ThumbSourceAfter(trFull, tsExtract, true), tsExtract);
}

TEST(ThumbnailRules, SizesTurnsAndLargeRequests) {
  EXPECT_EQ(ScaledThumbSize({100, 80}, 107, 104), (TThumbSize{100, 80}));
  EXPECT_EQ(ScaledThumbSize({128, 96}, 107, 104), (TThumbSize{143, 107}));  // shorter side becomes x
  EXPECT_EQ(ScaledThumbSize({96, 128}, 100, 100), (TThumbSize{100, 133}));
  // With a longer side of 60, short of the 107 asked for, 60 is recorded for both sides. At 107
  // the limit is reached and 1024 stands in for the size.
  EXPECT_EQ(RecordedImageSize({60, 40}, 107), (TThumbSize{60, 60}));
  EXPECT_EQ(RecordedImageSize({107, 40}, 107), (TThumbSize{1024, 1024}));
  EXPECT_TRUE(NeedsExifTurn("/p/a.JPG", {120, 80}));
  EXPECT_TRUE(NeedsExifTurn("/p/a.jpeg", {120, 80}));
  EXPECT_FALSE(NeedsExifTurn("/p/a.jpg", {80, 120}));
  EXPECT_FALSE(NeedsExifTurn("/p/a.png", {120, 80}));
  // EXIF orientations 6, 3 and 8 are turns of 90, 180 and 270 degrees clockwise. Orientation 5
  // includes mirroring and gets no turn.
  EXPECT_EQ(ExifQuarterTurns(6), 1);
  EXPECT_EQ(ExifQuarterTurns(3), 2);
  EXPECT_EQ(ExifQuarterTurns(8), 3);
  EXPECT_EQ(ExifQuarterTurns(5), 0);

  TMyExplorerItem item;
  // An item without a Thumb has no recorded picture size, so it asks for nothing.
  EXPECT_FALSE(WantsLargeThumb(item, {10, 10}, {100, 100}));
  auto thumb = std::make_shared<TMyThumbInfo>();
  thumb->ImageWidth = thumb->ImageHeight = 1024;
  item.Thumb = thumb;
  EXPECT_TRUE(WantsLargeThumb(item, {60, 40}, {100, 100}));
  EXPECT_FALSE(WantsLargeThumb(item, {100, 40}, {100, 100}));
  thumb->ImageWidth = thumb->ImageHeight = 60;
  EXPECT_FALSE(WantsLargeThumb(item, {60, 40}, {100, 100}));  // already as large as the picture
  thumb->ImageWidth = thumb->ImageHeight = 1024;
  // The flag alone blocks the request: the sizes are the same as in the first case that gave true.
  item.LargeThumb = true;
  EXPECT_FALSE(WantsLargeThumb(item, {60, 40}, {100, 100}));
}

TEST(ThumbnailCache, TheFileNameIsTheLowerCaseMd5OfTheFileUri) {
  // The slashes stay, the space and "#" are escaped, and each é becomes two escapes because it is
  // two bytes in UTF-8. A different escaping would change the MD5 and miss the shared cache.
  EXPECT_EQ(FileUri("/home/jo/My Photos/été#1.jpg"), "file:///home/jo/My%20Photos/%C3%A9t%C3%A9%231.jpg");
  // md5("file:///home/jo/a.jpg")
  EXPECT_EQ(ThumbnailCacheFile("/c", "/home/jo/a.jpg", false),
            "/c/thumbnails/normal/" + std::string("6209f383b2ef0997a33650538bbe63df") + ".png");
  EXPECT_TRUE(ThumbnailCacheFile("/c", "/a.jpg", true).starts_with("/c/thumbnails/large/"));
  // 128 is the last size served from the normal folder.
  EXPECT_FALSE(UsesLargeCache(128));
  EXPECT_TRUE(UsesLargeCache(129));
}

}  // namespace
