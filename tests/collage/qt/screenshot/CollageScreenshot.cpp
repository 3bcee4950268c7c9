// The collage window on the virtual display: thumbnails, the templates and the preview of
// five pictures in two rows; then the custom page with its grid settings; then the templates
// of three pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "collage/qt/CollageMain.h"
#include "collage/qt/CollageThumbList.h"
#include "foundation/qt/Prompter.h"
#include "raster/edit/PxEdit.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

TEST(CollageScreenshot, TheWindowShowsThumbnailsTemplatesAndThePreview) {
  testsupport::ScratchXdg xdg;
  foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  collage::TfrmCollageMain w;
  const uint32_t colours[] = {0x3060C0, 0x40A040, 0xC08020, 0x804080, 0x2090D0};
  const std::pair<int, int> sizes[] = {{400, 300}, {300, 400}, {400, 300}, {640, 360}, {400, 400}};
  for (int i = 0; i < 5; ++i) {
    auto bmp = std::make_unique<raster::TPxBitmap>(sizes[i].first, sizes[i].second, raster::px24RGB);
    raster::Fill(*bmp, colours[i]);
    // The portrait under a camera's name: wrapped within the word, at the others' height.
    w.AddImage(std::move(bmp), i == 1 ? QString("IMG_20240612_153012.jpg") : QString("holiday_%1.jpg").arg(i + 1));
  }
  w.UpdateImageList();
  for (int i = 0; i < int(w.Templates().size()); ++i)
    if (std::string(w.Templates()[size_t(i)].Template->Label) == "2 Rows") w.SelectTemplate(i);
  w.resize(900, 600);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.Preview();  // at the preview's shown size
  screenshot::CheckWindowOnScreen(w, *w.btAdd, "collage_window");
  w.PageControl1->setCurrentIndex(1);
  screenshot::CheckWindowOnScreen(w, *w.PageControl1->currentWidget(), "collage_window_custom");
  // Three pictures: six templates, "2 Columns alt." on two lines.
  w.PageControl1->setCurrentIndex(0);
  for (int i = 0; i < 2; ++i) {
    w.pxThumbs->setCurrentRow(0);
    w.btRemove->click();
  }
  ASSERT_EQ(w.pxTemplates->count(), 6);
  screenshot::CheckWindowOnScreen(w, *w.btAdd, "collage_window_three");
  w.close();
  foundation::TPrompter::Instance().SetAnswerer({});
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
