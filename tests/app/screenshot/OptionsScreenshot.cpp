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

#include "app/mainwindow/MainForm.h"
#include "app/options/OptionsPage.h"
#include "tests/app/MainWindowTest.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/support/FieldKeys.h"

namespace {

class OptionsScreenshot : public apptest::TMainWindowTest<> {
 protected:
  void SetUp() override {
    WriteProfiles("[Web]\r\nWidth=1920\r\nHeight=1080\r\nFormat=FM_Jpeg\r\nQuality=85\r\nUseWatermark=1\r\n"
                  "Brightness=20\r\nDestination=/tmp/web\r\n");
    MakeMainWindow().resize(900, 760);
    ASSERT_NO_FATAL_FAILURE(ShowWithProfile("Web"));
    fMain->EditedProfile()->RotateAngle = 45;  // the file keeps angles in a binary form
    fMain->OptionsPage()->ProfileToComponents(*fMain->EditedProfile());
    fMain->ShowPage(app::pgOptions);
    fPage = fMain->OptionsPage();
  }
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
  fMain->activateWindow();  // the display has no window manager to do it
  ASSERT_TRUE(QTest::qWaitForWindowActive(fMain.get()));
  fMain->findChild<QScrollArea*>("pgOptions")->ensureWidgetVisible(fPage->MaskBox());
  QWidget* keyboard = qttest::ClickIntoField(fPage->MaskBox());
  ASSERT_NE(keyboard, nullptr);
  QTest::keyClicks(keyboard, "?");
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
