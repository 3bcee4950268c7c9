#include "foundation/qt/LocalisableProps.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <memory>

#include "foundation/qt/FormUtils.h"
#include "tests/foundation/LanguageFileWriter.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/foundation/qt/QtTestApp.h"

namespace {

using namespace foundation;
using testsupport::ScratchDir;
using testsupport::ScratchXdg;
using testsupport::TLanguageFileSpec;

constexpr int kRevision = 60;

template <class T>
T* Make(QWidget* parent, const char* name) {
  auto* widget = new T(parent);
  widget->setObjectName(name);
  return widget;
}

class LocalisedWindowTest : public ::testing::Test {
 protected:
  LocalisedWindowTest() {
    testsupport::QtTestApp();
    loc.folder_origin = SP_ABSOLUTE;
    loc.folder_name = lang;
    loc.revision = kRevision;
    loc.set_auto_load(false);
    loc.prop_list.excluded.insert("FRMMAIN.btExcluded");
    BuildMainWindow();
  }

  void BuildMainWindow() {
    form = std::make_unique<QWidget>();
    form->setObjectName("frmMain");
    form->setWindowTitle("Tarnowell");
    save = Make<QPushButton>(form.get(), "btSave");
    save->setText("Save");
    save->setToolTip("Saves the list");
    info = Make<QLabel>(form.get(), "lbInfo");
    info->setText("Info");
    info->setFont(QFont("DejaVu Sans", 9));
    Make<QLabel>(form.get(), "lbCount")->setText("###");
    action = Make<QComboBox>(form.get(), "cbAction");
    action->addItems({"Copy", "Move", "Convert", "Rename"});
    action->setCurrentIndex(2);
    edit = Make<QComboBox>(form.get(), "cbEdit");
    edit->setEditable(true);
    edit->addItems({"First", "Second"});
    Make<QLineEdit>(form.get(), "edName")->setPlaceholderText("Type a name");
    auto* group = Make<QGroupBox>(form.get(), "gbOptions");
    group->setTitle("Options");
    Make<QCheckBox>(group, "ckRecurse")->setText("Recurse");
    Make<QPushButton>(form.get(), "btExcluded")->setText("Keep");
    auto* menu = Make<QMenu>(form.get(), "mnuFile");
    menu->setTitle("File");
    open = new QAction("Open", menu);
    open->setObjectName("actOpen");
    menu->addAction(open);
    Make<QPlainTextEdit>(form.get(), "mmNotes")->setPlainText("one\ntwo");
  }

  TLanguageFileSpec German() const {
    TLanguageFileSpec file;
    file.InComps = {
        {"frmMain.Caption", "Tarnowell (Deutsch)", kRevision},
        {"frmMain.btSave.Caption", "Sichern", kRevision},
        {"frmMain.btSave.Hint", "<b>Sichert</b> die Liste", kRevision},
        {"frmMain.lbInfo.Caption", "<i>Hinweis</i>", kRevision},
        {"frmMain.lbInfo.Font", "Name=DejaVu Serif|Size=15|Style=fsBold|Charset=1", kRevision},
        {"frmMain.lbCount.Caption", "Anzahl", kRevision},
        {"frmMain.cbAction.Items.2", "Umwandeln", kRevision},
        {"frmMain.cbAction.Items.3", "Umbenennen", kRevision},
        {"frmMain.cbEdit.Items.0", "Erste", kRevision},
        {"frmMain.edName.EmptyText", "Name eingeben", kRevision},
        {"frmMain.gbOptions.Caption", "Optionen", kRevision},
        {"frmMain.ckRecurse.Caption", "Unterordner", kRevision + 1},  // made for another revision
        {"frmMain.actOpen.Caption", "Öffnen", kRevision},
        {"frmMain.mnuFile.Caption", "Datei", kRevision},
        {"frmMain.mmNotes.Lines.1", "zwei", kRevision},
        {"frmMain.btExcluded.Caption", "Behalten", kRevision},
        {"frmSettings.ckRecreate.Caption", "Ordner neu anlegen", kRevision},
    };
    return file;
  }

