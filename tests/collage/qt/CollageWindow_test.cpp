// The collage window offscreen in a scratch user's environment: templates offered by the
// image count, the grid a template gives, a cropped picture in the preview, the pop-up menu,
// reordering, file drops, saving and applying, and a size too large to make.
#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QFontMetrics>
#include <QTest>
#include <QComboBox>
#include <QCheckBox>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <optional>

#include "collage/CollageFiles.h"
#include "collage/qt/CollageMain.h"
#include "collage/qt/CollageThumbList.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "imageio/formats/ImageIOModule.h"
#include "platform/SystemInfo.h"
#include "raster/edit/PxEdit.h"
#include "tests/collage/CollageTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/QtTestEnvironment.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace collage;

using collagetest::Pixel;
using collagetest::Solid;

// The number of runs of non-white pixels along row y.
int PictureRunsOnRow(raster::TPxBitmap& bmp, int32_t y) {
  int runs = 0;
  bool inside = false;
  for (int32_t x = 0; x < bmp.Width(); ++x) {
    const bool picture = Pixel(bmp, x, y) != 0xFFFFFF;
    if (picture && !inside) ++runs;
    inside = picture;
  }
  return runs;
}

class CollageWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool started = (imageio::ImageIOStartup(), true);
    (void)started;
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      if (prompt.Kind == foundation::TPrompt::TKind::Dialog && fRunModally) {
        fRunModally->exec();  // the window itself, driven by the test's timers
        return foundation::TPromptAnswer{-1, false};
      }
      fPrompts.push_back(prompt.Content.isEmpty() ? prompt.Instruction : prompt.Content);
      return foundation::TPromptAnswer{foundation::IDOK, false};
    });
  }
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }

  // n pictures of distinct colours, 400 x 300 unless said otherwise.
  void AddPictures(TfrmCollageMain& w, int n, int32_t width = 400, int32_t height = 300) {
    for (int i = 0; i < n; ++i) w.AddImage(Solid(width, height, uint32_t(0x100000 * (i + 1) + 0x20 * i)), QString::number(i));
    w.UpdateImageList();
  }
  static QStringList Labels(const TfrmCollageMain& w) {
    QStringList labels;
    for (const TTemplateRec& r : w.Templates()) labels << r.Template->Label;
    return labels;
  }
  static int TemplateIndex(const TfrmCollageMain& w, const char* label) {
    return int(Labels(w).indexOf(label));
  }

  testsupport::ScratchXdg fXdg;
  QStringList fPrompts;
  QDialog* fRunModally = nullptr;
};

TEST_F(CollageWindow, TemplatesAreOfferedByTheImageCountWithoutRepeatedShapes) {
  struct TCase {
    int images;
    QStringList labels;
  };
  const std::vector<TCase> cases = {
      {1, {"1 Row"}},
      {2, {"1 Row", "2 Rows"}},
      {3, {"1 Row", "2 Rows", "2 Rows alt.", "3 Rows", "2 Columns", "2 Columns alt."}},
      {11, {"1 Row", "2 Rows", "3 Rows", "1 Column", "2 Columns", "3 Columns", "Square"}},
  };
  for (const TCase& c : cases) {
    TfrmCollageMain w;
    AddPictures(w, c.images);
    EXPECT_EQ(Labels(w), c.labels) << c.images;
    EXPECT_EQ(w.pxTemplates->count(), c.labels.size());
    EXPECT_EQ(w.pxTemplates->iconSize(), QSize(48, 48));
  }
  // Eleven as a square: rows of 3, 3, 3 and 2.
  TfrmCollageMain w;
  AddPictures(w, 11);
  w.SelectTemplate(TemplateIndex(w, "Square"));
  EXPECT_EQ(w.LastShape(), (TCollageShape{-1, 4}));
  raster::TPxBitmap& preview = w.PreviewBitmap();
  const int32_t rowHeight = (preview.Height() - 5 * 4) / 4;
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(PictureRunsOnRow(preview, 4 + row * (rowHeight + 4) + rowHeight / 2), row < 3 ? 3 : 2) << row;
  EXPECT_EQ(w.windowTitle(), "Tarnowell - 11 images");
}

