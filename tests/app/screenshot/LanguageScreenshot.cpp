// The main window, its options page, the settings dialog and the collage window in German and in
// Japanese, from the language files beside the built program, on the virtual display (run by the settings
// screenshots' program).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/MainFormHelp.h"
#include "app/options/OptionsPage.h"
#include "app/options/TagDevice.h"
#include "collage/qt/CollageMain.h"
#include "dialogs/AddBorder.h"
#include "dialogs/Help.h"
#include "dialogs/Settings.h"
#include "dialogs/Watermark.h"
#include "foundation/qt/FormUtils.h"
#include "raster/edit/PxEdit.h"
#include "tests/app/MainWindowTest.h"
#include "tests/app/screenshot/ScreenshotCheck.h"

namespace {

struct TShot {
  const char* File;
  const char* Name;    // of the screenshots
  const char* Images;  // the main window's page header
  const char* Resize;  // the options page's first tab
  const char* Recent;  // a check box of the settings dialog
};

// Whether the box's field is wide enough for the item it shows.
bool ShowsWholeItem(const QComboBox& box) {
  QStyleOptionComboBox option;
  option.initFrom(&box);
  option.currentText = box.currentText();
  option.currentIcon = box.itemIcon(box.currentIndex());
  option.iconSize = box.iconSize();
  const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
  const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
  return box.fontMetrics().horizontalAdvance(box.currentText()) + icon <= field.width();
}

// The dialogs that hold drop-down lists, each prepared as the program opens it: the settings
// dialog on a page, the border dialog and the watermark editor.
struct TListDialogs {
  TListDialogs(app::TfrmMain& main, int page)
      : host(app::MakeSettingsHost(main)), settings(*host, &main), border(&main), editor(&main) {
    settings.Prepare(page);
    border.Prepare(foundation::TBorderInfo{});
    editor.Prepare(foundation::TWatermarkInfo{});
  }
  std::unique_ptr<dialogs::ISettingsHost> host;
  dialogs::TfrmSettings settings;
  dialogs::TfrmAddBorder border;
  dialogs::TfrmWatermark editor;
};

class LanguageScreenshot : public apptest::TMainWindowTest<::testing::TestWithParam<TShot>> {
 protected:
  void SetUp() override {
    WriteProfiles("[Web]\r\nWidth=1920\r\nHeight=1080\r\nFormat=FM_Jpeg\r\nQuality=85\r\n");
    LoadLanguages(TW_LANG_DIR);
    MakeMainWindow().resize(900, 760);
    ASSERT_NO_FATAL_FAILURE(ShowWithProfile("Web"));
    ASSERT_TRUE(fLocaliser->locale_files.Select(std::string_view(GetParam().File)));
  }
  std::string Shot(const char* what) const { return std::string(what) + "_" + GetParam().Name; }
};

TEST_P(LanguageScreenshot, MainWindowOptionsPageAndSettingsDialog) {
  QLabel* title = fMain->findChild<QLabel*>("lbImages");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QString::fromUtf8(GetParam().Images));
  screenshot::CheckWindowOnScreen(*fMain, *title, Shot("language_main"));

  fMain->ShowPage(app::pgOptions);
  QTabWidget* tabs = fMain->OptionsPage()->Tabs();
  tabs->setCurrentIndex(0);
  EXPECT_EQ(tabs->tabText(0), QString::fromUtf8(GetParam().Resize));
  fMain->findChild<QScrollArea*>("pgOptions")->ensureWidgetVisible(tabs);
  QWidget* first = tabs->currentWidget()->findChildren<QLabel*>().value(0);
  ASSERT_NE(first, nullptr);
  screenshot::CheckWindowOnScreen(*fMain, *first, Shot("language_options"));

  // The format tab: the resampling and optimiser lists show their whole items.
  QComboBox* level = fMain->findChild<QComboBox*>("cbOptiPngLevel");
  QComboBox* scaler = fMain->findChild<QComboBox*>("cbScaler");
  ASSERT_TRUE(level && scaler);
  level->setCurrentIndex(2);
  scaler->setCurrentIndex(2);
  for (int tab = 0; tab < tabs->count(); ++tab)
    if (tabs->widget(tab)->isAncestorOf(level)) tabs->setCurrentIndex(tab);
  fMain->findChild<QScrollArea*>("pgOptions")->ensureWidgetVisible(level);
  screenshot::CheckWindowOnScreen(*fMain, *level, Shot("language_format"));
  EXPECT_TRUE(ShowsWholeItem(*level)) << level->currentText().toStdString();
  EXPECT_FALSE(scaler->currentText().contains("  ")) << scaler->currentText().toStdString();
  tabs->setCurrentIndex(0);
  EXPECT_TRUE(ShowsWholeItem(*scaler)) << scaler->currentText().toStdString();

