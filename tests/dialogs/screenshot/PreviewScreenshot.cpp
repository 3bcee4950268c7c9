// The preview window on the virtual display with "Show original image" on: the original and the
// output side by side with their status lines, and the quality balloon over the output.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>

#include "dialogs/Preview.h"
#include "dialogs/PreviewRunHost.h"
#include "dialogs/PreviewWorker.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/dialogs/PreviewTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

class PreviewScreenshot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { enginetest::StartImageLibraries(); }
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
    foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  }
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }
  testsupport::ScratchXdg fXdg;
};

TEST_F(PreviewScreenshot, TheOriginalAndTheOutputSideBySide) {
  // A long name: its middle is left out on the status lines.
  const std::string photo = fXdg.Dir().File("sunset over the harbour with the fishing boats coming home.jpg");
  ASSERT_TRUE(imtest::Convert("-size 1200x800 gradient:#ff9040-#203080 -fill '#f0e060' -draw 'circle 600,500 600,380' "
                              "-quality 90 " + enginetest::Quote(photo)));
  previewtest::TFakeMain main(fXdg.Dir().File("settings.ini"));
  main.files = {photo};
  main.profile.Width = 480;
  main.profile.Height = 320;
  main.profile.Format = foundation::FM_Jpeg;
  main.profile.FilenameMask = "%F";
  main.profile.QualityType = foundation::QT_Size;
  main.profile.Quality = 2;  // too small a target: the balloon shows
  main.profile.Grayscale = true;
  main.settings.PreviewOriginal = true;
  main.settings.PreviewImageDetails = true;
  dialogs::TPreviewRunHost host;
  dialogs::TPreviewWorker worker(host);
  dialogs::TfrmPreview window(main, worker);
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return worker.Worker() && !worker.Working(); }, 60000));
  EXPECT_TRUE(window.OriginalStatus(2).isVisible());
  EXPECT_TRUE(window.Balloon()->isVisible());
  screenshot::CheckWindowOnScreen(window, window.OutputStatus(2), "preview_side_by_side");
  screenshot::CheckWindowOnScreen(window, window.OriginalStatus(2), "preview_side_by_side_original");
  window.close();
}

}  // namespace
