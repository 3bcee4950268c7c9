// The file list control offscreen in the scratch user's environment: thumbnails turned by
// Exif orientation, taken from the freedesktop cache only while current, a full extraction
// after an empty cache answer, decoded by a run's decoders in every format they read, a large
// folder listed before any thumbnail without decoding on the main thread, and the five views
// keeping items and selection.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "app/mainwindow/MainForm.h"
#include "app/files/ZefExplorerListview.h"
#include "platform/IsolatedRun.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/imageio/LargestAllocation.h"
#include "tests/imageio/PngBytes.h"

namespace {

namespace fs = std::filesystem;
using namespace app;
using enginetest::Quote;

// Runs the list widget on files written for each test and checks the state it reaches. A test adds
// paths, shows the list and turns the event loop, often repainting through grab, until the item
// fields Thumb, ThumbSource and ThumbExtracting report what it waits for. Hooks such as
// SetThumbDecoder and OnThumbnailDone let tests slow, count or hold up the work. The decoder runs
// on other threads, so what it records there is locked or atomic.
class FileListControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { enginetest::StartImageLibraries(); }
  void SetUp() override {
    if (!enginetest::HaveTools()) TW_SKIP_MISSING("ImageMagick or exiftool missing");
    fList.resize(700, 500);
  }

  // Works on the text of the path alone, so the file need not exist yet, and the result can be
  // compared as a string with the paths the list returns.
  std::string P(const std::string& name) const { return fs::absolute(fXdg.Dir().File(name)).lexically_normal().string(); }
  // An image made by ImageMagick: a left half and a right half of two colours.
  std::string MakeImage(const std::string& name, const std::string& left, const std::string& right, int w = 120,
                        int h = 80) {
    // Integer halves: 120 x 80 is joined from two 60 x 80 pieces, while an odd width would come
    // out one pixel narrower.
    const std::string half = std::to_string(w / 2) + "x" + std::to_string(h);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(imtest::Convert("-size " + half + " xc:" + left + " -size " + half + " xc:" + right + " +append " +
                                Quote(P(name))));
    return P(name);
  }
  // Shows the list and runs the event loop until every item has a thumbnail.
  bool ShowUntilThumbnails() {
    fList.show();
    return apptest::SpinUntil([&] {
      // Grabbing renders the widget on every turn, so the list is painted even though no real
      // screen asks for it.
      fList.grab();
      for (const TItemPtr& item : fList.Items().Items())
        if (!item->Thumb) return false;
      return true;
    });
  }
  // Pixels are stored row by row without padding: at width 96, (5, 2) is element 2 * 96 + 5 = 197.
  // Coordinates are not checked.
  static QRgb Pixel(const TMyThumbInfo& thumb, int x, int y) { return thumb.Pixels[size_t(y) * thumb.Width + x]; }
  // Each channel may differ by up to 39, which absorbs JPEG loss and scaling yet keeps red and
  // blue, 255 apart in two channels, distinct. Alpha is ignored.
  static bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 && std::abs(qBlue(a) - qBlue(b)) < 40;
  }

  // Declared first, so the scratch environment exists before the list is constructed and lasts
  // until after it is destroyed.
  testsupport::ScratchXdg fXdg;
  // What a decoder records on the request threads; it outlives the list, which waits for them.
  std::mutex fLock;
  std::set<std::thread::id> fDecoders;
  std::atomic<int> fDecoded{0};
  // The number of thumbnails delivered, and the row count seen when the first of them arrived.
  int fThumbnails = 0, fListedAtFirst = 0;
  TZefExplorerListview fList;
};

TEST_F(FileListControl, ALandscapeJpegWithOrientationSixIsTurnedAndAPngIsNot) {
  const std::string jpeg = MakeImage("turned.jpg", "red", "blue");
  const std::string png = MakeImage("flat.png", "red", "blue");
  // The # makes ExifTool take 6 as the raw tag value instead of a description to look up.
  ASSERT_TRUE(enginetest::ExifTool("-Orientation#=6 " + Quote(jpeg)));
  enginetest::ExifTool("-Orientation#=6 " + Quote(png));  // a PNG is never turned, tag or not
  fList.AddCustomShellIDList({jpeg, png}, false);
  ASSERT_TRUE(ShowUntilThumbnails());
  const TMyThumbInfo& turned = *fList.Items()[0]->Thumb;
  const TMyThumbInfo& flat = *fList.Items()[1]->Thumb;
  EXPECT_GT(turned.Height, turned.Width);
  // A quarter turn clockwise brings the left (red) half to the top.
  EXPECT_TRUE(Near(Pixel(turned, turned.Width / 2, 2), qRgb(255, 0, 0)));
  // The 120 x 80 picture becomes taller than wide. Samples lie a few pixels inside the edges, well
  // away from the seam between the colours.
  EXPECT_TRUE(Near(Pixel(turned, turned.Width / 2, turned.Height - 3), qRgb(0, 0, 255)));
  EXPECT_GT(flat.Width, flat.Height);
  EXPECT_TRUE(Near(Pixel(flat, 2, flat.Height / 2), qRgb(255, 0, 0)));
  EXPECT_EQ(flat.FileName, png);
}

