// The language files that ship beside the program, in the windows: the Language page lists
// each by its own name, and a click on one changes the texts of every open window at once,
// from one language to the next and back to English.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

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
    apptest::ClickListItem(*list, name);
  }
  // A new settings dialog on that page, shown (the one before goes).
  dialogs::TfrmSettings& ShowSettings(int page) {
    fDialog.reset();
    if (!fHost) fHost = MakeSettingsHost(*fMain);
    fDialog = std::make_unique<dialogs::TfrmSettings>(*fHost, fMain.get());
    fDialog->Prepare(page);
    fDialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(fDialog.get()));
    return *fDialog;
  }
  // Clicks the dialog's tab of that page, as a person does.
  static void ClickTab(dialogs::TfrmSettings& dialog, int page) {
    auto* tabs = dialog.findChild<QTabWidget*>("pcSettings");
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(page).center());
    ASSERT_EQ(tabs->currentIndex(), page);
  }
  void TearDown() override {
    fDialog.reset();
    fHost.reset();
    TMainWindowTest::TearDown();
  }
  static void Choose(QComboBox* box, const QString& caption) { apptest::ChooseItem(box, caption); }

  std::unique_ptr<dialogs::ISettingsHost> fHost;
  std::unique_ptr<dialogs::TfrmSettings> fDialog;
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
    ASSERT_NO_FATAL_FAILURE(apptest::ClickListItem(*list, language.Name));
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
    EXPECT_EQ(panel->StatusBar()->text().toStdString(), step.HelpFooter);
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

// In German the profile import's three results read German, and a question's standard buttons
// (Qt's own texts) read "Ja" and "Nein".
TEST_F(ShippedLanguages, InGermanTheImportResultsAndTheStandardButtonsReadGerman) {
  dialogs::TfrmSettings& dialog = ShowSettings(dialogs::TfrmSettings::tsLanguage);
  ClickLanguage(dialog, "Deutsch");
  ClickTab(dialog, dialogs::TfrmSettings::tsAdvanced);
  auto* import = dialog.findChild<QPushButton*>("btImport");
  auto* replace = dialog.findChild<QAbstractButton*>("ckDeleteExistingProfiles");
  ASSERT_TRUE(import && replace);

  const std::string fresh = fXdg.Dir().File("fresh.ini"), none = fXdg.Dir().File("none.ini");
  std::ofstream(fresh, std::ios::binary) << "[Poster]\r\nWidth=1\r\n\r\n[Stamp]\r\nWidth=2\r\n";
  std::ofstream(none, std::ios::binary) << "";
  std::string chosen;
  dialog.PickImportFile = [&] { return chosen; };
  struct TCase {
    std::string File;
    bool Replace;
    const char* Result;
  };
  const TCase cases[] = {
      {fresh, false, "2 Profile wurden importiert."},
      {none, false, "Es wurden keine Profile importiert."},
      {fXdg.Dir().File("missing.ini"), true, "Import fehlgeschlagen."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Result);
    chosen = c.File;
    if (replace->isChecked() != c.Replace) QTest::mouseClick(replace, Qt::LeftButton, {}, replace->rect().center());
    fPrompts.clear();
    QTest::mouseClick(import, Qt::LeftButton, {}, import->rect().center());
    ASSERT_FALSE(fPrompts.empty());
    EXPECT_EQ(fPrompts.back().Content.toStdString(), c.Result);
  }

  // "Reset to defaults" asks with Qt's standard buttons: German, and "Nein" keeps the settings.
  QStringList buttons;
  auto* reset = dialog.findChild<QPushButton*>("btResetSettings");
  ASSERT_NE(reset, nullptr);
  WithRealDialog([&] { QTest::mouseClick(reset, Qt::LeftButton, {}, reset->rect().center()); },
                 [&] {
                   auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                   ASSERT_NE(box, nullptr);
                   for (QAbstractButton* button : box->buttons()) buttons << button->text().remove('&');
                   QAbstractButton* no = box->button(QMessageBox::No);
                   ASSERT_NE(no, nullptr);
                   QTest::mouseClick(no, Qt::LeftButton, {}, no->rect().center());
                 });
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{"Ja", "Nein"}));
  dialog.hide();
}

