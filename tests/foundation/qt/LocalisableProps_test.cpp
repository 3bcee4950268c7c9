/*
 * Checks how the texts of Qt windows are linked to a localiser and exchanged when the language
 * changes. parse_components walks a window and enters its texts in the component table under keys
 * such as "frmMain.btSave.Caption", keeping the English original. Selecting a language file then
 * writes its translations into the linked controls, and restore_original puts the English back.
 * Later tests cover automatic linking through InstallLocaliserWindows, fallback to translation by
 * wording, and rules that reach held objects, columns and line lists. The relocalise hook is
 * shared by the whole process, so tests that install it clear it again.
 */
#include "foundation/qt/LocalisableProps.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <memory>

#include "foundation/qt/FormUtils.h"
#include "foundation/qt/TextRetranslation.h"
#include "tests/foundation/localiser/LanguageFileWriter.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/foundation/qt/QtTestApp.h"

// A component whose property holds another object with properties of its own.
namespace localisable_props_test {

class TPhotoDetails : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString note MEMBER note)
  Q_PROPERTY(int rating MEMBER rating)

 public:
  using QObject::QObject;
  QString title = "Sunset", note = "Evening";
  int rating = 3;
};

// The property is typed as a plain QObject, so one holder serves for a details object as well as a
// header view. It does not own what it points to; that belongs to its Qt parent.
class TPhotoHolder : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* details MEMBER details)

 public:
  using QObject::QObject;
  QObject* details = nullptr;
};

}  // namespace localisable_props_test

namespace {

using namespace foundation;
using localisable_props_test::TPhotoDetails;
using localisable_props_test::TPhotoHolder;
using testsupport::ScratchDir;
using testsupport::ScratchXdg;
using testsupport::TLanguageFileContents;

// Given both to the localiser and to the entries in the language files. A translation marked with
// another revision is not applied.
constexpr int kRevision = 60;

// The parent owns the new widget, so callers keep plain pointers. The object name matters because
// it becomes part of the localisation key.
template <class T>
T* Make(QWidget* parent, const char* name) {
  auto* widget = new T(parent);
  widget->setObjectName(name);
  return widget;
}

// Provides a main window with many kinds of control, and a localiser that starts with no language
// selected. Building the window links nothing; each test decides when that happens.
class LocalisedWindowTest : public ::testing::Test {
 protected:
  LocalisedWindowTest() {
    testsupport::QtTestApp();
    loc.folder_origin = SP_ABSOLUTE;
    loc.folder_name = lang;
    loc.revision = kRevision;
    loc.set_auto_load(false);
    // Written in different case from the control's real path, frmMain.btExcluded, so exclusion has
    // to ignore case.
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
    // A font is entered in the table just for controls that were given one of their own; btSave
    // has none and gets no Font key.
    info->setFont(QFont("DejaVu Sans", 9));
    // A caption of "###" marks text that the program fills in later, so it must not be linked or
    // translated.
    Make<QLabel>(form.get(), "lbCount")->setText("###");
    action = Make<QComboBox>(form.get(), "cbAction");
    action->addItems({"Copy", "Move", "Convert", "Rename"});
    // Item 2 is the one on show, so translating it also has to change the visible text without
    // moving the index.
    action->setCurrentIndex(2);
    edit = Make<QComboBox>(form.get(), "cbEdit");
    // An editable box keeps its shown text apart from its items, so replacing an item does not by
    // itself update what the user sees.
    edit->setEditable(true);
    edit->addItems({"First", "Second"});
    Make<QLineEdit>(form.get(), "edName")->setPlaceholderText("Type a name");
    auto* group = Make<QGroupBox>(form.get(), "gbOptions");
    group->setTitle("Options");
    // The check box lies inside the group, yet its key is frmMain.ckRecurse: the path names the
    // window and the control, not the containers between them.
    Make<QCheckBox>(group, "ckRecurse")->setText("Recurse");
    Make<QPushButton>(form.get(), "btExcluded")->setText("Keep");
    auto* menu = Make<QMenu>(form.get(), "mnuFile");
    menu->setTitle("File");
    open = new QAction("Open", menu);
    open->setObjectName("actOpen");
    menu->addAction(open);
    Make<QPlainTextEdit>(form.get(), "mmNotes")->setPlainText("one\ntwo");
  }