// Each template shows its name under its picture, whole (wrapped within its cell, never cut),
// and a click on the name chooses that template.
TEST_F(CollageWindow, EachTemplateShowsItsNameUnderItsPicture) {
  TfrmCollageMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  AddPictures(w, 3);
  const QStringList labels = Labels(w);
  ASSERT_EQ(labels.size(), w.pxTemplates->count());
  const QFontMetrics metrics(w.pxTemplates->font());
  for (int row = 0; row < w.pxTemplates->count(); ++row) {
    SCOPED_TRACE(labels[row].toStdString());
    QListWidgetItem* item = w.pxTemplates->item(row);
    EXPECT_EQ(item->text(), labels[row]);
    const QRect cell = w.pxTemplates->visualItemRect(item);
    // The name's wrapped lines fit the cell's width, below the picture, within its height.
    const QRect text = metrics.boundingRect(QRect(0, 0, cell.width(), 1000), Qt::TextWordWrap, item->text());
    EXPECT_LE(text.width(), cell.width());
    EXPECT_LE(item->icon().actualSize(w.pxTemplates->iconSize()).height() + text.height(), cell.height());
    EXPECT_LE(cell.height(), w.pxTemplates->gridSize().height());
    EXPECT_TRUE(w.pxTemplates->viewport()->rect().contains(QPoint(cell.left(), cell.bottom())));
  }
  const int last = w.pxTemplates->count() - 1;
  w.pxTemplates->scrollToItem(w.pxTemplates->item(last));
  const QRect shown = w.pxTemplates->visualItemRect(w.pxTemplates->item(last));
  QTest::mouseClick(w.pxTemplates->viewport(), Qt::LeftButton, {}, QPoint(shown.center().x(), shown.bottom() - 4));
  EXPECT_EQ(w.pxTemplates->currentRow(), last);
  EXPECT_EQ(labels[last], "2 Columns alt.");
  EXPECT_TRUE(w.ckMakeFirstFull->isChecked());
  EXPECT_EQ(w.seColumns->value(), 2);
}

// The box around the dark (text) pixels of the image within the rectangle; the grey template
// pictures and the coloured selection frame are not dark.
QRect InkBox(const QImage& image, const QRect& within) {
  QRect box;
  const QRect area = within & image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (std::max({qRed(c), qGreen(c), qBlue(c)}) < 0x50) box |= QRect(x, y, 1, 1);
    }
  return box;
}

// As drawn on the screen, each item's name of the list whole (neither cut short nor clipped at
// its lower edge, on two lines where it wraps); gives each name's box in its cell.
std::vector<QRect> DrawnNames(QListWidget& list) {
  const QFontMetrics metrics(list.font());
  std::vector<QRect> names;
  for (int row = 0; row < list.count(); ++row) {
    QListWidgetItem* item = list.item(row);
    SCOPED_TRACE(item->text().toStdString());
    list.scrollToItem(item);
    QCoreApplication::processEvents();
    const QRect cell = list.visualItemRect(item);
    EXPECT_TRUE(list.viewport()->rect().contains(cell));
    const QImage shown = list.viewport()->grab().toImage();
    const QRect caption = InkBox(shown, cell);
    if (caption.isEmpty()) {
      ADD_FAILURE() << "no name drawn";
      continue;
    }
    // The name alone on one line, drawn in the same font.
    QImage alone(metrics.horizontalAdvance(item->text()) + 20, 3 * metrics.height(), QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
      QPainter painter(&alone);
      painter.setFont(list.font());
      painter.setPen(Qt::black);
      painter.drawText(alone.rect(), Qt::AlignCenter, item->text());
    }
    const QRect whole = InkBox(alone, alone.rect());
    if (caption.height() < metrics.lineSpacing() + whole.height() / 2) {
      EXPECT_NEAR(caption.width(), whole.width(), 1);
      EXPECT_NEAR(caption.height(), whole.height(), 1);
    } else {  // wrapped: two whole lines
      EXPECT_GE(caption.height(), metrics.lineSpacing() + whole.height() - 2);
    }
    EXPECT_LT(caption.bottom(), cell.bottom());
    names.push_back(caption.translated(-cell.topLeft()));
  }
  return names;
}