  const auto host = app::MakeSettingsHost(*fMain);
  dialogs::TfrmSettings dialog(*host, fMain.get());
  dialog.Prepare(dialogs::TfrmSettings::tsGeneral);
  auto* recent = dialog.findChild<QAbstractButton*>("ckRecentProfiles");
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->text(), QString::fromUtf8(GetParam().Recent));
  screenshot::CheckWindowOnScreen(dialog, *recent, Shot("language_settings"));
  dialog.Prepare(dialogs::TfrmSettings::tsLanguage);
  QWidget* list = dialog.findChild<QWidget*>("LocaleListBox1");
  ASSERT_NE(list, nullptr);
  screenshot::CheckWindowOnScreen(dialog, *list, Shot("language_list"));
  dialog.hide();

  // The help panel on the mask's tags, narrowed: the table in the language and the whole
  // status line, wrapped.
  fMain->ShowControlHelp(fMain->OptionsPage()->MaskBox(), false);
  dialogs::TfrmHelp* panel = fMain->MainHelp().Panel();
  ASSERT_NE(panel, nullptr);
  panel->resize(292, panel->height());
  QLabel* status = panel->StatusBar();
  screenshot::CheckWindowOnScreen(*panel, *status, Shot("language_help_narrow"));
  EXPECT_GE(status->height(), status->heightForWidth(status->width()));
  panel->hide();
}

// The collage window as the main window opens it, in the language: a portrait and two landscape
// photos offer six templates, "2 Columns alt." on two lines; every name whole under its picture,
// the thumbnails' file names at one height whatever the picture's shape, a camera's name (no
// spaces) wrapped within it.
TEST_P(LanguageScreenshot, TheCollageWindowsTemplatesAndThumbnails) {
  collage::TfrmCollageMain window(fMain.get());
  foundation::RelocaliseForm(&window);
  const struct {
    int Width, Height;
    uint32_t Colour;
    const char* Name;
  } photos[] = {{300, 400, 0x3060C0u, "IMG_20240612_153012.jpg"},
                {400, 300, 0x40A040u, "holiday.jpg"},
                {640, 360, 0xC08020u, "湖の夏休み 2024.jpg"}};
  for (const auto& photo : photos) {
    auto picture = std::make_unique<raster::TPxBitmap>(photo.Width, photo.Height, raster::px24RGB);
    raster::Fill(*picture, photo.Colour);
    window.AddImage(std::move(picture), QString::fromUtf8(photo.Name));
  }
  window.UpdateImageList();
  window.resize(900, 600);
  ASSERT_EQ(window.pxTemplates->count(), 6);
  screenshot::CheckWindowOnScreen(window, *window.btAdd, Shot("language_collage"));
  window.hide();
}

// The watermark editor's tag menu with its EXIF sub-menu, the border dialog and the device
// tagger in the language: every entry, caption and label whole, none over another.
TEST_P(LanguageScreenshot, TheTagMenuTheBorderDialogAndTheDeviceTagger) {
  dialogs::TfrmWatermark editor(fMain.get());
  editor.Prepare(foundation::TWatermarkInfo{});
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  QMenu* tags = editor.TagButton()->menu();
  ASSERT_NE(tags, nullptr);
  tags->popup(editor.TagButton()->mapToGlobal(QPoint(0, editor.TagButton()->height())));
  screenshot::CheckWindowOnScreen(*tags, *tags, Shot("language_tag_menu"));
  QMenu* exif = nullptr;
  for (QAction* action : tags->actions())
    if (action->menu() && action->text() == QString::fromStdString(foundation::TranslateText("EXIF Tags")))
      exif = action->menu();
  ASSERT_NE(exif, nullptr);
  tags->hide();
  exif->popup(editor.TagButton()->mapToGlobal(QPoint(0, editor.TagButton()->height())));
  screenshot::CheckWindowOnScreen(*exif, *exif, Shot("language_tag_menu_exif"));
  exif->hide();
  editor.hide();

  dialogs::TfrmAddBorder border(fMain.get());
  border.Prepare(foundation::TBorderInfo{});
  QLabel* top = nullptr;
  for (QLabel* label : border.findChildren<QLabel*>())
    if (label->text() == QString::fromStdString(foundation::TranslateText("Top:"))) top = label;
  ASSERT_NE(top, nullptr);
  screenshot::CheckWindowOnScreen(border, *top, Shot("language_border"));
  EXPECT_EQ(apptest::CutButtons(border), "");
  border.hide();

  app::TfrmTagDevice device(nullptr);
  screenshot::CheckWindowOnScreen(device, *device.OkButton(), Shot("language_tag_device"));
  EXPECT_EQ(apptest::CutButtons(device), "");
  device.hide();
}