  // Writes the German file, lists it and selects it.
  void SelectGerman() {
    ASSERT_TRUE(testsupport::WriteLanguageFile(lang + "/VPX_German.ini", German()));
    auto file = std::make_unique<TLocale_file>(&loc);
    ASSERT_TRUE(file->Load(lang + "/VPX_German.ini"));
    loc.set_selected(&loc.locale_files.Add(std::move(file)));
  }

  ScratchXdg xdg;
  ScratchDir dir;
  std::string lang = dir.File("Lang");
  TLocaliser loc;
  std::unique_ptr<QWidget> form;
  QPushButton* save = nullptr;
  QLabel* info = nullptr;
  QComboBox *action = nullptr, *edit = nullptr;
  QAction* open = nullptr;
};

TEST_F(LocalisedWindowTest, ControlsAreKeyedByWindowControlAndProperty) {
  EXPECT_EQ(ComponentPath(form.get()), "frmMain");
  EXPECT_EQ(ComponentPath(form->findChild<QCheckBox*>("ckRecurse")), "frmMain.ckRecurse");
  EXPECT_EQ(ComponentPath(open), "frmMain.actOpen");  // inside a pop-up menu
  const int linked = parse_components(loc, form.get(), true, false);
  std::set<std::string> keys;
  for (int i = 0; i < loc.in_comps.Count(); ++i) keys.insert(loc.in_comps.Item(i).ControlKey());
  for (const char* key :
       {"frmMain.Caption", "frmMain.btSave.Caption", "frmMain.btSave.Hint", "frmMain.lbInfo.Caption",
        "frmMain.lbInfo.Font", "frmMain.cbAction.Items.3", "frmMain.cbEdit.Items.1", "frmMain.edName.EmptyText",
        "frmMain.gbOptions.Caption", "frmMain.ckRecurse.Caption", "frmMain.actOpen.Caption",
        "frmMain.mnuFile.Caption", "frmMain.mmNotes.Lines.1"})
    EXPECT_TRUE(keys.contains(key)) << key;
  for (const char* key : {"frmMain.lbCount.Caption", "frmMain.btExcluded.Caption", "frmMain.btSave.Font",
                          "frmMain.edName.Text", "frmMain.ckRecurse.Font"})
    EXPECT_FALSE(keys.contains(key)) << key;
  EXPECT_EQ(linked, loc.in_comps.Count());
  EXPECT_EQ(loc.in_comps.Find("frmMain.cbAction.Items.2")->original(), "Convert");
  EXPECT_EQ(loc.in_comps.Find("frmMain.lbInfo.Font")->original().rfind("Name=DejaVu Sans|Size=9|Style=", 0), 0u);
}

TEST_F(LocalisedWindowTest, ALanguageFileTranslatesTheWindowAsPlainText) {
  parse_components(loc, form.get(), true, false);
  SelectGerman();
  EXPECT_EQ(form->windowTitle(), "Tarnowell (Deutsch)");
  EXPECT_EQ(save->text(), "Sichern");
  QTextDocument tip;
  tip.setHtml(save->toolTip());
  EXPECT_EQ(tip.toPlainText(), "<b>Sichert</b> die Liste");  // shown literally, not bold
  EXPECT_EQ(info->textFormat(), Qt::PlainText);
  EXPECT_EQ(info->text(), "<i>Hinweis</i>");
  EXPECT_EQ(info->font().family(), "DejaVu Serif");
  EXPECT_EQ(info->font().pointSize(), 15);
  EXPECT_TRUE(info->font().bold());
  EXPECT_EQ(action->itemText(2), "Umwandeln");
  EXPECT_EQ(action->itemText(3), "Umbenennen");
  EXPECT_EQ(action->currentIndex(), 2);
  EXPECT_EQ(action->currentText(), "Umwandeln");
  EXPECT_EQ(edit->itemText(0), "Erste");
  EXPECT_EQ(edit->currentText(), "Erste");  // the shown text followed its item
  EXPECT_EQ(form->findChild<QLineEdit*>("edName")->placeholderText(), "Name eingeben");
  EXPECT_EQ(form->findChild<QGroupBox*>("gbOptions")->title(), "Optionen");
  EXPECT_EQ(form->findChild<QCheckBox*>("ckRecurse")->text(), "Recurse");
  EXPECT_EQ(open->text(), "Öffnen");
  EXPECT_EQ(form->findChild<QMenu*>("mnuFile")->title(), "Datei");
  EXPECT_EQ(form->findChild<QPlainTextEdit*>("mmNotes")->toPlainText(), "one\nzwei");
  EXPECT_EQ(form->findChild<QLabel*>("lbCount")->text(), "###");
  EXPECT_EQ(form->findChild<QPushButton*>("btExcluded")->text(), "Keep");
  EXPECT_EQ(TranslateComponentText("frmMain.btSave.Caption"), "Sichern");

  loc.restore_original();
  EXPECT_EQ(save->text(), "Save");
  EXPECT_EQ(action->itemText(2), "Convert");
  EXPECT_EQ(form->windowTitle(), "Tarnowell");
}

TEST_F(LocalisedWindowTest, ReplacingAnItemThatIsNotShownLeavesTheShownText) {
  parse_components(loc, form.get(), true, false);
  action->setCurrentIndex(1);
  SelectGerman();
  EXPECT_EQ(action->itemText(2), "Umwandeln");
  EXPECT_EQ(action->currentIndex(), 1);
  EXPECT_EQ(action->currentText(), "Move");
}

TEST_F(LocalisedWindowTest, AFreedControlIsUnlinkedAndReloadingIsSafe) {
  parse_components(loc, form.get(), true, false);
  SelectGerman();
  Tin_comp_string* entry = loc.in_comps.Find("frmMain.btSave.Caption");
  ASSERT_NE(entry->source(), nullptr);
  delete save;
  EXPECT_EQ(entry->source(), nullptr);
  loc.Reload();
  EXPECT_EQ(info->text(), "<i>Hinweis</i>");
  form.reset();
  loc.Reload();
  loc.restore_original();
}

TEST_F(LocalisedWindowTest, AWindowOpenedLaterTakesTheCurrentLanguage) {
  parse_components(loc, form.get(), true, false);
  loc.in_comps.direct_add("frmSettings.ckRecreate.Caption").set_original("Recreate folders");
  SelectGerman();
  InstallLocaliserWindows(loc);
  QWidget settings;
  settings.setObjectName("frmSettings");
  auto* recreate = Make<QCheckBox>(&settings, "ckRecreate");
  recreate->setText("Recreate folders");
  RelocaliseForm(&settings);
  EXPECT_EQ(recreate->text(), "Ordner neu anlegen");
  SetRelocaliseComponentHook({});
}

TEST_F(LocalisedWindowTest, TheFirstActivationLinksTheWindowsAndChoosesTheLanguage) {
  testsupport::ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
  loc.in_comps.direct_add("frmMain.Caption").set_original("Tarnowell");
  loc.in_comps.direct_add("frmMain.btSave.Caption").set_original("Save");
  ASSERT_TRUE(testsupport::WriteLanguageFile(lang + "/VPX_German.ini", German()));
  loc.set_auto_load(true);
  int initialised = 0;
  loc.OnInitDone = [&](TLocaliser&) { ++initialised; };
  InstallLocaliserWindows(loc);
  QCoreApplication::processEvents();
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  QCoreApplication::processEvents();
  EXPECT_EQ(initialised, 1);
  ASSERT_NE(loc.selected(), nullptr);
  EXPECT_EQ(save->text(), "Sichern");
  EXPECT_EQ(form->windowTitle(), "Tarnowell (Deutsch)");
  SetRelocaliseComponentHook({});
}

TEST_F(LocalisedWindowTest, WithoutTheActivationTriggerTheMainWindowStartsTheLocaliserOnce) {
  int initialised = 0;
  loc.OnInitDone = [&](TLocaliser&) { ++initialised; };
  InstallLocaliserWindows(loc, false);
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  QCoreApplication::processEvents();
  EXPECT_EQ(initialised, 0);
  InitialiseLocaliserWindows();
  InitialiseLocaliserWindows();
  EXPECT_EQ(initialised, 1);
  SetRelocaliseComponentHook({});
}

}  // namespace
