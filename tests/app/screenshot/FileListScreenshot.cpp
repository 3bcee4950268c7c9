// The main window's file list on the virtual display with three pictures, in the "Large
// thumbnails" and "List with preview" views: each cell shows its thumbnail in its grey frame;
// the first start's hint and the empty list's caption; a clicked picture drawn selected.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <string>

#include "app/mainwindow/MainForm.h"
#include "app/options/OptionsPage.h"
#include "app/files/ZefExplorerListview.h"
#include "tests/app/screenshot/MainWindowThroughEntry.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

// Polls until each item has a thumbnail and none is still being extracted; a thumbnail that is
// being replaced therefore does not count yet. The loop handles events itself, because the test
// holds the thread and a plain sleep would leave queued work undone. Gives false after 30 seconds,
// and true at once for an empty list.
bool ThumbnailsArrived(const app::TZefExplorerListview& list) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 30000) {
    bool all = true;
    for (const app::TItemPtr& item : list.Items().Items()) all = all && item->Thumb && !item->ThumbExtracting;
    if (all) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return false;
}

// Pixels of the frame colour in the window's grab.
int FramePixels(QWidget& window) {
  // grab() has the widget paint itself into a pixmap, so another window lying over it does not
  // change the count.
  const QImage shot = window.grab().toImage();
  int count = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if ((shot.pixel(x, y) & 0xFFFFFF) == (app::TZefExplorerListview::kThumbFrameColor & 0xFFFFFF)) ++count;
  return count;
}

TEST(FileListScreenshot, ShowsFramedThumbnailsInTheLargeThumbnailAndPreviewListViews) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  testsupport::ScratchXdg xdg;
  const std::vector<std::pair<std::string, std::string>> pictures = {
      {"harbour_morning.jpg", "-size 160x100 gradient:skyblue-navy"},
      {"garden_path.png", "-size 90x140 gradient:yellowgreen-darkgreen"},
      {"red_door_with_a_long_name.jpg", "-size 120x120 xc:firebrick -fill white -draw 'rectangle 40,30 80,120'"}};
  std::vector<std::string> files;
  for (const auto& [name, recipe] : pictures) {
    files.push_back(xdg.Dir().File(name));
    ASSERT_TRUE(imtest::Convert(recipe + " '" + files.back() + "'"));
  }
  // The ASSERT macros inside the lambda leave only the lambda when they fail; the code that called
  // it goes on.
  screenshot::CheckMainWindowThroughEntry([&](app::TfrmMain& main) {
    main.Settings().FirstRun = false;  // no first-run hint over the window
    main.AppEventsActivate();
    main.AddPaths(files);
    QLabel* title = main.findChild<QLabel*>("lbImages");
    ASSERT_NE(title, nullptr);
    for (const auto& [view, name] : {std::pair{app::lvtLargeThumbnails, "file_list_large_thumbnails"},
                                     std::pair{app::lvtListPreview, "file_list_preview"}}) {
      main.SetView(view);
      main.show();
      // Waited for again after each change of view, since both views are shown in the same window
      // and the grab needs finished thumbnails.
      ASSERT_TRUE(ThumbnailsArrived(*main.FileList())) << name;
      QTest::qWait(200);
      screenshot::CheckWindowOnScreen(main, *title, name);
      // Three pictures at 100 pixels each: the total over the whole window must exceed 300. It is
      // a sum, so it does not tell which picture a frame belongs to.
      EXPECT_GT(FramePixels(main), 3 * 100) << name;
    }
  });
}

// The scale factor's mark in a screenshot's name: empty at 1, "_x1.5" at QT_SCALE_FACTOR=1.5.
std::string ScaleSuffix() {
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  // The factor is compared as text, not as a number: unset, empty and "1" give no suffix, "1.5"
  // gives "_x1.5", and "1.0" would give "_x1.0".
  return factor && *factor && std::string(factor) != "1" ? std::string("_x") + factor : std::string();
}

