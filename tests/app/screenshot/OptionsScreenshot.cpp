// The options page on the virtual display with each of its tabs (the PDF tab with "Create
// PDF"), the balloon of a refused mask character and the "Insert counter" dialog (run by the
// profile screenshots' program).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/MainForm.h"
#include "app/OptionsPage.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

class OptionsScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::TPrompter::Instance().SetAnswerer(
        [](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
    std::filesystem::create_directories(fXdg.AppDataFolder());
    std::ofstream(fXdg.AppDataFolder() + "/vorpex5_profiles.ini", std::ios::binary)
        << "[Web]\r\nWidth=1920\r\nHeight=1080\r\nFormat=FM_Jpeg\r\nQuality=85\r\nUseWatermark=1\r\n"
           "Brightness=20\r\nDestination=/tmp/web\r\n";
    fMain = std::make_unique<app::TfrmMain>(app::TCommandLine(std::vector<std::string>{}));
    fMain->Settings().TutorialPrompt = false;
    fMain->resize(900, 760);
    // Shown first: the first activation chooses its profile before the test chooses one.
    fMain->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return fMain->AppEventsDone(); }, 10000));
    ASSERT_TRUE(fMain->SelectProfile("Web"));
    fMain->EditedProfile()->RotateAngle = 45;  // the file keeps angles in a binary form
    fMain->OptionsPage()->ProfileToComponents(*fMain->EditedProfile());
    fMain->ShowPage(app::pgOptions);
    fPage = fMain->OptionsPage();
  }
  void TearDown() override {
    fMain->hide();
    fMain.reset();
    foundation::TPrompter::Instance().SetAnswerer({});
  }
  testsupport::ScratchXdg fXdg;
  std::unique_ptr<app::TfrmMain> fMain;
  app::TOptionsPage* fPage = nullptr;
};

TEST_F(OptionsScreenshot, EachTabOfTheOptionsPageIsDrawn) {
  QTabWidget* tabs = fPage->Tabs();
  const char* names[] = {"options_resize", "options_format", "options_effects", "options_advanced", "options_pdf"};
  for (int i = 0; i < tabs->count(); ++i) {
    if (i == tabs->count() - 1) fPage->SelectAction(foundation::AC_Pdf);
    ASSERT_TRUE(tabs->isTabVisible(i)) << i;
    tabs->setCurrentIndex(i);
    fMain->findChild<QScrollArea*>("pgOptions")->ensureWidgetVisible(tabs);
    QWidget* first = tabs->currentWidget()->findChildren<QWidget*>().value(0);
    ASSERT_NE(first, nullptr);
    screenshot::CheckWindowOnScreen(*fMain, *first, names[i]);
  }
}

TEST_F(OptionsScreenshot, ARefusedMaskCharacterShowsItsBalloon) {
  fPage->Beep = [] {};
  fMain->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fMain.get()));
  QLineEdit* mask = fPage->MaskBox()->lineEdit();
  mask->setFocus();
  QTest::keyClicks(mask, "?");
  ASSERT_TRUE(fPage->Balloon().isVisible());
  screenshot::CheckWindowOnScreen(fPage->Balloon(), *fPage->Balloon().TextLabel(), "mask_refused_balloon");
}

TEST_F(OptionsScreenshot, TheInsertCounterDialogShowsItsEdit) {
  app::TInsertCounterDialog dialog(fMain.get());
  QLabel* label = dialog.findChild<QLabel*>("lbContent");
  ASSERT_NE(label, nullptr);
  screenshot::CheckWindowOnScreen(dialog, *label, "insert_counter");
  dialog.close();
}

}  // namespace
