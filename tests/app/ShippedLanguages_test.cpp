// The language files that ship beside the program, in the windows: the Language page lists
// each by its own name, and a click on one changes the texts of every open window at once,
// from one language to the next and back to English.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTabWidget>
#include <QTest>

#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/MainFormHelp.h"
#include "app/options/OptionsPage.h"
#include "app/mainwindow/ProfileComboBox.h"
#include "dialogs/Help.h"
#include "dialogs/Settings.h"
#include "foundation/qt/LocaleListBox.h"
#include "tests/app/AppTestSupport.h"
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
  // Clicks the language of that name in the settings dialog's list, as a person does.
  static void ClickLanguage(dialogs::TfrmSettings& dialog, const char* name) {
    auto* list = dialog.findChild<foundation::TLocaleListBox*>("LocaleListBox1");
    ASSERT_NE(list, nullptr);
    const QList<QListWidgetItem*> found = list->findItems(QString::fromUtf8(name), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name;
    list->scrollToItem(found[0]);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
  }
  static void Choose(QComboBox* box, const QString& caption) { apptest::ChooseItem(box, caption); }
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
  auto* recreate = dialog.findChild<QAbstractButton*>("ckRecreateFolderStruct");
  auto* process = fMain->findChild<QAbstractButton*>("btOk");
  auto* next = fMain->findChild<QAbstractButton*>("btPageNext");
  ASSERT_TRUE(tabs && recent && recreate && process && next);
  struct TLanguage {
    const char* Name;
    const char* Images;  // the main window's left menu
    const char* Process;
    const char* Next;
    const char* General;  // the settings dialog's first tab
    const char* Recent;
    const char* Recreate;  // a caption that other messages quote too
    const char* Title;
  };
  const TLanguage languages[] = {
      {"Deutsch", "Bilder", "Verarbeiten", "Weiter >", "Allgemein", "Zuletzt verwendete Profile anzeigen",
       "Ordnerstruktur im Ziel nachbilden", "Einstellungen"},
      {"日本語", "画像", "処理", "次へ >", "全般", "最近使ったプロファイルを表示", "出力先にフォルダー構成を再現", "設定"},
      {"Polski", "Obrazy", "Przetwórz", "Dalej >", "Ogólne", "Pokazuj ostatnio używane profile",
       "Odtwórz strukturę folderów w celu", "Ustawienia"},
      {"English", "Images", "Process", "Next >", "General", "Display recently used profiles",
       "Recreate folder structure on destination", "Settings"},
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
    EXPECT_EQ(recreate->text().toStdString(), language.Recreate);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(language.Title));
  }
  dialog.hide();
}

// The default copy mask that comes by itself follows every language and comes back in English; a
// special profile made in code shows it in the language chosen; the help panel's texts follow.
TEST_F(ShippedLanguages, TheAutomaticMaskAndTheHelpPanelFollowEveryLanguage) {
  fMain->Settings().TutorialPrompt = false;
  fMain->ShowPage(pgOptions);
  fMain->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(fMain.get()));
  auto* action = fMain->findChild<QComboBox*>("cbAction");
  QComboBox* mask = fMain->OptionsPage()->MaskBox();
  ASSERT_TRUE(action && mask);
  // "%F" beside the originals as they are, for copies: the default copy mask comes by itself.
  ASSERT_TRUE(fMain->SelectProfile("Web"));
  mask->lineEdit()->selectAll();
  QTest::keyClicks(mask->lineEdit(), "%F");
  Choose(action, "Move");
  Choose(action, "Create Copies");
  ASSERT_EQ(mask->currentText(), "%F (Copy)");
  ASSERT_TRUE(fMain->OptionsPage()->MaskAutomatic());
  // The help panel opened on request over the mask field.
  mask->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mask->lineEdit()->hasFocus(); }));
  dialogs::TfrmHelp* panel = nullptr;
  const auto panelShown = [&] {
    panel = fMain->MainHelp().Panel();
    return panel && panel->isVisible() && !panel->OpenedAutomatically();
  };
  for (int presses = 0; presses < 3 && !panelShown(); ++presses) QTest::keyRelease(mask->lineEdit(), Qt::Key_F1);
  ASSERT_TRUE(panelShown());
  const bool saveEnabled = fMain->SaveProfileButton()->isEnabled();

  const auto host = MakeSettingsHost(*fMain);
  dialogs::TfrmSettings dialog(*host, fMain.get());
  dialog.Prepare(dialogs::TfrmSettings::tsLanguage);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  struct TStep {
    const char* Language;
    const char* Mask;
    const char* HelpFooter;  // the panel's status line
    const char* AutoLine;    // the page's last line
  };
  const TStep steps[] = {
      {"Deutsch", "%F (Kopie)", "Mauszeiger auf eine Option setzen und F1 drücken, um die Hilfe anzuzeigen",
       "Hilfe zu bestimmten Optionen automatisch anzeigen"},
      {"Español", "%F (Copia)", nullptr, nullptr},
      {"English", "%F (Copy)", "Place mouse over an option and press F1 to display help",
       "Display help automatically for certain options"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Language);
    ClickLanguage(dialog, step.Language);
    EXPECT_EQ(mask->currentText().toStdString(), step.Mask);
    EXPECT_EQ(fMain->SaveProfileButton()->isEnabled(), saveEnabled);  // a new language changes no option
    if (!step.HelpFooter) continue;
    EXPECT_EQ(panel->StatusBar()->currentMessage().toStdString(), step.HelpFooter);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->Viewer()->toPlainText().contains(QString::fromUtf8(step.AutoLine)))
        << panel->Viewer()->toPlainText().toStdString();
  }
  // A special profile shows the default mask of the language chosen, and follows a change.
  ClickLanguage(dialog, "Deutsch");
  ASSERT_TRUE(fMain->SelectProfile("<Bildschirmauflösung>"));
  EXPECT_EQ(mask->currentText().toStdString(), "%F (Kopie)");
  ClickLanguage(dialog, "English");
  EXPECT_EQ(fMain->ProfileBox()->currentText(), "<Desktop Resolution>");
  EXPECT_EQ(mask->currentText().toStdString(), "%F (Copy)");
  dialog.hide();
  panel->hide();
}

}  // namespace