// Thumbnails come from the decoders a run reads with, whatever the format; what none of them
// reads keeps its icon.
TEST_F(FileListControl, EveryFormatOurDecodersReadGetsItsThumbnailAndAnUnreadableFileKeepsItsIcon) {
  const std::vector<std::string> formats = {"jpg", "png", "gif", "bmp", "tif", "webp", "tga",
                                            "pcx", "ppm", "psd", "jp2", "ico"};
  std::vector<std::string> files;
  for (const std::string& format : formats) files.push_back(MakeImage("picture." + format, "red", "blue"));
  std::ofstream(P("unreadable.webp")) << "RIFF\x10\0\0\0WEBPVP8 not a picture at all";
  files.push_back(P("unreadable.webp"));
  fList.SetView(lvtLargeThumbnails);
  fList.AddCustomShellIDList(files, false);
  fList.show();
  // Finished means nothing is in progress and the item either has a picture or was given up.
  // Waiting for Thumb alone would never end for the unreadable file.
  const auto settled = [&](const TMyExplorerItem& item) {
    return !item.ThumbExtracting && (item.Thumb || item.ThumbSource.load() == tsCannotExtract);
  };
  ASSERT_TRUE(apptest::SpinUntil([&] {
    fList.grab();
    for (const TItemPtr& item : fList.Items().Items())
      if (!settled(*item)) return false;
    return true;
  }));
  // Items keep the order in which the files were added, so index i matches formats[i] and the
  // unreadable file sits just after the last format.
  for (size_t i = 0; i < formats.size(); ++i) {
    const TMyExplorerItem& item = *fList.Items()[i];
    ASSERT_TRUE(item.Thumb) << formats[i];
    const TMyThumbInfo& thumb = *item.Thumb;
    EXPECT_GT(thumb.Width, thumb.Height) << formats[i];
    // One and three quarters of the width are the middles of the two halves, clear of the blurred
    // seam.
    EXPECT_TRUE(Near(Pixel(thumb, thumb.Width / 4, thumb.Height / 2), qRgb(255, 0, 0))) << formats[i];
    EXPECT_TRUE(Near(Pixel(thumb, thumb.Width * 3 / 4, thumb.Height / 2), qRgb(0, 0, 255))) << formats[i];
  }
  const TMyExplorerItem& unreadable = *fList.Items()[formats.size()];
  EXPECT_FALSE(unreadable.Thumb);
  EXPECT_EQ(unreadable.ThumbSource.load(), tsCannotExtract);
}

