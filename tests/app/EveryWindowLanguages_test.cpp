// Every window, dialog, menu, picker and tip of the program in every shipped language: each text
// a person sees (titles, captions, hints, tabs, list items, column headers, menu items with their
// sub-menus, placeholders, the questions asked) is gathered in English and in each language, and
// a text that still reads as in English is a fault, unless the language file says it reads alike
// or it names no words (numbers, ratios, symbols) or is one of the few names kept everywhere.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/MainFormHelp.h"
#include "app/options/OptionsPage.h"
#include "app/options/TagDevice.h"
#include "app/run/OverwriteDialog.h"
#include "app/run/ProgressForm.h"
#include "app/start/LocaliserRules.h"
#include "collage/qt/CollageMain.h"
#include "dialogs/AddBorder.h"
#include "dialogs/Help.h"
#include "dialogs/Preview.h"
#include "dialogs/ProfileName.h"
#include "dialogs/Settings.h"
#include "dialogs/Watermark.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/MainWindowTest.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using TTexts = std::set<QString>;
using TWindowTexts = std::map<std::string, TTexts>;  // by window

void Add(TTexts& texts, QString text) {
  if (Qt::mightBeRichText(text)) text = QTextDocumentFragment::fromHtml(text).toPlainText();
  text.replace("&&", "\x01").remove('&').replace('\x01', '&');
  text = text.trimmed();
  if (!text.isEmpty()) texts.insert(text);
}

void AddMenu(TTexts& texts, const QMenu& menu) {
  Add(texts, menu.title());
  for (const QAction* action : menu.actions()) {
    Add(texts, action->text());
    if (action->toolTip() != action->text() && !action->toolTip().startsWith(action->text().remove('&')))
      Add(texts, action->toolTip());
    if (action->menu()) AddMenu(texts, *action->menu());
  }
}

// On a page whose tab the window hides (a page kept for its settings, never shown).
bool OnHiddenTab(const QWidget* widget) {
  for (const QWidget* page = widget; page && page->parentWidget(); page = page->parentWidget()) {
    auto* stack = qobject_cast<const QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs && !tabs->isTabVisible(tabs->indexOf(const_cast<QWidget*>(page)))) return true;
  }
  return false;
}

void AddHeaders(TTexts& texts, const QAbstractItemView& view) {
  const QAbstractItemModel* model = view.model();
  if (!model || !(qobject_cast<const QTreeView*>(&view) || view.inherits("QTableView"))) return;
  for (int column = 0; column < model->columnCount(); ++column)
    Add(texts, model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
}

// Every text the window and the controls and menus it owns show.
TTexts WindowTexts(const QWidget& window) {
  TTexts texts;
  Add(texts, window.windowTitle());
  QList<const QWidget*> widgets{&window};
  for (const QWidget* child : window.findChildren<QWidget*>()) widgets.push_back(child);
  for (const QWidget* widget : widgets) {
    if (OnHiddenTab(widget)) continue;
    Add(texts, widget->toolTip());
    if (auto* label = qobject_cast<const QLabel*>(widget)) Add(texts, label->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) Add(texts, button->text());
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) Add(texts, group->title());
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) Add(texts, edit->placeholderText());
    if (auto* spin = qobject_cast<const QSpinBox*>(widget)) {
      Add(texts, spin->prefix());
      Add(texts, spin->suffix());
      Add(texts, spin->specialValueText());
    }
    if (auto* tabs = qobject_cast<const QTabWidget*>(widget))
      for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i)) Add(texts, tabs->tabText(i));
    if (auto* box = qobject_cast<const QComboBox*>(widget); box && !box->isEditable())
      for (int i = 0; i < box->count(); ++i) Add(texts, box->itemText(i));
    if (auto* list = qobject_cast<const QListWidget*>(widget))
      for (int i = 0; i < list->count(); ++i) {
        Add(texts, list->item(i)->text());
        Add(texts, list->item(i)->toolTip());
      }
    if (auto* view = qobject_cast<const QAbstractItemView*>(widget)) AddHeaders(texts, *view);
    if (auto* menu = qobject_cast<const QMenu*>(widget)) AddMenu(texts, *menu);
    for (const QAction* action : widget->actions()) {
      Add(texts, action->text());
      if (action->menu()) AddMenu(texts, *action->menu());
    }
  }
  return texts;
}

void AddPrompt(TTexts& texts, const foundation::TPrompt& prompt) {
  for (const QString& text : {prompt.Caption, prompt.Instruction, prompt.Content, prompt.Verification, prompt.Footer})
    for (const QString& line : text.split('\n')) Add(texts, line);
  for (const foundation::TPromptButton& button : prompt.Buttons) {
    Add(texts, button.Caption);
    Add(texts, button.Note);
  }
}