// The colour lists of the settings dialog, the border dialog and the watermark editor opened in
// the language: every colour's name whole beside its swatch.
TEST_P(LanguageScreenshot, TheOpenedColourListsShowEveryNameWhole) {
  TListDialogs windows(*fMain, dialogs::TfrmSettings::tsProcessing);
  auto& [host, settings, border, editor] = windows;
  const std::pair<QWidget*, const char*> lists[] = {
      {&settings, "clbReplacementColor"}, {&border, "clColor"}, {&editor, "clBackground"}};
  for (const auto& [window, name] : lists) {
    SCOPED_TRACE(name);
    window->show();
    // Opened before its window is active, a list closes as the window takes the focus.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* box = window->findChild<QComboBox*>(name);
    ASSERT_NE(box, nullptr);
    // The list's page brought to the front (the watermark's background is on its text page).
    apptest::BringPagesToFront(*box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }));
    box->setEnabled(true);
    box->setCurrentIndex(1);
    box->showPopup();
    QWidget* popup = box->view()->parentWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    screenshot::CheckWindowOnScreen(*popup, *box->view()->viewport(), Shot((std::string("language_colours_") + name).c_str()));
    box->hidePopup();
    EXPECT_EQ(apptest::CutPopupItems(*box), "");
    window->hide();
  }
}

// Every drop-down list of the main window's options, the settings dialog, the border dialog and
// the watermark editor, each on its page and opened on the display in the language: every item
// whole (a list that shows a name cut is named with the item).
TEST_P(LanguageScreenshot, EveryOpenedListShowsItsItemsWhole) {
  TListDialogs windows(*fMain, dialogs::TfrmSettings::tsGeneral);
  auto& [host, settings, border, editor] = windows;
  fMain->ShowPage(app::pgOptions);
  std::string cut;
  int opened = 0;
  for (QWidget* window : {static_cast<QWidget*>(fMain.get()), static_cast<QWidget*>(&settings),
                          static_cast<QWidget*>(&border), static_cast<QWidget*>(&editor)}) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << window->objectName().toStdString();
    for (QComboBox* box : window->findChildren<QComboBox*>()) {
      if (box->isEditable() || box->count() == 0) continue;
      apptest::BringPagesToFront(*box);
      if (!QTest::qWaitFor([&] { return box->isVisible(); }, 500)) continue;  // a list the window does not show
      cut += apptest::CutPopupItems(*box);
      ++opened;
    }
    if (window != fMain.get()) window->hide();
  }
  EXPECT_GT(opened, 10);
  EXPECT_EQ(cut, "");
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, LanguageScreenshot,
    ::testing::Values(TShot{"VPX_German.ini", "german", "Bilder", "Größe", "Zuletzt verwendete Profile anzeigen"},
                      TShot{"VPX_Japanese.ini", "japanese", "画像", "サイズ変更", "最近使ったプロファイルを表示"}),
    [](const ::testing::TestParamInfo<TShot>& info) { return std::string(info.param.Name); });

// The settings dialog on the display, opened in English and switched to German or Japanese and
// back, or opened in one of them and switched to English: its size is the English one, kept as
// a screenshot each time.
class LanguageSwitchScreenshot : public apptest::TMainWindowTest<> {
 protected:
  // The dialog as the menu opens it, its language list and the size it has once settled.
  void WithSettings(const std::function<void(dialogs::TfrmSettings&, QListWidget&)>& inside) {
    bool opened = false;
    WithRealDialog([&] { fMain->ShowSettings(dialogs::TfrmSettings::tsLanguage); },
                   [&] {
                     auto* dialog = dynamic_cast<dialogs::TfrmSettings*>(QApplication::activeModalWidget());
                     ASSERT_NE(dialog, nullptr);
                     opened = true;
                     auto* list = dialog->findChild<QListWidget*>("LocaleListBox1");
                     ASSERT_NE(list, nullptr);
                     QTest::qWait(300);
                     inside(*dialog, *list);
                     dialog->reject();
                   });
    EXPECT_TRUE(opened);
  }
};