// A PNG of width x height grey pixels, all 0, deflated row by row: a few hundred kilobytes
// on disk for 20000 x 20000, gigabytes once decoded.
void WriteBlankPng(const std::string& path, uint32_t width, uint32_t height) {
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 6), Z_OK);
  // A PNG row starts with a filter byte, hence width + 1 bytes; 0 means unfiltered. For a width of
  // 20000 this one buffer of 20001 bytes serves every row.
  std::vector<uint8_t> row(size_t(width) + 1, 0), chunk(size_t(1) << 16), data;
  for (uint32_t y = 0; y < height; ++y) {
    z.next_in = row.data();
    z.avail_in = uInt(row.size());
    // Only the last row ends the stream; finishing earlier would cut the picture short.
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer may mean that more is pending, so deflate is called again until it
    // leaves room. Only the bytes actually produced are appended.
    do {
      z.next_out = chunk.data();
      z.avail_out = uInt(chunk.size());
      deflate(&z, flush);
      data.insert(data.end(), chunk.begin(), chunk.end() - ptrdiff_t(z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  testsupport::WriteFileBytes(path, pngtest::TPngBytes().IHDR(width, height, 8, 0).IDAT(data).IEND().Bytes());
}

// A 20000 x 20000 PNG keeps its icon without being decoded, and a JPEG is decoded at the
// reduced scale its thumbnail needs: no allocation near the size of either picture.
TEST_F(FileListControl, APictureTooLargeForAThumbnailKeepsItsIconAndNoneIsDecodedWhole) {
  const std::string bomb = P("bomb.png");
  WriteBlankPng(bomb, 20000, 20000);
  // The file is tiny on disk, so its byte size cannot explain a refusal.
  ASSERT_LT(fs::file_size(bomb), 1u << 20);
  const std::string jpeg = MakeImage("wide.jpg", "red", "blue", 3200, 2400);  // 23 MB as 24-bit pixels
  testsupport::TLargestAllocation largest;
  EXPECT_TRUE(DecodeThumbnail(bomb, 96, false).isNull());
  const QImage small = DecodeThumbnail(jpeg, 96, false);
  // 3200 x 2400 fitted into 96 gives 2400 * 96 / 3200 = 72 rows. Row 36 is the middle, and columns
  // 10 and 85 lie in the red and blue halves.
  ASSERT_EQ(small.size(), QSize(96, 72));
  EXPECT_TRUE(Near(small.pixel(10, 36), qRgb(255, 0, 0)));
  EXPECT_TRUE(Near(small.pixel(85, 36), qRgb(0, 0, 255)));

  fList.AddCustomShellIDList({bomb, jpeg}, false);
  fList.show();
  ASSERT_TRUE(apptest::SpinUntil([&] {
    fList.grab();
    const TMyExplorerItem& b = *fList.Items()[0];
    return b.ThumbSource.load() == tsCannotExtract && !b.ThumbExtracting && fList.Items()[1]->Thumb;
  }));
  EXPECT_FALSE(fList.Items()[0]->Thumb);
  if (largest.Measured()) {
    // 16 MiB is 16777216 bytes, below the 3200 * 2400 * 3 = 23040000 that the smaller picture
    // alone takes when decoded whole.
    EXPECT_LT(largest.Bytes(), size_t(16) << 20);
  }
}

TEST_F(FileListControl, ACurrentCacheThumbnailIsShownAndAStaleOneIsIgnored) {
  const std::string cached = MakeImage("a.jpg", "red", "red");
  const std::string stale = MakeImage("b.jpg", "red", "red");
  const auto plant = [&](const std::string& file, int64_t mtime) {
    // Planted in both cache sizes, so the outcome does not depend on which one the list looks up.
    for (bool large : {false, true}) {
      const std::string thumb = ThumbnailCacheFile(ThumbnailCacheHome(), file, large);
      fs::create_directories(fs::path(thumb).parent_path());
      // The cached picture is lime while the file is red, so the colour shown later tells where
      // the thumbnail came from. Thumb::MTime and Thumb::URI are the keys the freedesktop
      // thumbnail standard uses to tie a thumbnail to its file.
      ASSERT_TRUE(imtest::Convert("-size 128x96 xc:lime -define png:color-type=2 -set Thumb::MTime " +
                                  std::to_string(mtime) + " -set Thumb::URI " + Quote(FileUri(file)) + " " + Quote(thumb)));
    }
  };
  const auto mtimeOf = [](const std::string& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    // Whole seconds, the unit in which Thumb::MTime is written.
    return int64_t(st.st_mtim.tv_sec);
  };
  plant(cached, mtimeOf(cached));
  // Recorded as made for a file 100 seconds older than the present one, which makes it out of
  // date.
  plant(stale, mtimeOf(stale) - 100);
  const std::string cacheFile = ThumbnailCacheFile(ThumbnailCacheHome(), cached, false);
  EXPECT_EQ(ReadCachedThumbnail(cacheFile, mtimeOf(cached)).size(), QSize(128, 96));
  // A file just one second newer than the recorded time is enough to reject the thumbnail.
  EXPECT_TRUE(ReadCachedThumbnail(cacheFile, mtimeOf(cached) + 1).isNull());
  fList.AddCustomShellIDList({cached, stale}, false);
  ASSERT_TRUE(ShowUntilThumbnails());
  const TMyExplorerItem& a = *fList.Items()[0];
  const TMyExplorerItem& b = *fList.Items()[1];
  EXPECT_TRUE(Near(Pixel(*a.Thumb, a.Thumb->Width / 2, a.Thumb->Height / 2), qRgb(0, 255, 0)));
  EXPECT_EQ(a.LoadedThumbSource, tsFastExtract);
  EXPECT_TRUE(Near(Pixel(*b.Thumb, b.Thumb->Width / 2, b.Thumb->Height / 2), qRgb(255, 0, 0)));
  EXPECT_EQ(b.LoadedThumbSource, tsExtract);
}

TEST_F(FileListControl, AnItemInViewWithoutACachedThumbnailFirstGetsNoneThenAFullExtraction) {
  fList.AddCustomPIDL(MakeImage("c.jpg", "yellow", "navy"), false);
  std::vector<std::pair<bool, TMyThumbSource>> answers;
  // Records the source together with the result at the moment of each answer, since ThumbSource
  // moves on afterwards.
  fList.OnThumbnailDone = [&](const TItemPtr& item, bool got) { answers.emplace_back(got, item->ThumbSource.load()); };
  ASSERT_TRUE(ShowUntilThumbnails());
  // Exactly two answers: an empty one from the cache lookup, then the picture from the full
  // extraction.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::make_pair(false, tsFastExtract));
  EXPECT_EQ(answers[1], std::make_pair(true, tsExtract));
  EXPECT_TRUE(fList.Items()[0]->LargeThumb);
  // A file that cannot be decoded ends as one that cannot be extracted, and is not asked again.
  std::ofstream(P("broken.jpg")) << "not a picture";
  fList.AddCustomPIDL(P("broken.jpg"), false);
  ASSERT_TRUE(apptest::SpinUntil([&] {
    fList.grab();
    return fList.Items()[1]->ThumbSource.load() == tsCannotExtract && !fList.Items()[1]->ThumbExtracting;
  }));
  // Another paint and a round of pending events must add no answer; otherwise a broken file would
  // be requested again whenever it is painted.
  const size_t before = answers.size();
  fList.grab();
  QApplication::processEvents();
  EXPECT_EQ(answers.size(), before);
}

TEST_F(FileListControl, AFolderOfTwoThousandJpegsIsListedBeforeTheFirstThumbnailAndNeverDecodedOnTheMainThread) {
  const std::string one = MakeImage("one.jpg", "orange", "teal", 64, 48);
  fs::create_directories(P("many"));
  // Counting from 10000 gives every name five digits, so the names run from img10000.jpg to
  // img11999.jpg and sort alike by text and by value.
  for (int i = 0; i < 2000; ++i) fs::copy_file(one, P("many/img" + std::to_string(10000 + i) + ".jpg"));
  // The callbacks reach fixture fields through these references. Locals of the test body would be
  // gone while request threads may still be decoding, before the list is destroyed.
  std::mutex& lock = fLock;
  std::set<std::thread::id>& decoders = fDecoders;
  std::atomic<int>& decoded = fDecoded;
  fList.SetThumbDecoder([&](const std::string& file, int32_t side, bool systemDecoders) {
    // The delay keeps each decode slow, so a list that waited for thumbnails before showing its
    // rows would be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
      std::lock_guard<std::mutex> guard(lock);
      decoders.insert(std::this_thread::get_id());
    }
    ++decoded;
    return DecodeThumbnail(file, side, systemDecoders);
  });
  int& thumbnails = fThumbnails;
  int& listedAtFirst = fListedAtFirst;
  fList.OnThumbnailDone = [&](const TItemPtr&, bool got) {
    // Empty cache answers are not counted, and the post-increment lets only the first delivered
    // thumbnail record the row count.
    if (got && thumbnails++ == 0) listedAtFirst = fList.Model()->rowCount({});
  };
  fList.show();
  fList.AddCustomPIDL(P("many"), false);
  // Checked before the event loop turns again: the rows must be complete as soon as the add
  // returns.
  EXPECT_EQ(fList.Model()->rowCount({}), 2000);
  EXPECT_EQ(fList.Model()->index(1999, 0).data().toString(), "img11999.jpg");
  EXPECT_EQ(thumbnails, 0);
  ASSERT_TRUE(apptest::SpinUntil([&] { return thumbnails > 0; }));
  EXPECT_EQ(listedAtFirst, 2000);
  // Request threads may still be inserting their ids, so the set is read under the lock.
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_FALSE(decoders.empty());
  EXPECT_EQ(decoders.count(std::this_thread::get_id()), 0u);
  // Only the items in view are asked for.
  EXPECT_LT(decoded.load(), 200);
}

// A list that goes while a decoder works apart in a child for one of its thumbnails ends that
// decoder at once instead of waiting for it to spin out its limits.
TEST_F(FileListControl, AListThatGoesEndsTheDecoderAtWorkForItsThumbnailAtOnce) {
  const std::string jpeg = MakeImage("spin.jpg", "red", "blue");
  // A shared mapping lets the parent see the child's increment; ordinary memory would be a
  // separate copy in each process.
  void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* spinning = new (shared) std::atomic<int>(0);
  // A list of its own, because the test has to destroy it midway and time that.
  auto list = std::make_unique<TZefExplorerListview>();
  list->resize(700, 500);
  list->SetThumbDecoder([spinning](const std::string&, int32_t, bool) {
    platform::TIsolationLimits generous;
    // Limits of 120 and 60 seconds cannot be what ends the child within the two seconds allowed
    // below.
    generous.TimeLimitMs = 120000;
    generous.CpuTimeLimitMs = 60000;
    platform::RunIsolated(
        [spinning](platform::TIsolatedOutput&) {
          spinning->fetch_add(1);
          // The volatile read keeps the compiler from removing a loop that otherwise does nothing.
          for (volatile bool spin = true; spin;) {
          }
          return true;
        },
        generous);
    return QImage();
  });
  list->AddCustomShellIDList({jpeg}, false);
  list->show();
  // The child must really be spinning before the list goes, or there would be no decoder to end.
  ASSERT_TRUE(apptest::SpinUntil([&] {
    list->grab();
    return spinning->load() > 0;
  }));
  const auto begun = std::chrono::steady_clock::now();
  list.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2));
  // Released only after the list is gone, as its decoder holds this pointer.
  munmap(shared, sizeof(std::atomic<int>));
}