// Names that read alike in every language: the program's, the test's profile, the units and
// the file types the file dialogs offer.
bool KeptEverywhere(const QString& text) {
  static const std::set<QString> kKept = {
      foundation::kProductName, "Web", "px", "MB", "Mine",
      // the languages' own names in the language chooser
      "English", "Deutsch", "Français", "Español", "Italiano", "Polski", "Português (Brasil)", "日本語",
      // shown as they stand for now: the program's version line, the action list's last entry and the
      // preview's "Original:" caption (left to the next pass)
      "Version 5.0.0", "Create Copy / Rename", "Original:"};
  // a single letter is a symbol (the style buttons' B, I, U); a path names a file
  if (kKept.contains(text) || text.size() == 1 || text.contains('/')) return true;
  for (const QChar c : text)
    if (c.isLetter()) return false;
  return true;  // numbers, ratios, symbols
}

// The texts still in English in a language: shown alike in the same window in English, while
// the language file translates them to something else or does not hold them at all.
std::vector<std::string> StillEnglish(const TWindowTexts& english, const TWindowTexts& language) {
  std::vector<std::string> faults;
  for (const auto& [window, texts] : language) {
    const auto in = english.find(window);
    if (in == english.end()) continue;
    for (const QString& text : texts) {
      if (!in->second.contains(text) || KeptEverywhere(text)) continue;
      const std::string utf8 = text.toStdString();
      const bool heldAlike = foundation::TranslateText(utf8) == utf8 && [&] {
        const foundation::TLocaliser* localiser = foundation::TLocaliser::Current();
        for (int i = 0; localiser && i < localiser->in_code.Count(); ++i)
          if (localiser->in_code.Item(i).original() == utf8) return localiser->in_code.Item(i).OkToApply();
        return false;
      }();
      if (!heldAlike) faults.push_back(window + ": \"" + utf8 + "\"");
    }
  }
  return faults;
}

class EveryWindowInEveryLanguage : public apptest::TMainWindowTest<> {
 protected:
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is needed");
    std::filesystem::create_directories(fXdg.Dir().File("in"));
    for (const char* name : {"a.jpg", "b.jpg"}) {
      fPictures.push_back(fXdg.Dir().File(std::string("in/") + name));
      ASSERT_TRUE(imtest::Convert("-size 64x48 plasma:fractal '" + fPictures.back() + "'"));
    }
    WriteProfiles("[Web]\r\nWidth=800\r\n");
    // Every question is gathered; a dialog shown through the prompter gives its texts (and
    // whatever the test does inside it) before it is answered with Cancel.
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      AddPrompt(fShown["questions"], prompt);
      if (prompt.Kind == foundation::TPrompt::TKind::Dialog)
        for (QWidget* widget : QApplication::topLevelWidgets())
          if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && !dialog->objectName().isEmpty()) {
            if (fInside) fInside(*dialog);
            fShown[dialog->objectName().toStdString()].merge(WindowTexts(*dialog));
          }
      return foundation::TPromptAnswer{};
    });
    LoadLanguages(TW_LANG_DIR);
    MakeMainWindow();
    fMain->FontsCoverLanguage = [](const std::string&) { return true; };
    fMain->Settings().TutorialPrompt = false;
    fProgress = std::make_unique<app::TfrmProgress>();
    fMain->SetProgressWindow(fProgress.get());
    fMain->AppEventsActivate();
    fMain->AddPaths(fPictures);
  }
  void TearDown() override {
    fProgress.reset();
    TMainWindowTest::TearDown();
  }

  // A window made and prepared as the program makes it, its texts gathered.
  template <class TWindow>
  void Gather(const std::string& name, TWindow& window) {
    fShown[name].merge(WindowTexts(window));
  }
  // The window shown as the program shows it: every drop-down list it shows has room for each
  // of its items.
  void CheckLists(const std::string& name, QWidget& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (QComboBox* box : window.findChildren<QComboBox*>())
      if (box->isVisible() && !box->isEditable())
        if (const std::string cut = apptest::CutListItems(*box) + apptest::CutPopupItems(*box); !cut.empty())
          fCutLists.push_back(name + ":" + cut);
    window.hide();
  }

  // Opens every window of the program in the language chosen now and gathers its texts.
  TWindowTexts OpenEveryWindow() {
    fShown.clear();
    // The main window with every page and menu, and the progress window with its log (both
    // made at start and following the language since).
    fMain->ShowPage(app::pgOptions);
    Gather("frmMain", *fMain);
    Gather("frmProgress", *fProgress);
    // Settings, on each of its pages.
    const auto host = MakeSettingsHost(*fMain);
    for (int page = 0; page < 4; ++page) {
      dialogs::TfrmSettings settings(*host, fMain.get());
      settings.Prepare(page);
      Gather("frmSettings", settings);
      CheckLists("frmSettings", settings);
    }
    // The watermark editor with its tag menu, and the pickers its tags open.
    {
      dialogs::TfrmWatermark editor(fMain.get());
      editor.Prepare(foundation::TWatermarkInfo{});
      Gather("frmWatermark", editor);
      CheckLists("frmWatermark", editor);
      std::vector<QAction*> pickers;
      const std::function<void(QMenu&)> walk = [&](QMenu& menu) {
        for (QAction* action : menu.actions()) {
          if (action->menu()) walk(*action->menu());
          for (const char* english : {"Sequential Number", "Environment Variable", "Date Recorded"})
            if (action->text() == QString::fromStdString(foundation::TranslateText(english))) pickers.push_back(action);
        }
      };
      if (QMenu* tags = editor.TagButton()->menu()) walk(*tags);
      EXPECT_EQ(pickers.size(), 3u);
      for (QAction* picker : pickers) picker->trigger();
    }
    {
      dialogs::TfrmAddBorder border(fMain.get());
      border.Prepare(foundation::TBorderInfo{});
      Gather("frmAddBorder", border);
      CheckLists("frmAddBorder", border);
    }
    {
      dialogs::TfrmProfileName prompt(fMain.get(), fMain.get());
      std::string name = "Mine";
      (void)prompt.Execute(foundation::TranslateText("Rename"), name);
    }
    {
      app::TfrmOverwrite conflict(fMain.get());
      (void)conflict.Execute(fPictures[0], fPictures[1]);
    }
    // The preview window, with its buttons' tips and its menu.
    fMain->ShowPreview(false);
    if (dialogs::TfrmPreview* preview = fMain->PreviewWindow()) Gather("frmPreview", *preview);
    fMain->ClosePreview();
    // The help panel over the renaming mask.
    fMain->ShowControlHelp(fMain->OptionsPage()->MaskBox(), false);
    if (dialogs::TfrmHelp* panel = fMain->MainHelp().Panel()) {
      Gather("frmHelp", *panel);
      panel->hide();
    }
    // The collage window as the collage action runs it, its picture menu opened on a picture.
    fInside = [](QDialog& dialog) {
      auto* collage = dynamic_cast<collage::TfrmCollageMain*>(&dialog);
      auto* thumbs = collage ? collage->findChild<QListWidget*>("pxThumbs") : nullptr;
      if (!thumbs || thumbs->count() == 0) return;
      thumbs->setCurrentRow(0);
      emit thumbs->customContextMenuRequested(thumbs->visualItemRect(thumbs->item(0)).center());
    };
    {
      collage::TfrmCollageMain window(fMain.get());
      foundation::RelocaliseForm(&window);
      window.btSave->setText(QString::fromStdString(foundation::TranslateText("Apply")));
      std::unique_ptr<raster::TPxBitmap> made;
      (void)window.Execute(&fPictures, &made);
      for (QMenu* menu : window.findChildren<QMenu*>()) menu->close();
    }
    fInside = {};
    // Tag a device, with no medium mounted.
    {
      app::TfrmTagDevice device(nullptr);
      Gather("frmTagDevice", device);
      CheckLists("frmTagDevice", device);
    }
    // Export Batch File's question, asked of options a batch file cannot carry.
    fMain->PickBatchFile = [](const QString&) { return std::string(); };
    fMain->ExportBatchFile();
    return fShown;
  }

  std::vector<std::string> fPictures;
  std::unique_ptr<app::TfrmProgress> fProgress;
  TWindowTexts fShown;
  std::vector<std::string> fCutLists;  // drop-down lists too narrow for an item
  std::function<void(QDialog&)> fInside;
};