// A first start: the hint at "Files...", the empty list with its caption; then a picture
// clicked in the large thumbnails is drawn selected. Run at 1.0 and at 1.5 scaling.
TEST(FileListScreenshot, TheEmptyListShowsItsCaptionAndAClickedThumbnailIsSelected) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  testsupport::ScratchXdg xdg;
  std::vector<std::string> files;
  for (const auto& [name, recipe] : {std::pair{"lighthouse.jpg", "-size 160x110 gradient:lightblue-darkblue"},
                                     std::pair{"meadow.webp", "-size 150x100 gradient:khaki-forestgreen"},
                                     std::pair{"sunset.png", "-size 100x140 gradient:orange-darkred"}}) {
    files.push_back(xdg.Dir().File(name));
    ASSERT_TRUE(imtest::Convert(std::string(recipe) + " '" + files.back() + "'"));
  }
  const std::string suffix = ScaleSuffix();
  screenshot::CheckMainWindowThroughEntry([&](app::TfrmMain& main) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.SetView(app::lvtLargeThumbnails);
    main.AppEventsActivate();
    // FirstRun is left as it is here, unlike in the other tests of the list, because the hint
    // itself is to be shown and grabbed.
    app::TBalloonHint& balloon = main.OptionsPage()->Balloon();
    ASSERT_TRUE(balloon.isVisible());
    screenshot::CheckWindowOnScreen(balloon, *balloon.TextLabel(), "first_run_hint" + suffix);
    // Taken away before the next grab, where the hint would otherwise lie over the window. The
    // same is done again once the files are added.
    balloon.Cancel();
    // The caption is what makes the empty list more than one flat colour.
    QWidget* viewport = main.FileList()->CurrentView()->viewport();
    screenshot::CheckWindowOnScreen(main, *viewport, "main_window_empty" + suffix);

    main.AddPaths(files);
    balloon.Cancel();
    ASSERT_TRUE(ThumbnailsArrived(*main.FileList()));
    QAbstractItemView* view = main.FileList()->CurrentView();
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
    // view. Index (1, 0) is the second row, counted from 0, which is why SelectedRows must hold
    // exactly the 1.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
    EXPECT_EQ(main.FileList()->SelectedRows(), std::vector<int>{1});
    QPushButton* remove = main.findChild<QPushButton*>("btRemoveFiles");
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isEnabled());
    screenshot::CheckWindowOnScreen(main, *view->viewport(), "file_list_selected" + suffix);
  });
}

TEST(FileListScreenshot, ADragOfImagesShowsAddFilesOverTheList) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  testsupport::ScratchXdg xdg;
  std::vector<std::string> listed, dragged;
  for (const char* name : {"beach.jpg", "dunes.png"}) {
    listed.push_back(xdg.Dir().File(name));
    ASSERT_TRUE(imtest::Convert("-size 120x90 gradient:orange-purple '" + listed.back() + "'"));
  }
  // These files are made on disk but not added to the list; they appear only as URLs in the drag.
  for (const char* name : {"new_1.jpg", "new_2.jpg", "new_3.tif"}) {
    dragged.push_back(xdg.Dir().File(name));
    ASSERT_TRUE(imtest::Convert("-size 40x40 xc:teal '" + dragged.back() + "'"));
  }
  screenshot::CheckMainWindowThroughEntry([&](app::TfrmMain& main) {
    main.Settings().FirstRun = false;  // no first-run hint over the window
    main.AppEventsActivate();
    main.AddPaths(listed);
    main.SetView(app::lvtLargeThumbnails);
    main.show();
    ASSERT_TRUE(ThumbnailsArrived(*main.FileList()));
    // The drag event keeps a bare pointer to the data and does not own it, so the data has to live
    // until the event has been handled.
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : dragged) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data.setUrls(urls);
    QWidget* viewport = main.FileList()->CurrentView()->viewport();
    QDragEnterEvent enter(QPoint(150, 160), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the event's accepted state and the description can be read on
    // the next lines. Neither a leave nor a drop follows, so the drag is still over the list when
    // the window is grabbed.
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    ASSERT_EQ(main.FileList()->DropDescriptionShown(), "Add files");
    // The text above comes from the list's own accessor; the label is looked up as well because
    // the screenshot check needs the widget that draws it.
    QLabel* description = main.FileList()->findChild<QLabel*>("lbDropDescription");
    ASSERT_NE(description, nullptr);
    screenshot::CheckWindowOnScreen(main, *description, "file_list_drag");
  });
}

}  // namespace