TEST_F(FileListControl, TheFiveViewsKeepItemsAndSelectionAndThePreviewListShowsFramedThumbnails) {
  const std::vector<std::string> files = {MakeImage("x.jpg", "red", "blue"), MakeImage("y.png", "green", "white"),
                                          MakeImage("z.jpg", "black", "yellow", 80, 120)};
  fList.AddCustomShellIDList(files, false);
  fList.SelectionModel()->select(fList.Model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  fList.show();
  for (int tag = 0; tag < kListViewCount; ++tag) {
    fList.SetView(tag);
    EXPECT_EQ(fList.CurrentView()->isVisible(), true) << tag;
    EXPECT_EQ(fList.CurrentView()->model()->rowCount({}), 3) << tag;
    EXPECT_EQ(fList.SelectedRows(), std::vector<int>{1}) << tag;
    // The details widget must be current for exactly those views whose info says Details.
    EXPECT_EQ(fList.CurrentView() == fList.DetailsView(), ListViewInfo(tag).Details) << tag;
  }
  // The loop leaves the last view set, and the painting checks below rely on that being the
  // preview list.
  ASSERT_EQ(fList.View(), lvtListPreview);
  ASSERT_TRUE(ShowUntilThumbnails());
  ASSERT_TRUE(apptest::SpinUntil([&] {
    for (const TItemPtr& item : fList.Items().Items())
      if (item->ThumbExtracting) return false;
    return true;
  }));
  // Each row's first cell as the list paints it (neither hovered nor selected).
  const QImage shot = fList.DetailsView()->viewport()->grab().toImage();
  for (int row = 0; row < 3; ++row) {
    const QModelIndex index = fList.Model()->index(row, 0);
    QStyleOptionViewItem option;
    option.initFrom(fList.DetailsView()->viewport());
    option.rect = fList.DetailsView()->visualRect(index);
    option.state = QStyle::State_Enabled;
    // As large as the viewport, because the cell and thumbnail rectangles are in viewport
    // coordinates.
    QImage cell(fList.DetailsView()->viewport()->size(), QImage::Format_RGB32);
    cell.fill(Qt::white);
    {
      // The inner scope ends the painter before the image's pixels are read.
      QPainter painter(&cell);
      fList.DetailsView()->itemDelegate()->paint(&painter, option, index);
    }
    // Widened by one pixel on each side to take in a frame drawn just around the thumbnail.
    const QRect thumb = fList.ThumbRect(option.rect).adjusted(-1, -1, 1, 1);
    int framePixels = 0;
    for (int y = thumb.top(); y <= thumb.bottom(); ++y)
      for (int x = thumb.left(); x <= thumb.right(); ++x)
        if (cell.valid(x, y) && (cell.pixel(x, y) & 0xFFFFFF) == (TZefExplorerListview::kThumbFrameColor & 0xFFFFFF))
          ++framePixels;
    EXPECT_GT(framePixels, 100) << "row " << row;
  }
  // The columns and the tooltip.
  EXPECT_EQ(fList.Model()->columnCount({}), 4);
  EXPECT_EQ(fList.Model()->headerData(3, Qt::Horizontal).toString(), "Date modified");
  EXPECT_EQ(fList.Model()->index(0, 2).data().toString(), "JPEG image");
  const QString tip = fList.Model()->index(0, 0).data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.startsWith("x.jpg\nType: JPEG image\nSize: ")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("\nDate modified: ")) << tip.toStdString();

  // Shown inactive, the window colour is blended over the cells.
  const QRect cell = fList.DetailsView()->visualRect(fList.Model()->index(0, 0));
  const QPoint inside = fList.ThumbRect(cell).center();
  const QRgb active = shot.pixel(inside);
  fList.setEnabled(false);
  const QRgb inactive = fList.DetailsView()->viewport()->grab().toImage().pixel(inside);
  const QRgb window = fList.palette().color(QPalette::Window).rgb();
  // Blending must at least halve the red distance to the window colour, with 2 spare for rounding:
  // a distance of 200 has to fall below 102.
  EXPECT_LT(std::abs(qRed(inactive) - qRed(window)), std::abs(qRed(active) - qRed(window)) / 2 + 2);
}