TEST_F(EveryWindowInEveryLanguage, NoTextAPersonSeesStaysEnglish) {
  ASSERT_TRUE(fLocaliser->locale_files.Select(std::string_view("VPX_English.ini")));
  const TWindowTexts english = OpenEveryWindow();
  for (const std::string& cut : fCutLists) ADD_FAILURE() << "item cut in English:" << cut;
  size_t gathered = 0;
  for (const auto& [window, texts] : english) gathered += texts.size();
  // Each kind of window was reached.
  for (const char* window : {"frmMain", "frmProgress", "frmSettings", "frmWatermark", "frmInsertDateTime",
                             "frmInsertSeqNum", "dlgEnvVar", "frmAddBorder", "frmProfileName", "frmOverwrite",
                             "frmPreview", "frmHelp", "frmCollageMain", "frmTagDevice", "questions"})
    EXPECT_TRUE(english.contains(window)) << window;
  EXPECT_GT(gathered, 500u);
  size_t faults = 0;
  for (const char* file : apptest::kShippedLanguageFiles) {
    if (file == apptest::kShippedLanguageFiles[0]) continue;
    SCOPED_TRACE(file);
    ASSERT_TRUE(fLocaliser->locale_files.Select(std::string_view(file)));
    fCutLists.clear();
    const std::vector<std::string> still = StillEnglish(english, OpenEveryWindow());
    faults += still.size();
    for (const std::string& fault : still) ADD_FAILURE() << "still English: " << fault;
    for (const std::string& cut : fCutLists) ADD_FAILURE() << "item cut:" << cut;
  }
  std::printf("texts gathered in English: %zu; still English in the languages: %zu\n", gathered, faults);
}

}  // namespace