  // Most entries must take effect, but some must not: lbCount is a placeholder, btExcluded is
  // excluded, ckRecurse has the wrong revision, and frmSettings does not exist while the main
  // window is tested.
  TLanguageFileContents German() const {
    TLanguageFileContents file;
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
    // A failed ASSERT leaves just this helper and not the calling test, which then goes on without
    // a selected language.
    ASSERT_TRUE(testsupport::WriteLanguageFile(lang + "/VPX_German.ini", German()));
    auto file = std::make_unique<TLocale_file>(&loc);
    ASSERT_TRUE(file->Load(lang + "/VPX_German.ini"));
    // The list takes ownership of the loaded file; selecting it is what writes the translations
    // into the linked controls.
    loc.set_selected(&loc.locale_files.Add(std::move(file)));
  }

  // Writes a language file and lists it; nullptr when it does not load.
  TLocale_file* AddLanguageFile(const std::string& name, const TLanguageFileContents& contents) {
    // Unlike SelectGerman this leaves the selection alone, so a test can list several files and
    // switch between them. The list owns the file behind the returned pointer.
    if (!testsupport::WriteLanguageFile(lang + "/" + name, contents)) return nullptr;
    auto file = std::make_unique<TLocale_file>(&loc);
    if (!file->Load(lang + "/" + name)) return nullptr;
    return &loc.locale_files.Add(std::move(file));
  }