// Every template's name drawn whole and at the same height in its cell.
TEST_F(CollageWindow, EveryTemplateNameIsDrawnWholeAndAtOneHeight) {
  for (const int images : {3, 11}) {
    SCOPED_TRACE(images);
    TfrmCollageMain w;
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    AddPictures(w, images);
    const std::vector<QRect> names = DrawnNames(*w.pxTemplates);
    ASSERT_EQ(int(names.size()), w.pxTemplates->count());
    for (const QRect& name : names) EXPECT_NEAR(name.top(), names.front().top(), 1);
  }
}

// Under a portrait and two landscape photos of different shapes, each file name whole (the
// portrait's on two lines, a camera's name without spaces broken within it) and every name at
// the same height in its cell.
TEST_F(CollageWindow, EveryThumbnailNameIsDrawnWholeAndAtOneHeight) {
  TfrmCollageMain w;
  w.resize(900, 600);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Light pictures: only the names are dark.
  w.AddImage(Solid(300, 400, 0xC0A080), "holiday at the lake.jpg");
  w.AddImage(Solid(400, 300, 0x80C0A0), "IMG_20240612_153012.jpg");
  w.AddImage(Solid(640, 360, 0xA080C0), "wide.jpg");
  w.UpdateImageList();
  w.pxThumbs->setCurrentRow(-1);
  const std::vector<QRect> names = DrawnNames(*w.pxThumbs);
  ASSERT_EQ(names.size(), 3u);
  for (const QRect& name : names) EXPECT_NEAR(name.top(), names.front().top(), 1);
  EXPECT_GT(names[0].height(), QFontMetrics(w.pxThumbs->font()).lineSpacing());
}

TEST_F(CollageWindow, FiveImagesInTwoRowsGiveRowsOfThreeAndTwo) {
  TfrmCollageMain w;
  AddPictures(w, 5);
  w.SelectTemplate(TemplateIndex(w, "2 Rows"));
  EXPECT_EQ(w.seRows->value(), 2);
  EXPECT_EQ(w.seColumns->value(), 0);
  EXPECT_EQ(w.LastShape(), (TCollageShape{-1, 2}));
  raster::TPxBitmap& preview = w.PreviewBitmap();
  ASSERT_EQ(preview.Width(), 1000);
  // Row one: 3 pictures of Round(984 / 4) = 246; row two the other two.
  EXPECT_EQ(PictureRunsOnRow(preview, 4 + 123), 3);
  EXPECT_EQ(PictureRunsOnRow(preview, 4 + 246 + 4 + 100), 2);
  EXPECT_FALSE(w.lbStatus->isVisible());
}

TEST_F(CollageWindow, TemplatesAreChosenByTheKeyboardAsByTheMouse) {
  TfrmCollageMain w;
  w.show();
  AddPictures(w, 3);
  ASSERT_EQ(Labels(w).mid(0, 4), (QStringList{"1 Row", "2 Rows", "2 Rows alt.", "3 Rows"}));
  ASSERT_EQ(w.pxTemplates->currentRow(), 0);
  ASSERT_EQ(w.seRows->value(), 1);
  w.pxTemplates->setFocus();
  QTest::keyClick(w.pxTemplates, Qt::Key_Right);
  EXPECT_EQ(w.pxTemplates->currentRow(), 1);
  EXPECT_EQ(w.seRows->value(), 2);
  EXPECT_EQ(w.LastShape(), (TCollageShape{-1, 2}));
  QTest::keyClick(w.pxTemplates, Qt::Key_Right);
  EXPECT_TRUE(w.ckMakeFirstFull->isChecked());

  const auto click = [&](int row) {
    const QRect rect = w.pxTemplates->visualItemRect(w.pxTemplates->item(row));
    QTest::mouseClick(w.pxTemplates->viewport(), Qt::LeftButton, {}, rect.center());
  };
  click(3);
  EXPECT_EQ(w.seRows->value(), 3);
  EXPECT_FALSE(w.ckMakeFirstFull->isChecked());
  EXPECT_EQ(w.LastShape().Rows, 3);
  // The template shown, clicked again after the grid was changed by hand, is applied again.
  w.seRows->setValue(1);
  click(3);
  EXPECT_EQ(w.seRows->value(), 3);
}