// The help panel in German: the mask tags' table is German throughout, and the status line
// under it stays whole however narrow the panel (it wraps instead of being cut).
TEST_F(ShippedLanguages, TheGermanHelpPanelShowsTheMaskTableInGermanAndItsWholeStatusLine) {
  fMain->Settings().TutorialPrompt = false;
  fMain->ShowPage(pgOptions);
  fMain->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(fMain.get()));
  ClickLanguage(ShowSettings(dialogs::TfrmSettings::tsLanguage), "Deutsch");
  fDialog->hide();
  QComboBox* mask = fMain->OptionsPage()->MaskBox();
  fMain->ShowControlHelp(mask, false);
  dialogs::TfrmHelp* panel = fMain->MainHelp().Panel();
  ASSERT_TRUE(panel && panel->isVisible());
  const QString page = panel->Viewer()->toPlainText();
  for (const char* german : {"Ursprünglicher Dateiname", "Gewähltes Profil", "Aktueller Tag (01-31)", "EXIF-Datum",
                             "Ab x zählen, wobei x eine Zahl ist"})
    EXPECT_TRUE(page.contains(QString::fromUtf8(german))) << german;
  for (const char* english : {"Original filename", "Selected profile", "Current day", "EXIF date", "Start counting"})
    EXPECT_FALSE(page.contains(english)) << english;
  QLabel* status = panel->StatusBar();
  for (const int width : {292, 440, 250}) {
    SCOPED_TRACE(width);
    panel->resize(width, panel->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->width() == width; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(status->text().toStdString(), "Mauszeiger auf eine Option setzen und F1 drücken, um die Hilfe anzuzeigen");
    // The text on one line, or wrapped into lines that all have room: nothing is cut.
    const QRect room = status->contentsRect();
    const QFontMetrics metrics(status->font());
    if (metrics.horizontalAdvance(status->text()) > room.width()) {
      EXPECT_TRUE(status->wordWrap());
      EXPECT_LE(metrics.boundingRect(QRect(0, 0, room.width(), 1000), Qt::TextWordWrap, status->text()).height(),
                room.height());
    }
    EXPECT_LE(status->mapTo(panel, QPoint(room.right(), 0)).x(), panel->width());
  }
  panel->hide();
}