  ScratchXdg xdg;
  ScratchDir dir;
  std::string lang = dir.File("Lang");
  TLocaliser loc;
  // Declared after loc and so destroyed before it, which means the controls go away while the
  // localiser they are linked to still exists.
  std::unique_ptr<QWidget> form;
  // These point to children of form and become invalid when form is reset.
  QPushButton* save = nullptr;
  QLabel* info = nullptr;
  QComboBox *action = nullptr, *edit = nullptr;
  QAction* open = nullptr;
};

TEST_F(LocalisedWindowTest, ControlsAreKeyedByWindowControlAndProperty) {
  EXPECT_EQ(ComponentPath(form.get()), "frmMain");
  EXPECT_EQ(ComponentPath(form->findChild<QCheckBox*>("ckRecurse")), "frmMain.ckRecurse");
  EXPECT_EQ(ComponentPath(open), "frmMain.actOpen");  // inside a pop-up menu
  // Returns the number of entries linked. The table started empty, so this must equal the table's
  // size further down.
  const int linked = parse_components(loc, form.get(), true, false);
  std::set<std::string> keys;
  for (int i = 0; i < loc.in_comps.Count(); ++i) keys.insert(loc.in_comps.Item(i).ControlKey());
  for (const char* key :
       {"frmMain.Caption", "frmMain.btSave.Caption", "frmMain.btSave.Hint", "frmMain.lbInfo.Caption",
        "frmMain.lbInfo.Font", "frmMain.cbAction.Items.3", "frmMain.cbEdit.Items.1", "frmMain.edName.EmptyText",
        "frmMain.gbOptions.Caption", "frmMain.ckRecurse.Caption", "frmMain.actOpen.Caption",
        "frmMain.mnuFile.Caption", "frmMain.mmNotes.Lines.1"})
    EXPECT_TRUE(keys.contains(key)) << key;
  // In turn: a placeholder, an excluded control, a button without a font of its own, an edit box's
  // contents, which belong to the user, and a check box without a font of its own.
  for (const char* key : {"frmMain.lbCount.Caption", "frmMain.btExcluded.Caption", "frmMain.btSave.Font",
                          "frmMain.edName.Text", "frmMain.ckRecurse.Font"})
    EXPECT_FALSE(keys.contains(key)) << key;
  EXPECT_EQ(linked, loc.in_comps.Count());
  EXPECT_EQ(loc.in_comps.Find("frmMain.cbAction.Items.2")->original(), "Convert");
  // Compares just the beginning, since what follows "Style=" is not fixed by this test.
  EXPECT_EQ(loc.in_comps.Find("frmMain.lbInfo.Font")->original().rfind("Name=DejaVu Sans|Size=9|Style=", 0), 0u);
}

TEST_F(LocalisedWindowTest, ALanguageFileTranslatesTheWindowAsPlainText) {
  // Must come before the language is selected: the texts read here become the originals that
  // restore_original writes back.
  parse_components(loc, form.get(), true, false);
  SelectGerman();
  EXPECT_EQ(form->windowTitle(), "Tarnowell (Deutsch)");
  EXPECT_EQ(save->text(), "Sichern");
  QTextDocument tip;
  // A tool tip may be taken for HTML. Rendering it and reading it back as plain text shows that
  // the tags were escaped instead of being interpreted.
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
  // Keeps its English text because its translation carries revision 61 instead of 60.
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
  // Shows "Move", which has no translation, while items 2 and 3 do. Replacing those must not
  // disturb the current item.
  action->setCurrentIndex(1);
  SelectGerman();
  EXPECT_EQ(action->itemText(2), "Umwandeln");
  EXPECT_EQ(action->currentIndex(), 1);
  EXPECT_EQ(action->currentText(), "Move");
}

TEST_F(LocalisedWindowTest, AFreedControlIsUnlinkedAndReloadingIsSafe) {
  parse_components(loc, form.get(), true, false);
  SelectGerman();
  // The entry belongs to the table and outlives its control, so the pointer can still be used
  // after the button is deleted.
  Tin_comp_string* entry = loc.in_comps.Find("frmMain.btSave.Caption");
  ASSERT_NE(entry->source(), nullptr);
  delete save;
  EXPECT_EQ(entry->source(), nullptr);
  // Goes through all entries again, including the one that has lost its button; the label must
  // still be translated.
  loc.Reload();
  EXPECT_EQ(info->text(), "<i>Hinweis</i>");
  // Now no linked control is left, and both calls below have to cope with a table full of entries
  // without a source.
  form.reset();
  loc.Reload();
  loc.restore_original();
}

TEST_F(LocalisedWindowTest, AWindowOpenedLaterTakesTheCurrentLanguage) {
  parse_components(loc, form.get(), true, false);
  // Entered by hand because the settings window does not exist yet; this gives the translation in
  // the file a known key and original.
  loc.in_comps.direct_add("frmSettings.ckRecreate.Caption").set_original("Recreate folders");
  SelectGerman();
  InstallLocaliserWindows(loc);
  QWidget settings;
  settings.setObjectName("frmSettings");
  auto* recreate = Make<QCheckBox>(&settings, "ckRecreate");
  recreate->setText("Recreate folders");
  // Reaches the localiser through the hook that InstallLocaliserWindows has set.
  RelocaliseForm(&settings);
  EXPECT_EQ(recreate->text(), "Ordner neu anlegen");
  // The hook would otherwise stay in place after this test's localiser has been destroyed.
  SetRelocaliseComponentHook({});
}

TEST_F(LocalisedWindowTest, TheFirstActivationLinksTheWindowsAndChoosesTheLanguage) {
  // With automatic loading switched on below, this locale is what makes the localiser choose the
  // German file.
  testsupport::ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
  loc.in_comps.direct_add("frmMain.Caption").set_original("Tarnowell");
  loc.in_comps.direct_add("frmMain.btSave.Caption").set_original("Save");
  ASSERT_TRUE(testsupport::WriteLanguageFile(lang + "/VPX_German.ini", German()));
  loc.set_auto_load(true);
  int initialised = 0;
  loc.OnInitDone = [&](TLocaliser&) { ++initialised; };
  InstallLocaliserWindows(loc);
  QCoreApplication::processEvents();
  // Sent twice on purpose: the start-up work belongs to the first activation, and the count below
  // must stay at 1.
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  // Lets work that was queued by the activation finish before the results are checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(initialised, 1);
  ASSERT_NE(loc.selected(), nullptr);
  EXPECT_EQ(save->text(), "Sichern");
  EXPECT_EQ(form->windowTitle(), "Tarnowell (Deutsch)");
  SetRelocaliseComponentHook({});
}

// The program's windows give their texts by English wording; the first activation enters the
// ones that are program texts into the component table, so a language file can translate a
// control by its key, and the wording's translation stays the fallback.
TEST_F(LocalisedWindowTest, WindowsAreTranslatedByControlKeyWithTheirWordingAsFallback) {
  // These wordings decide what gets linked: "Save", "Open" and "Options" are program texts, while
  // "My profile" and the folder path are not and must be left alone.
  for (const char* text : {"Save", "Open", "Options"}) loc.in_code.direct_add(text);
  QWidget window;
  window.setObjectName("frmTools");
  auto* toolSave = Make<QPushButton>(&window, "btSave");
  toolSave->setText("Save");
  auto* toolOpen = Make<QPushButton>(&window, "btOpen");
  toolOpen->setText("Open");
  auto* folder = Make<QLabel>(&window, "lbFolder");
  folder->setText("/home/user/Photos");  // not a program text
  auto* kind = Make<QComboBox>(&window, "cbKind");
  kind->addItems({"Options", "Open", "My profile"});
  // With false the activation signal is not used, so the next call starts the localiser
  // explicitly.
  InstallLocaliserWindows(loc, false);
  InitialiseLocaliserWindows();

  struct TEntry {
    const char* key;
    const char* original;  // nullptr: no entry
  } const entries[] = {
      {"frmTools.btSave.Caption", "Save"},  {"frmTools.btOpen.Caption", "Open"},
      {"frmTools.cbKind.Items.0", "Options"}, {"frmTools.cbKind.Items.1", "Open"},
      {"frmTools.cbKind.Items.2", nullptr}, {"frmTools.lbFolder.Caption", nullptr},
  };
  for (const TEntry& e : entries) {
    const Tin_comp_string* entry = loc.in_comps.Find(e.key);
    // Compares presence with expectation, so an entry that should not exist fails just as a
    // missing one does.
    ASSERT_EQ(entry != nullptr, e.original != nullptr) << e.key;
    if (!entry) continue;
    EXPECT_EQ(entry->original(), e.original) << e.key;
    EXPECT_EQ(entry->revision, kRevision) << e.key;
    EXPECT_NE(entry->source(), nullptr) << e.key;
  }

  TLanguageFileContents german;
  // btOpen has wording but no key entry and falls back to "Öffnen". Item 1 of cbKind has the same
  // wording and a key entry as well, so "Laden" wins there.
  german.InCode = {{"Save", "Speichern", kRevision}, {"Open", "Öffnen", kRevision}, {"Options", "Optionen", kRevision}};
  german.InComps = {{"frmTools.btSave.Caption", "Sichern", kRevision},
                    {"frmTools.cbKind.Items.1", "Laden", kRevision},
                    {"frmTools.lbFolder.Caption", "Ordner", kRevision}};
  TLanguageFileContents french;
  french.LangCode = 1036;
  french.InCode = {{"Save", "Enregistrer", kRevision}, {"Open", "Ouvrir", kRevision}, {"Options", "Options", kRevision}};
  ASSERT_TRUE(testsupport::WriteLanguageFile(lang + "/VPX_German.ini", german));
  ASSERT_TRUE(testsupport::WriteLanguageFile(lang + "/VPX_French.ini", french));
  std::vector<TLocale_file*> files;
  for (const char* name : {"VPX_German.ini", "VPX_French.ini"}) {
    auto file = std::make_unique<TLocale_file>(&loc);
    ASSERT_TRUE(file->Load(lang + "/" + name));
    files.push_back(&loc.locale_files.Add(std::move(file)));
  }
  // A language change as the main window makes it: the localiser writes the translations by
  // key, then the wording of every other text is given again.
  auto select = [&](TLocale_file* file) {
    // Captured while the previous language is still in force and handed over once the new one is
    // selected. In the opposite order the texts written by key would already have changed.
    const TShownTexts before = CaptureShownTexts();
    loc.set_selected(file);
    RetranslateShownTexts(before);
  };
  const struct {
    int file;
    const char *save, *open, *kind0, *kind1, *componentText;
  } steps[] = {
      {0, "Sichern", "Öffnen", "Optionen", "Laden", "Sichern"},
      {1, "Enregistrer", "Ouvrir", "Options", "Ouvrir", ""},  // no key translations: the wording's
      {0, "Sichern", "Öffnen", "Optionen", "Laden", "Sichern"},
  };
  // Goes from German to French and back. Item 1 of cbKind reads "Laden", then "Ouvrir" by its
  // wording, then "Laden" again, which shows that a fallback does not cut the link to the key.
  for (const auto& step : steps) {
    select(files[size_t(step.file)]);
    EXPECT_EQ(toolSave->text(), QString::fromUtf8(step.save)) << step.file;
    EXPECT_EQ(toolOpen->text(), QString::fromUtf8(step.open)) << step.file;
    EXPECT_EQ(kind->itemText(0), QString::fromUtf8(step.kind0)) << step.file;
    EXPECT_EQ(kind->itemText(1), QString::fromUtf8(step.kind1)) << step.file;
    EXPECT_EQ(kind->itemText(2), "My profile") << step.file;
    EXPECT_EQ(folder->text(), "/home/user/Photos") << step.file;  // never linked
    EXPECT_EQ(TranslateComponentText("frmTools.btSave.Caption"), step.componentText) << step.file;
    // Stays empty even while the button shows "Öffnen", because that text comes from the wording
    // and not from a key.
    EXPECT_EQ(TranslateComponentText("frmTools.btOpen.Caption"), "") << step.file;
  }

  // A window opened later, in German, is entered by its English wording and translated by key.
  QWidget later;
  later.setObjectName("frmLater");
  auto* laterSave = Make<QPushButton>(&later, "btSave");
  // German is selected, so the button starts out as "Speichern"; the localiser has to find its way
  // back to "Save" for the original.
  laterSave->setText(QString::fromStdString(TranslateText("Save")));
  // Rewrites the file after it was loaded. "Sichern!" exists on disk alone, so seeing it below
  // means that the file was read again.
  ASSERT_TRUE(testsupport::WriteLanguageFile(
      lang + "/VPX_German.ini",
      [&] {
        TLanguageFileContents file = german;
        file.InComps.push_back({"frmLater.btSave.Caption", "Sichern!", kRevision});
        return file;
      }()));
  RelocaliseForm(&later);
  ASSERT_NE(loc.in_comps.Find("frmLater.btSave.Caption"), nullptr);
  EXPECT_EQ(loc.in_comps.Find("frmLater.btSave.Caption")->original(), "Save");
  EXPECT_EQ(laterSave->text(), "Sichern!");
  SetRelocaliseComponentHook({});
}

// A class rule names a property that holds another object; its sub-properties are one text,
// and a translation sets them back. A collection rule finds no collection there.
TEST_F(LocalisedWindowTest, AClassRuleReachesTheObjectAPropertyHolds) {
  auto* target = Make<QLabel>(form.get(), "lbTarget");
  target->setText("Hello");
  // The animation's targetObject property holds the label, which gives the rules an object to
  // follow. The animation is never started.
  auto* pulse = new QPropertyAnimation(target, "pos", form.get());
  pulse->setObjectName("anPulse");
  for (TPropKind kind : {PROP_CLASS, PROP_COLLECTION}) {
    Tsaved_prop rule;
    rule.name = "targetObject";
    rule.kind = kind;
    // One existing name is enough for the class rule to be accepted; a rule with nothing but
    // unknown names is refused further down.
    rule.SubPropNames = {"text", "noSuchProperty"};
    EXPECT_EQ(AcceptRule(loc.prop_list, rule, pulse), kind == PROP_CLASS);
    // The label itself has no property called targetObject, so neither kind of rule fits it.
    EXPECT_FALSE(AcceptRule(loc.prop_list, rule, target));
    // The refused collection rule is added too, so parsing has to pass over it without spoiling
    // the class rule's entry.
    loc.prop_list.Items.push_back(rule);
  }
  Tsaved_prop missing;
  missing.name = "targetObject";
  missing.kind = PROP_CLASS;
  missing.SubPropNames = {"noSuchProperty"};
  EXPECT_FALSE(AcceptRule(loc.prop_list, missing, pulse));

  parse_components(loc, form.get(), true, false);
  const Tin_comp_string* entry = loc.in_comps.Find("frmMain.anPulse.targetObject");
  ASSERT_NE(entry, nullptr);
  // The unknown sub-property is left out of the original instead of appearing with an empty value.
  EXPECT_EQ(entry->original(), "text=Hello");
  TLanguageFileContents file;
  // Names a property the label lacks and ends in a bar. The text must still be set, with the
  // unknown part ignored.
  file.InComps = {{"frmMain.anPulse.targetObject", "text=Hallo|noSuchProperty=1|", kRevision}};
  ASSERT_TRUE(testsupport::WriteLanguageFile(lang + "/VPX_German.ini", file));
  auto german = std::make_unique<TLocale_file>(&loc);
  ASSERT_TRUE(german->Load(lang + "/VPX_German.ini"));
  loc.set_selected(&loc.locale_files.Add(std::move(german)));
  EXPECT_EQ(target->text(), "Hallo");
  // Returns the translation as the file gives it, including the part that could not be applied.
  EXPECT_EQ(TranslateComponentText("frmMain.anPulse.targetObject"), "text=Hallo|noSuchProperty=1|");
  loc.restore_original();
  EXPECT_EQ(target->text(), "Hello");
}

// The columns of tree and table views: each column one entry by its index, with its header text
// (and width) as one text; placeholder and empty captions and excluded views stay unlinked.
class ColumnsTest : public LocalisedWindowTest {
 protected:
  ColumnsTest() {
    window.setObjectName("frmFiles");
    files = Make<QTreeWidget>(&window, "tvFiles");
    // Two columns with real captions, then a placeholder and an empty caption, neither of which
    // may be linked.
    files->setHeaderLabels({"Name", "Size", "###", ""});
    files->header()->resizeSection(1, 120);
    // Gives the placeholder column a width of its own, so that the rules which also take widths
    // have something they could wrongly link.
    files->header()->resizeSection(2, 90);
    keep = Make<QTreeWidget>(&window, "tvKeep");
    keep->setHeaderLabels({"Name"});
    sums = Make<QTableWidget>(&window, "twSums");
    sums->setColumnCount(2);
    sums->setHorizontalHeaderLabels({"Sum", "Kind"});
    sums->horizontalHeader()->resizeSection(0, 100);
    auto* header = new TPhotoHolder(&window);
    header->setObjectName("hoHeader");
    header->details = files->header();  // a header view held by a property is a collection too
    loc.prop_list.excluded.insert("frmFiles.tvKeep");
  }