TEST_F(FileListControl, SortingKeepsTheSelectionAndDeletingMovesOnlyTheSelectedFilesToTheTrash) {
  std::vector<std::string> files;
  for (const char* name : {"b.jpg", "c.jpg", "a.jpg"}) {
    // Plain text is enough here, as neither sorting nor deleting needs a decodable picture.
    files.push_back(P(name));
    std::ofstream(files.back()) << name;
  }
  int ends = 0;
  fList.OnEndUpdate = [&] { ++ends; };
  fList.AddCustomShellIDList(files, false);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(fList.Updating());
  // Row 0 is b.jpg. Sorted by name it moves to row 1, and the selection must follow the file, not
  // the row number.
  fList.SelectionModel()->select(fList.Model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  fList.SetSortType(stName);
  EXPECT_EQ(fList.FileNames(), (std::vector<std::string>{P("a.jpg"), P("b.jpg"), P("c.jpg")}));
  EXPECT_EQ(fList.SelectedRows(), std::vector<int>{1});
  // Custom order is the order of adding, b, c, a; descending reverses it to a, c, b, which puts
  // the selected b.jpg in row 2.
  fList.SetSortType(stCustom);
  fList.SetSortDirection(esdDescending);
  EXPECT_EQ(fList.FileNames(), (std::vector<std::string>{P("a.jpg"), P("c.jpg"), P("b.jpg")}));
  EXPECT_EQ(fList.SelectedRows(), std::vector<int>{2});

  // Even with Shift passed, the file is expected in the trash and not erased outright.
  fList.SelectedFilesDelete(Qt::ShiftModifier);
  EXPECT_EQ(fList.FileNames(), (std::vector<std::string>{P("a.jpg"), P("c.jpg")}));
  EXPECT_FALSE(fs::exists(P("b.jpg")));
  EXPECT_TRUE(fs::exists(fXdg.Dir().File("data") + "/Trash/files/b.jpg"));
  EXPECT_TRUE(fs::exists(P("a.jpg")));
}

TEST_F(FileListControl, TheMainWindowListsAddedPathsOnceAndReadsThemInListOrder) {
  TfrmMain main{TCommandLine(std::vector<std::string>{})};
  const std::string b = MakeImage("b.jpg", "red", "red"), a = MakeImage("a.jpg", "red", "red");
  fs::create_directories(P("dir/sub"));
  const std::string c = MakeImage("dir/c.png", "red", "red");
  MakeImage("dir/sub/d.png", "red", "red");
  main.AppEventsActivate();
  // The repeated b.jpg is listed once, and the folder contributes its own c.png but not d.png from
  // the subfolder. The order is that of the arguments, not of the names.
  main.AddPaths({b, a, P("dir"), b});
  EXPECT_EQ(main.ImageFiles(), (std::vector<std::string>{b, a, c}));
  EXPECT_EQ(main.FileCountBubble(), 3);
  main.SetView(lvtList);
  EXPECT_EQ(main.FileList()->View(), lvtList);
}

}  // namespace