TEST_F(CollageWindow, TheLayoutShortcutsSetTheGridAndRenderThePreview) {
  const struct {
    void (TfrmCollageMain::*Handler)();
    int Columns, Rows;
    bool Vertical;
  } cases[] = {{&TfrmCollageMain::btLayout1HClick, 0, 1, false}, {&TfrmCollageMain::btLayout2HClick, 0, 2, false},
               {&TfrmCollageMain::btLayout3HClick, 0, 3, false}, {&TfrmCollageMain::btLayout1VClick, 1, 0, true},
               {&TfrmCollageMain::btLayout2VClick, 2, 0, true},  {&TfrmCollageMain::btLayout3VClick, 3, 0, true}};
  TfrmCollageMain w;
  AddPictures(w, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Columns * 10 + c.Rows);
    (w.*c.Handler)();
    EXPECT_EQ(w.seColumns->value(), c.Columns);
    EXPECT_EQ(w.seRows->value(), c.Rows);
    EXPECT_EQ(w.cbDirection->currentIndex(), c.Vertical ? 1 : 0);
    // The preview was made anew with that grid (the layout reports its shape).
    EXPECT_EQ(c.Vertical ? w.LastShape().Columns : w.LastShape().Rows, c.Vertical ? c.Columns : c.Rows);
  }
  (w.*cases[0].Handler)();
  EXPECT_EQ(PictureRunsOnRow(w.PreviewBitmap(), w.PreviewBitmap().Height() / 2), 3);
}

TEST_F(CollageWindow, ACroppedPictureEntersTheLayoutWithItsKeptSize) {
  TfrmCollageMain w;
  auto picture = Solid(4000, 3000, 0x00FF00);
  raster::FillRect(*picture, 500, 0, 3499, 2999, 0x0000FF);  // the 1:1 middle is red
  w.AddImage(std::move(picture), "big");
  w.UpdateImageList();
  EXPECT_EQ(w.PreviewBitmap().Height(), 4 + 744 + 4);  // uncropped 4:3 in a 1000-wide row
  w.SetCropCode(0, 3);
  EXPECT_TRUE(w.RefreshPending());
  w.FireRefreshTimer();
  raster::TPxBitmap& preview = w.PreviewBitmap();
  ASSERT_EQ(preview.Width(), 1000);
  ASSERT_EQ(preview.Height(), 1000);  // 3000 x 3000: a square of 992
  for (int32_t x : {8, 500, 991}) {
    const uint32_t p = Pixel(preview, x, 500);
    EXPECT_GT(p & 0xFF, 200u) << x;            // red
    EXPECT_LT((p >> 8) & 0xFF, 40u) << x;      // no green from the cut-off sides
  }
}

TEST_F(CollageWindow, ThePopupMenuFollowsTheSelection) {
  TfrmCollageMain w;
  AddPictures(w, 3);
  raster::TPxBitmap* first = w.ContainerImage(0);
  const auto action = [](QMenu* menu, const QString& text) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  };
  w.pxThumbs->setCurrentRow(0);
  QMenu* menu = w.BuildPopupMenu();
  ASSERT_NE(action(menu, "Move Up"), nullptr);
  EXPECT_FALSE(action(menu, "Move Up")->isEnabled());
  EXPECT_TRUE(action(menu, "Move Down")->isEnabled());
  QMenu* crop = action(menu, "Crop")->menu();
  ASSERT_NE(crop, nullptr);
  int visible = 0;
  for (QAction* a : crop->actions()) visible += a->isVisible();
  EXPECT_EQ(visible, 9);
  EXPECT_TRUE(action(crop, "None")->isChecked());
  EXPECT_FALSE(action(menu, "Crop")->isChecked());

  // "Move Down" swaps both lists and keeps the picture selected, without a refresh.
  w.RefreshTimer.stop();
  action(menu, "Move Down")->trigger();
  EXPECT_EQ(w.ContainerImage(1), first);
  EXPECT_EQ(w.pxThumbs->item(1)->text(), "0");
  EXPECT_EQ(w.pxThumbs->currentRow(), 1);
  EXPECT_FALSE(w.RefreshPending());

  w.pxThumbs->setCurrentRow(2);
  menu = w.BuildPopupMenu();
  EXPECT_TRUE(action(menu, "Move Up")->isEnabled());
  EXPECT_FALSE(action(menu, "Move Down")->isEnabled());
  action(action(menu, "Crop")->menu(), "16:9")->trigger();
  EXPECT_EQ(w.CropCodeOf(2), 1);
  EXPECT_TRUE(w.RefreshPending());
  menu = w.BuildPopupMenu();
  EXPECT_TRUE(action(menu, "Crop")->isChecked());
  EXPECT_TRUE(action(action(menu, "Crop")->menu(), "16:9")->isChecked());

  w.pxThumbs->setCurrentRow(-1);
  EXPECT_TRUE(w.BuildPopupMenu()->actions().isEmpty());
}