// In every shipped language, at the window's least size and at its default size, with each
// stock profile: the file page's buttons keep their whole captions (Sort and View with their
// pictures), and every tab of the options page fits the page's width (no sideways scrolling)
// with whole button captions. The least size stays a small window: 600 x 450 in English.
TEST_F(ShippedLanguages, EveryLanguageFitsTheFileAndOptionsPagesAtTheLeastAndTheDefaultSize) {
  fMain->Settings().TutorialPrompt = false;
  const QSize defaultSize = fMain->size();
  ASSERT_EQ(defaultSize, QSize(760, 540));
  std::filesystem::copy_file(std::string(TW_LANG_DIR) + "/../profiles.ini", ProfilesPath(),
                             std::filesystem::copy_options::overwrite_existing);
  fMain->ReloadProfiles();
  fMain->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fMain.get()));
  auto* scroll = fMain->findChild<QScrollArea*>("pgOptions");
  auto* images = fMain->findChild<QWidget*>("pgImages");
  ASSERT_TRUE(scroll && images);
  QTabWidget* tabs = fMain->OptionsPage()->Tabs();
  for (const char* file : apptest::kShippedLanguageFiles) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(fLocaliser->locale_files.Select(std::string_view(file)));
    for (const bool least : {true, false}) {
      SCOPED_TRACE(least ? "least size" : "default size");
      fMain->ShowPage(pgImages);
      QCoreApplication::processEvents();
      const QSize size = least ? fMain->minimumSize() : defaultSize;
      // English keeps the designed 600 x 450; a language with longer texts may need more.
      if (file == apptest::kShippedLanguageFiles[0]) {
        EXPECT_EQ(fMain->minimumSize(), QSize(600, 450));
      }
      EXPECT_LE(fMain->minimumWidth(), defaultSize.width());
      EXPECT_EQ(fMain->minimumHeight(), 450);
      fMain->resize(size);
      ASSERT_TRUE(QTest::qWaitFor([&] { return fMain->size() == size; }));
      EXPECT_EQ(apptest::CutButtons(*images), "");
      for (const char* name : {"btSort", "btView"}) {
        auto* button = images->findChild<QToolButton*>(name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon) << name;
      }
      fMain->ShowPage(pgOptions);
      // A tab that needs more room widens the window as far as it needs, no further (the room
      // for the options' vertical scroll bar is part of what they need): English needs none.
      int widest = size.width();
      std::vector<std::string> profiles;
      for (const std::string& profile : fMain->GetProfileList(profiles)) {
        if (profile.front() == '<') continue;  // the special profiles share the first one's controls
        SCOPED_TRACE(profile);
        ASSERT_TRUE(fMain->SelectProfile(profile));
        for (int i = 0; i < tabs->count(); ++i) {
          if (!tabs->isTabVisible(i)) continue;
          SCOPED_TRACE(tabs->tabText(i).toStdString());
          tabs->setCurrentIndex(i);
          QCoreApplication::processEvents();
          widest = std::max(widest, fMain->minimumWidth());
          EXPECT_EQ(fMain->size(), QSize(widest, size.height()));
          if (file == apptest::kShippedLanguageFiles[0]) {
            EXPECT_EQ(fMain->minimumWidth(), 600);
          }
          EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0)
              << scroll->widget()->minimumSizeHint().width() << " wide in " << scroll->viewport()->width();
          EXPECT_EQ(apptest::CutButtons(*scroll->widget()), "");
        }
        tabs->setCurrentIndex(0);
      }
    }
  }
  fMain->hide();
}

// The settings dialog is as large as its texts: switched to German or Japanese and back to
// English, or opened in one of them and switched to English, it has the size of one opened in
// English, on every page (pages not yet shown included).
TEST_F(ShippedLanguages, TheSettingsDialogTakesTheEnglishSizeBackFromGermanAndJapanese) {
  const auto settled = [](dialogs::TfrmSettings& dialog) {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return std::to_string(dialog.width()) + " x " + std::to_string(dialog.height());
  };
  std::vector<std::string> english;
  for (int page = 0; page < 4; ++page) english.push_back(settled(ShowSettings(page)));
  for (const char* language : {"Deutsch", "日本語"}) {
    SCOPED_TRACE(language);
    dialogs::TfrmSettings& switched = ShowSettings(dialogs::TfrmSettings::tsLanguage);
    ClickLanguage(switched, language);
    EXPECT_NE(settled(switched), english[dialogs::TfrmSettings::tsLanguage]);
    ClickLanguage(switched, "English");
    EXPECT_EQ(settled(switched), english[dialogs::TfrmSettings::tsLanguage]);
    ClickLanguage(switched, language);
    for (int page = 0; page < 4; ++page) {
      SCOPED_TRACE(page);
      dialogs::TfrmSettings& dialog = ShowSettings(dialogs::TfrmSettings::tsLanguage);
      ClickLanguage(dialog, "English");
      ClickTab(dialog, page);
      EXPECT_EQ(settled(dialog), english[size_t(page)]);
      ClickLanguage(dialog, language);
    }
    ClickLanguage(ShowSettings(dialogs::TfrmSettings::tsLanguage), "English");
  }
  fDialog->hide();
}

