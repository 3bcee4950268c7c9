// The language files that ship beside the program, in the windows: the Language page lists
// each by its own name, and a click on one changes the texts of every open window at once,
// from one language to the next and back to English.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include "app/MainForm.h"
#include "app/MainFormSettings.h"
#include "dialogs/Settings.h"
#include "foundation/qt/LocaleListBox.h"
#include "tests/app/MainWindowTest.h"

namespace {

using namespace app;

class ShippedLanguages : public apptest::TMainWindowTest<> {
 protected:
  void SetUp() override {
    WriteProfiles("[Web]\r\nWidth=800\r\n");
    LoadLanguages(TW_LANG_DIR);
    MakeMainWindow();
    fMain->FontsCoverLanguage = [](const std::string&) { return true; };
    fMain->AppEventsActivate();
  }
};

TEST_F(ShippedLanguages, TheLanguagePageListsThemByTheirOwnNamesAndAClickSwitchesEveryWindow) {
  const auto host = MakeSettingsHost(*fMain);
  dialogs::TfrmSettings dialog(*host, fMain.get());
  dialog.Prepare(dialogs::TfrmSettings::tsLanguage);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* list = dialog.findChild<foundation::TLocaleListBox*>("LocaleListBox1");
  ASSERT_NE(list, nullptr);
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
  EXPECT_EQ(names, (QStringList{"Deutsch", "English", "Español", "Français", "Italiano", "Polski",
                                "Português (Brasil)", "日本語"}));

  auto* tabs = dialog.findChild<QTabWidget*>("pcSettings");
  auto* recent = dialog.findChild<QAbstractButton*>("ckRecentProfiles");
  auto* process = fMain->findChild<QAbstractButton*>("btOk");
  auto* next = fMain->findChild<QAbstractButton*>("btPageNext");
  ASSERT_TRUE(tabs && recent && process && next);
  struct TLanguage {
    const char* Name;
    const char* Images;  // the main window's left menu
    const char* Process;
    const char* Next;
    const char* General;  // the settings dialog's first tab
    const char* Recent;
    const char* Title;
  };
  const TLanguage languages[] = {
      {"Deutsch", "Bilder", "Verarbeiten", "Weiter >", "Allgemein", "Zuletzt verwendete Profile anzeigen",
       "Einstellungen"},
      {"日本語", "画像", "処理", "次へ >", "全般", "最近使ったプロファイルを表示", "設定"},
      {"Polski", "Obrazy", "Przetwórz", "Dalej >", "Ogólne", "Pokazuj ostatnio używane profile", "Ustawienia"},
      {"English", "Images", "Process", "Next >", "General", "Display recently used profiles", "Settings"},
  };
  for (const TLanguage& language : languages) {
    SCOPED_TRACE(language.Name);
    const QList<QListWidgetItem*> found = list->findItems(QString::fromUtf8(language.Name), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list->scrollToItem(found[0]);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
    EXPECT_EQ(fMain->Menu()->item(pgImages)->text(), QString::fromUtf8(language.Images));
    EXPECT_EQ(process->text(), QString::fromUtf8(language.Process));
    EXPECT_EQ(next->text(), QString::fromUtf8(language.Next));
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8(language.General));
    EXPECT_EQ(recent->text(), QString::fromUtf8(language.Recent));
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(language.Title));
  }
  dialog.hide();
}

}  // namespace