TEST_F(CollageWindow, DraggedThumbnailsMoveBothListsAndShuffleRotates) {
  TfrmCollageMain w;
  AddPictures(w, 3);
  w.resize(900, 600);
  w.show();
  std::vector<raster::TPxBitmap*> order = {w.ContainerImage(0), w.ContainerImage(1), w.ContainerImage(2)};
  // Above the middle of the second thumbnail: insertion before it.
  const QRect second = w.pxThumbs->visualItemRect(w.pxThumbs->item(1));
  EXPECT_EQ(w.pxThumbs->InsertionPoint(QPoint(second.center().x(), second.top() + 2)), 1);
  EXPECT_EQ(w.pxThumbs->InsertionPoint(QPoint(second.center().x(), second.bottom() - 2)), 2);
  const QRect line = w.pxThumbs->InsertionLine(1);
  EXPECT_EQ(line.height(), 2);
  EXPECT_EQ(line.left(), 10);
  EXPECT_EQ(line.width(), w.pxThumbs->viewport()->width() - 20);

  w.RefreshTimer.stop();
  w.MoveImage(0, 3);  // the first after the last
  EXPECT_EQ(w.ContainerImage(2), order[0]);
  EXPECT_EQ(w.pxThumbs->item(2)->text(), "0");
  EXPECT_EQ(w.pxThumbs->currentRow(), 2);
  EXPECT_TRUE(w.RefreshPending());
  w.Shuffle();  // the last to the front
  EXPECT_EQ(w.ContainerImage(0), order[0]);
  EXPECT_EQ(w.ContainerImage(1), order[1]);
  EXPECT_EQ(w.pxThumbs->item(0)->text(), "0");
}

TEST_F(CollageWindow, DroppedFilesAreLoadedUprightAndBrokenOnesSkipped) {
  if (!imtest::HaveImageMagick() || !std::filesystem::exists("/usr/bin/exiftool"))
    TW_SKIP_MISSING("ImageMagick's convert and exiftool are needed");
  const std::string turned = fXdg.Dir().File("turned.jpg"), broken = fXdg.Dir().File("broken.jpg");
  ASSERT_TRUE(imtest::Convert("-size 300x200 xc:red '" + turned + "'"));
  ASSERT_EQ(std::system(("/usr/bin/exiftool -q -overwrite_original -Orientation=6 -n '" + turned + "'").c_str()), 0);
  std::ofstream(broken) << "not a picture";
  TCollageImage img;
  img.ImageFile = turned;
  int32_t w0 = 0, h0 = 0;
  GetImageFileInfo(img, w0, h0);
  EXPECT_EQ(w0, 200);  // orientation 6 turns the header's 300 x 200
  EXPECT_EQ(h0, 300);

  TfrmCollageMain w;
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(turned)), QUrl::fromLocalFile(QString::fromStdString(broken))});
  w.show();
  QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &drop);
  ASSERT_EQ(w.ImageCount(), 1);
  EXPECT_EQ(w.ContainerImage(0)->Width(), 200);
  EXPECT_EQ(w.ContainerImage(0)->Height(), 300);
  EXPECT_EQ(w.pxThumbs->item(0)->text(), "turned.jpg");
  EXPECT_EQ(w.windowTitle(), "Tarnowell - 1 images");
  EXPECT_TRUE(w.btSave->isEnabled());
}