  void AddRules(const TNameSet& subPropNames) {
    // "Columns" addresses the views directly, while "details" names the holder's property. The
    // first one ends up as Items[0] when the list was empty.
    for (const char* name : {"Columns", "details"}) {
      Tsaved_prop rule;
      rule.name = name;
      rule.kind = PROP_COLLECTION;
      rule.SubPropNames = subPropNames;
      loc.prop_list.Items.push_back(rule);
    }
  }

  QString Caption(QAbstractItemView* view, int column) const {
    return view->model()->headerData(column, Qt::Horizontal).toString();
  }

  // Belongs to the derived fixture and is therefore destroyed before the localiser in the base.
  QWidget window;
  QTreeWidget *files = nullptr, *keep = nullptr;
  QTableWidget* sums = nullptr;
};

TEST_F(ColumnsTest, EachColumnIsLinkedByItsIndex) {
  const struct {
    TNameSet sub;
    const char* key;
    const char* original;  // nullptr: not linked
  } cases[] = {
      {{"Caption"}, "frmFiles.tvFiles.Columns.0", "Caption=Name"},
      {{"Caption"}, "frmFiles.tvFiles.Columns.1", "Caption=Size"},
      {{"Caption"}, "frmFiles.tvFiles.Columns.2", nullptr},  // "###": filled by code
      {{"Caption"}, "frmFiles.tvFiles.Columns.3", nullptr},  // empty
      {{"Caption"}, "frmFiles.tvKeep.Columns.0", nullptr},   // excluded
      {{"Caption"}, "frmFiles.twSums.Columns.1", "Caption=Kind"},
      {{"Caption"}, "frmFiles.hoHeader.details.1", "Caption=Size"},
      {{"Caption"}, "frmFiles.hoHeader.details.2", nullptr},
      {{}, "frmFiles.tvFiles.Columns.1", "Caption=Size|Width=120"},
      {{}, "frmFiles.tvFiles.Columns.2", nullptr},  // the placeholder would be written back with the width
      {{}, "frmFiles.twSums.Columns.0", "Caption=Sum|Width=100"},
  };
  // Runs the table once with captions alone and once with an empty set, which stands for all
  // sub-properties and so adds the width.
  for (const TNameSet& sub : {TNameSet{"Caption"}, TNameSet{}}) {
    // A new localiser for each round, because entries left from the captions round would falsify
    // the second one. It takes its rules and exclusions from loc.
    TLocaliser local;
    loc.prop_list.Items.clear();
    AddRules(sub);
    local.prop_list = loc.prop_list;
    const int linked = parse_components(local, &window, true, false);
    EXPECT_EQ(linked, local.in_comps.Count());
    for (const auto& c : cases) {
      // Rows made for the other set of sub-properties would expect a different text under the same
      // key.
      if (c.sub != sub) continue;
      const Tin_comp_string* entry = local.in_comps.Find(c.key);
      ASSERT_EQ(entry != nullptr, c.original != nullptr) << c.key << " " << sub.size();
      if (entry) {
        EXPECT_EQ(entry->original(), c.original) << c.key;
      }
    }
  }
  loc.prop_list.Items.clear();
  AddRules({});
  // Items[0] is the "Columns" rule: it fits the tree, is refused for the excluded tree, and finds
  // no columns in a combo box.
  EXPECT_TRUE(AcceptRule(loc.prop_list, loc.prop_list.Items[0], files));
  EXPECT_FALSE(AcceptRule(loc.prop_list, loc.prop_list.Items[0], keep));
  EXPECT_FALSE(AcceptRule(loc.prop_list, loc.prop_list.Items[0], form->findChild<QComboBox*>("cbAction")));
}

TEST_F(ColumnsTest, ALanguageFileRetitlesColumnsAndSwitchingBackRestoresThem) {
  // The rule reads captions alone, so the originals hold no width, although a translation may
  // still supply one.
  AddRules({"Caption"});
  parse_components(loc, &window, true, false);
  TLanguageFileContents german;
  german.InComps = {
      {"frmFiles.tvFiles.Columns.1", "Caption=Größe", kRevision},
      {"frmFiles.tvFiles.Columns.2", "Caption=Anzahl", kRevision},
      {"frmFiles.tvFiles.Columns.3", "Caption=Leer", kRevision},
      {"frmFiles.tvKeep.Columns.0", "Caption=Bezeichnung", kRevision},
      {"frmFiles.twSums.Columns.0", "Caption=Summe|Width=140", kRevision},
      {"frmFiles.twSums.Columns.1", "Caption=Art|Width=99999999", kRevision},  // no such width
  };
  TLanguageFileContents english;
  english.LangCode = 1033;
  english.LocName = "English";
  TLocale_file* const languages[] = {AddLanguageFile("VPX_German.ini", german),
                                     AddLanguageFile("VPX_English.ini", english)};
  ASSERT_TRUE(languages[0] && languages[1]);
  // Taken before any language is selected, as the width that the impossible value in the German
  // file must not replace.
  const int kindWidth = sums->horizontalHeader()->sectionSize(1);
  const struct {
    int file;
    const char *name, *size, *kind, *sum;
  } steps[] = {
      {0, "Name", "Größe", "Art", "Summe"},
      {1, "Name", "Size", "Kind", "Sum"},
      {0, "Name", "Größe", "Art", "Summe"},
  };
  // The English file has no entries, so step 1 must bring back the originals instead of leaving
  // the German captions in place.
  for (const auto& step : steps) {
    loc.set_selected(languages[step.file]);
    EXPECT_EQ(Caption(files, 0), step.name) << step.file;
    EXPECT_EQ(Caption(files, 1), QString::fromUtf8(step.size)) << step.file;
    // The file offers "Anzahl" and "Leer" for these two columns, but unlinked columns must ignore
    // them.
    EXPECT_EQ(Caption(files, 2), "###") << step.file;
    EXPECT_EQ(Caption(files, 3), "") << step.file;
    EXPECT_EQ(Caption(keep, 0), "Name") << step.file;
    EXPECT_EQ(Caption(sums, 0), step.sum) << step.file;
    // The caption in this entry is applied even though the width beside it is refused.
    EXPECT_EQ(Caption(sums, 1), step.kind) << step.file;
    EXPECT_EQ(sums->horizontalHeader()->sectionSize(1), kindWidth) << step.file;
  }
  // The width of column 0 goes from 100 to 140 because the translation gives one, although the
  // rule names just the caption.
  EXPECT_EQ(sums->horizontalHeader()->sectionSize(0), 140);
}

// A property holding an object with properties of its own, read as lines: one "name=value"
// line per property, each linked by its index and written back by name or by index.
TEST_F(LocalisedWindowTest, AnObjectReadAsLinesIsTranslatedLineByLine) {
  auto* photo = new TPhotoHolder(form.get());
  photo->setObjectName("hoPhoto");
  auto* details = new TPhotoDetails(photo);
  photo->details = details;
  const struct {
    TPropKind kind;
    bool accepted;
  } kinds[] = {{PROP_STRINGS, true}, {PROP_STRINGS_ASSTRING, false}, {PROP_TEXT, false}};
  // Of the three kinds only PROP_STRINGS can read an object as lines. The refused rules are added
  // as well and must not produce an entry for the whole object, as checked below.
  for (const auto& k : kinds) {
    Tsaved_prop rule;
    rule.name = "details";
    rule.kind = k.kind;
    EXPECT_EQ(AcceptRule(loc.prop_list, rule, photo), k.accepted) << int(k.kind);
    loc.prop_list.Items.push_back(rule);
  }
  EXPECT_EQ(OriginalList(photo, "details").value_or(QStringList{"none"}).join('|').toStdString(),
            "objectName=|title=Sunset|note=Evening|rating=3");
  // The inherited objectName counts as a line even though it is empty. A missing property counts
  // 0, a plain text such as a caption 1, and a list as many as it has items.
  EXPECT_EQ(OriginalCount(photo, "details"), 4);
  EXPECT_EQ(OriginalCount(photo, "noSuchProperty"), 0);
  EXPECT_EQ(OriginalCount(save, "Caption"), 1);
  EXPECT_EQ(OriginalCount(action, "Items"), 4);

  loc.in_comps.direct_add("frmMain.hoPhoto.details.3").set_original("3");  // an English text without a name
  parse_components(loc, form.get(), true, false);
  for (const auto& [key, original] : {std::pair{"frmMain.hoPhoto.details.1", "title=Sunset"},
                                      std::pair{"frmMain.hoPhoto.details.2", "note=Evening"}}) {
    const Tin_comp_string* entry = loc.in_comps.Find(key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->original(), original);
  }
  EXPECT_EQ(loc.in_comps.Find("frmMain.hoPhoto.details"), nullptr);

  TLanguageFileContents file;
  file.InComps = {
      {"frmMain.hoPhoto.details.1", "title=Sonnenuntergang", kRevision},  // by the name it gives
      {"frmMain.hoPhoto.details.2", "Abend", kRevision},                 // by the English text's name
      {"frmMain.hoPhoto.details.3", "5", kRevision},                     // by the line's index
  };
  // The file is loaded after parsing, so the originals with their names are already in the table
  // when the translations are written.
  TLocale_file* german = AddLanguageFile("VPX_German.ini", file);
  ASSERT_NE(german, nullptr);
  loc.set_selected(german);
  EXPECT_EQ(details->title, "Sonnenuntergang");
  // "Abend" has no name of its own, so it takes "note" from the original "note=Evening".
  EXPECT_EQ(details->note, "Abend");
  // Neither "5" nor its original "3" gives a name, so index 3 picks the property, counted from
  // objectName at 0; the text is converted to the integer 5.
  EXPECT_EQ(details->rating, 5);
  loc.restore_original();
  EXPECT_EQ(details->title, "Sunset");
  EXPECT_EQ(details->note, "Evening");
  // The way back uses the index as well, since the original is just "3".
  EXPECT_EQ(details->rating, 3);
}

TEST_F(LocalisedWindowTest, WithoutTheActivationTriggerTheMainWindowStartsTheLocaliserOnce) {
  int initialised = 0;
  loc.OnInitDone = [&](TLocaliser&) { ++initialised; };
  InstallLocaliserWindows(loc, false);
  // Has to be ignored, because the localiser was installed without the activation trigger.
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  QCoreApplication::processEvents();
  EXPECT_EQ(initialised, 0);
  InitialiseLocaliserWindows();
  // A repeated call must do nothing: OnInitDone runs once in total.
  InitialiseLocaliserWindows();
  EXPECT_EQ(initialised, 1);
  SetRelocaliseComponentHook({});
}

}  // namespace

#include "LocalisableProps_test.moc"
