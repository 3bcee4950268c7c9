// The watermark editor's two pages, its markup help and the date and sequence pickers on the
// virtual display, each on screen as its own grab with a text drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <fstream>

#include "dialogs/TagPickers.h"
#include "dialogs/Watermark.h"
#include "foundation/qt/Prompter.h"
#include "imageio/formats/ImageIOModule.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

// The prompter is one shared instance, so an answerer is set before each test and cleared after
// it. A prompt raised while a window is being prepared then gets a default answer at once instead
// of waiting for a user.
class WatermarkScreenshot : public ::testing::Test {
 protected:
  // Runs once, ahead of the suite's first test, so image reading is started before an editor is
  // given a file.
  static void SetUpTestSuite() { imageio::ImageIOStartup(); }
  void SetUp() override {
    foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  }
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }
  testsupport::ScratchXdg fXdg;
};

// Both editor pages are filled from the same settings; just the mode and the image path differ
// between the tests.
foundation::TWatermarkInfo Watermark(foundation::E_WmMode mode, const std::string& image) {
  foundation::TWatermarkInfo info;
  info.Mode = mode;
  info.ImageFile = image;
  info.ScaleMode = foundation::WR_Proportional;
  info.Text = "<b>Holiday</b> %Exif.DateRec[yyyy-mm-dd]%<br><font color=\"#FF0000\">%OriginalTitle%</font>";
  info.Font.Name = "DejaVu Sans";
  info.Font.Size = 36;
  info.Alpha = 200;
  info.Position = foundation::WP_BottomRight;
  info.OffsetX = info.OffsetY = 10;
  info.Background = foundation::clNone;
  return info;
}

TEST_F(WatermarkScreenshot, TheImagePageShowsTheFileAndItsPreview) {
  // A small two-colour PNG whose corners are transparent: the preview shows its chessboard
  // through them.
  const std::string image = fXdg.Dir().File("logo.png");
  {
    QImage picture(120, 60, QImage::Format_ARGB32);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 120; ++x) {
        // A corner is a block 20 wide and 15 high: pixel (10, 5) gets alpha 0, while (10, 30)
        // stays opaque because its row is in the middle band.
        const bool corner = (x < 20 || x >= 100) && (y < 15 || y >= 45);
        picture.setPixel(x, y, qRgba(x < 60 ? 30 : 240, 90, y < 30 ? 200 : 40, corner ? 0 : 255));
      }
    ASSERT_TRUE(picture.save(QString::fromStdString(image), "PNG"));
  }
  dialogs::TfrmWatermark editor;
  editor.Prepare(Watermark(foundation::WM_Image, image));
  screenshot::CheckWindowOnScreen(editor, *editor.OkButton(), "watermark_image_page");
  editor.close();
}

TEST_F(WatermarkScreenshot, TheTextPageShowsTheMarkupAndTheHelp) {
  dialogs::TfrmWatermark editor;
  editor.Prepare(Watermark(foundation::WM_Text, ""));
  screenshot::CheckWindowOnScreen(editor, *editor.TextMemo(), "watermark_text_page");
  // The point lies inside the memo and is turned into screen coordinates, since the help is
  // grabbed as a window of its own.
  editor.ShowMarkupHelp(editor.TextMemo()->mapToGlobal(QPoint(40, 20)));
  screenshot::CheckWindowOnScreen(*editor.MarkupHelp(), *editor.MarkupHelp(), "watermark_markup_help");
  editor.HideMarkupHelp();
  editor.close();
}

TEST_F(WatermarkScreenshot, ThePickersShowTheirSamples) {
  dialogs::TfrmInsertDateTime date;
  // A fixed moment, 5 March 2024 13:07:09, keeps the samples independent of the clock.
  date.Prepare({2024, 3, 5, 13, 7, 9, 0});
  screenshot::CheckWindowOnScreen(date, *date.DefaultSample(), "insert_date_time");
  date.close();
  dialogs::TfrmInsertSeqNum sequence;
  sequence.StartEdit()->setValue(1);
  // Three digits make the zero-filling visible: a start of 1 is written 001.
  sequence.DigitsEdit()->setValue(3);
  screenshot::CheckWindowOnScreen(sequence, *sequence.Sample(), "insert_seq_num");
  sequence.close();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Qt needs the application object before any widget is created, and it must outlive the tests.
  // GoogleTest goes first and takes its own flags out of argv.
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