// Every text a window shows: its title, captions, hints, group titles, tabs and the items of its
// lists, each with the object's name.
QStringList ShownTexts(QWidget& window) {
  QStringList texts{"title: " + window.windowTitle()};
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    const QString name = widget->objectName() + ": ";
    if (!widget->toolTip().isEmpty()) texts << name + "hint " + widget->toolTip();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << name + button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << name + label->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) texts << name + group->title();
    if (auto* tabs = qobject_cast<QTabWidget*>(widget))
      for (int i = 0; i < tabs->count(); ++i) texts << name + tabs->tabText(i);
    if (auto* box = qobject_cast<QComboBox*>(widget); box && !box->isEditable())
      for (int i = 0; i < box->count(); ++i) texts << name + box->itemText(i);
    if (auto* list = qobject_cast<QListWidget*>(widget))
      for (int i = 0; i < list->count(); ++i)
        texts << name + list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? " [x]" : "");
  }
  return texts;
}

// A settings dialog opened in Japanese and switched to English in place shows every text as a
// dialog opened in English does, texts that read alike in Japanese ("Setting" and "Settings",
// "Process" and "Processing", "Automatic" and "Auto") included; the quick-access list names the
// profiles in English and keeps the tick given in the dialog.
TEST_F(ShippedLanguages, ADialogOpenedInJapaneseAndSwitchedToEnglishReadsAsOneOpenedInEnglish) {
  fMain->Settings().ShellExtSubmenu = true;  // the quick-access list can be ticked
  const QStringList english = ShownTexts(ShowSettings(dialogs::TfrmSettings::tsLanguage));
  ClickLanguage(*fDialog, "日本語");
  dialogs::TfrmSettings& dialog = ShowSettings(dialogs::TfrmSettings::tsAdvanced);
  ASSERT_EQ(dialog.windowTitle(), QString::fromUtf8("設定"));
  // The special profile ticked in the dialog, with the keyboard.
  auto* quick = dialog.findChild<QListWidget*>("clbQuickProfiles");
  ASSERT_NE(quick, nullptr);
  QListWidgetItem* special = nullptr;
  for (int i = 0; i < quick->count() && !special; ++i)
    if (quick->item(i)->text().startsWith('<')) special = quick->item(i);
  ASSERT_NE(special, nullptr);
  const bool wasTicked = special->checkState() == Qt::Checked;
  quick->scrollToItem(special);
  QTest::mouseClick(quick->viewport(), Qt::LeftButton, {}, quick->visualItemRect(special).center());
  QTest::keyClick(quick, Qt::Key_Space);
  ASSERT_NE(special->checkState() == Qt::Checked, wasTicked);
  const int specialRow = quick->row(special);
  // Back to English in this dialog.
  ClickTab(dialog, dialogs::TfrmSettings::tsLanguage);
  ClickLanguage(dialog, "English");
  const QStringList now = ShownTexts(dialog);
  // The one tick changed by hand aside, the dialog reads as the one opened in English.
  QListWidgetItem* back = quick->item(specialRow);
  EXPECT_TRUE(back->text().startsWith('<')) << back->text().toStdString();
  EXPECT_NE(back->checkState() == Qt::Checked, wasTicked) << back->text().toStdString();
  QStringList expected = english;
  const QString before = "clbQuickProfiles: " + back->text() + (wasTicked ? " [x]" : "");
  const QString after = "clbQuickProfiles: " + back->text() + (wasTicked ? "" : " [x]");
  ASSERT_TRUE(expected.contains(before)) << before.toStdString();
  expected[expected.indexOf(before)] = after;
  for (const QString& text : expected)
    EXPECT_TRUE(now.contains(text)) << "missing: " << text.toStdString();
  for (const QString& text : now)
    EXPECT_TRUE(expected.contains(text)) << "unexpected: " << text.toStdString();
  dialog.hide();
}

}  // namespace