TEST_F(LanguageSwitchScreenshot, TheSettingsDialogTakesBackItsEnglishSize) {
  std::ifstream stock(std::string(TW_LANG_DIR) + "/../profiles.ini", std::ios::binary);
  WriteProfiles(std::string(std::istreambuf_iterator<char>(stock), {}));
  LoadLanguages(TW_LANG_DIR);
  MakeMainWindow();
  fMain->FontsCoverLanguage = [](const std::string&) { return true; };
  ASSERT_NO_FATAL_FAILURE(ShowWithProfile("Web (1920 px)"));
  QSize english;
  const auto backToEnglish = [&](dialogs::TfrmSettings& dialog, QListWidget& list, const std::string& shot) {
    ASSERT_NO_FATAL_FAILURE(apptest::ClickListItem(list, "English"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.size() == english; }, 2000))
        << dialog.width() << " x " << dialog.height() << " for " << english.width() << " x " << english.height();
    screenshot::CheckWindowOnScreen(dialog, list, shot);
  };
  const struct {
    const char* Language;
    const char* Name;
  } languages[] = {{"Deutsch", "german"}, {"日本語", "japanese"}};
  WithSettings([&](dialogs::TfrmSettings& dialog, QListWidget& list) {
    english = dialog.size();
    for (const auto& each : languages) {
      SCOPED_TRACE(each.Name);
      ASSERT_NO_FATAL_FAILURE(apptest::ClickListItem(list, each.Language));
      QTest::qWait(300);
      EXPECT_NE(dialog.size(), english);
      backToEnglish(dialog, list, std::string("settings_english_after_") + each.Name);
    }
  });
  for (const auto& each : languages) {
    SCOPED_TRACE(each.Name);
    WithSettings([&](dialogs::TfrmSettings&, QListWidget& list) { apptest::ClickListItem(list, each.Language); });
    WithSettings([&](dialogs::TfrmSettings& dialog, QListWidget& list) {
      EXPECT_NE(dialog.size(), english);  // opened in the other language, at its size
      backToEnglish(dialog, list, std::string("settings_english_opened_in_") + each.Name);
    });
  }
  fMain->hide();
}

// Each language on the display: at the main window's default size and at its least size every
// tab of the options page fits the page's width with whole button captions, and at the least
// size the file page's buttons keep theirs (screenshots of the first tab and the file page).
class LanguageFit : public apptest::TMainWindowTest<::testing::TestWithParam<const char*>> {
 protected:
  void SetUp() override {
    WriteProfiles("[Web]\r\nWidth=1920\r\nHeight=1080\r\nFormat=FM_Jpeg\r\nQuality=85\r\n");
    LoadLanguages(TW_LANG_DIR);
    MakeMainWindow();
    ASSERT_NO_FATAL_FAILURE(ShowWithProfile("Web"));
    ASSERT_TRUE(fLocaliser->locale_files.Select(std::string_view(GetParam())));
  }
  std::string Shot(const char* what) const {
    std::string name = GetParam();
    return what + ("_" + name.substr(4, name.size() - 8));
  }
};

// Every tab of the options page without sideways scrolling and with whole button captions; the
// first tab kept as a screenshot.
void CheckOptionsFit(app::TfrmMain& main, const std::string& shot) {
  main.ShowPage(app::pgOptions);
  auto* scroll = main.findChild<QScrollArea*>("pgOptions");
  ASSERT_NE(scroll, nullptr);
  QTabWidget* tabs = main.OptionsPage()->Tabs();
  for (int i = tabs->count() - 1; i >= 0; --i) {
    if (!tabs->isTabVisible(i)) continue;
    SCOPED_TRACE(tabs->tabText(i).toStdString());
    tabs->setCurrentIndex(i);
    QTest::qWait(100);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0)
        << scroll->widget()->minimumSizeHint().width() << " wide in " << scroll->viewport()->width();
    EXPECT_EQ(apptest::CutButtons(*scroll->widget()), "");
  }
  screenshot::CheckWindowOnScreen(main, *main.findChild<QWidget*>("btBrowse"), shot);
}

TEST_P(LanguageFit, TheOptionsAtTheDefaultSizeAndBothPagesAtTheLeast) {
  EXPECT_EQ(fMain->size(), QSize(760, 540));
  ASSERT_NO_FATAL_FAILURE(CheckOptionsFit(*fMain, Shot("fit_options")));

  fMain->ShowPage(app::pgImages);
  fMain->resize(fMain->minimumSize());
  ASSERT_TRUE(QTest::qWaitFor([&] { return fMain->size() == fMain->minimumSize(); }));
  auto* images = fMain->findChild<QWidget*>("pgImages");
  ASSERT_NE(images, nullptr);
  QTest::qWait(100);
  EXPECT_EQ(apptest::CutButtons(*images), "");
  screenshot::CheckWindowOnScreen(*fMain, *fMain->findChild<QWidget*>("btSort"), Shot("fit_files_least"));
  const QSize least = fMain->size();
  ASSERT_NO_FATAL_FAILURE(CheckOptionsFit(*fMain, Shot("fit_options_least")));
  // English options need no more room than the file page: the window keeps its least size.
  if (GetParam() == apptest::kShippedLanguageFiles[0]) {
    EXPECT_EQ(fMain->size(), least);
  }
  fMain->hide();
}

INSTANTIATE_TEST_SUITE_P(Shipped, LanguageFit, ::testing::ValuesIn(apptest::kShippedLanguageFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(4, name.size() - 8);
                         });

}  // namespace