TEST_F(CollageWindow, SavingWritesAJpegAndNeedsAPreviewFirst) {
  TfrmCollageMain w;
  EXPECT_EQ(w.windowTitle(), "Tarnowell");
  EXPECT_TRUE(w.lbStatus->isVisibleTo(&w));
  EXPECT_EQ(w.lbStatus->text(), "Please add some images");
  EXPECT_FALSE(w.btSave->isEnabled());
  w.btSaveClick();
  EXPECT_EQ(fPrompts, QStringList{"Nothing to save"});

  AddPictures(w, 4);
  w.SelectTemplate(TemplateIndex(w, "2 Rows"));
  const std::string target = fXdg.Dir().File("collage.jpg");
  std::string proposed;
  w.AskSaveFileName = [&](const std::string& name) {
    proposed = name;
    return target;
  };
  w.seSize->setValue(2000);
  w.btSaveClick();
  EXPECT_EQ(proposed.rfind("Collage_", 0), 0u) << proposed;
  EXPECT_EQ(proposed.size(), std::string("Collage_2026-01-01_00-00-00.jpg").size());
  TfrmCollageMain reader;
  ASSERT_TRUE(reader.AddImageFile(target));
  // 2000 wide: rows of Round(1988 / 2.667) = 746, so 4 + 746 + 4 + 746 + 4 high; loaded back
  // for the collage at most 1000 on a side would allow halving, which this reader leaves.
  TCollageImage img;
  img.ImageFile = target;
  int32_t width = 0, height = 0;
  GetImageFileInfo(img, width, height);
  EXPECT_EQ(width, 2000);
  EXPECT_EQ(height, 1504);
  EXPECT_TRUE(w.btSave->isEnabled());
  EXPECT_TRUE(w.btRefresh->isEnabled());
}

TEST_F(CollageWindow, ASizeBeyondTheRasterLimitsIsRefusedAndTheWindowStaysAsItWas) {
  TfrmCollageMain w;
  AddPictures(w, 4);
  const int64_t before = platform::ProcessMemoryValue("VmHWM");
  std::unique_ptr<raster::TPxBitmap> target;
  bool result = true;
  fRunModally = &w;
  QTimer::singleShot(0, &w, [&] {
    w.seSize->setValue(100000);
    w.btSaveClick();  // refused: the message, and the window stays open
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(target);
    w.seSize->setValue(1000);  // the preview's width: a copy of it
    w.btSaveClick();
  });
  result = w.Execute(nullptr, &target);
  fRunModally = nullptr;
  EXPECT_TRUE(result);
  ASSERT_EQ(fPrompts.size(), 1);
  EXPECT_EQ(fPrompts[0], "A collage of 100000 x 100000 pixels cannot be made.");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Width(), 1000);
  EXPECT_EQ(target->Height(), w.PreviewBitmap().Height());
  EXPECT_EQ(w.windowTitle(), "Collage - 4 images");
  EXPECT_LT(platform::ProcessMemoryValue("VmHWM") - before, int64_t(256) << 20);  // nothing near 100000 x 100000 pixels was asked for
}

// Ten pictures in one line with borders and margins of 20 leave a collage of 200 pixels no
// room for them: refused with a message, not handed over blank; at the preview's size they fit.
TEST_F(CollageWindow, ALineWithMorePicturesThanTheSizeHoldsIsRefusedWithAMessage) {
  TfrmCollageMain w;
  AddPictures(w, 10);
  w.seColumns->setValue(10);
  w.seRows->setValue(1);
  w.seMargins->setValue(20);
  w.seBorder->setValue(20);
  w.Preview();
  ASSERT_FALSE(w.PreviewBitmap().IsEmpty());
  std::unique_ptr<raster::TPxBitmap> target;
  fRunModally = &w;
  QTimer::singleShot(0, &w, [&] {
    w.seSize->setValue(200);
    w.btSaveClick();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(target);
    w.seSize->setValue(1000);
    w.btSaveClick();
  });
  EXPECT_TRUE(w.Execute(nullptr, &target));
  fRunModally = nullptr;
  ASSERT_EQ(fPrompts.size(), 1);
  EXPECT_EQ(fPrompts[0], "The pictures of a line do not fit into the collage's size with these margins and borders.");
  ASSERT_TRUE(target);
  EXPECT_EQ(PictureRunsOnRow(*target, target->Height() / 2), 10);
}

TEST_F(CollageWindow, CancellingTheWindowHandsNothingOver) {
  TfrmCollageMain w;
  AddPictures(w, 2);
  std::unique_ptr<raster::TPxBitmap> target;
  fRunModally = &w;
  QTimer::singleShot(0, &w, [&] { w.reject(); });
  EXPECT_FALSE(w.Execute(nullptr, &target));
  fRunModally = nullptr;
  EXPECT_FALSE(target);
}

}  // namespace
