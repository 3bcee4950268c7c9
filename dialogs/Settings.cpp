// The settings dialog's window: its pages and control table, the reading and the write-back
// on OK, the enabling rules and the buttons that act at once.
#include "dialogs/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "online/UsageStats.h"
#include "dialogs/DialogSupport.h"
#include "dialogs/SettingsHost.h"
#include "dialogs/SettingsRules.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/system/SystemUtils.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/LocaleListBox.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "foundation/qt/TextRetranslation.h"

namespace dialogs {
namespace {

using foundation::kProductName;
using foundation::TranslateText;
using foundation::TT;

// The dialogs that exist, the newest last.
std::vector<TfrmSettings*>& LiveDialogs() {
  // The list is created on first use, so it needs no start-up order. It holds plain pointers and
  // owns nothing: the constructor adds a dialog and the destructor takes it out.
  static std::vector<TfrmSettings*> dialogs;
  return dialogs;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }
// Translates once, in the language of the moment, and remembers nothing. A text set through it has
// to be set again after a change of language, as RetranslateCodeTexts does for the entry with the
// other colours.
QString T(const char* text) { return Q(TranslateText(text)); }

// The widget with its text in the language of now, the English text remembered on it: the
// language is changed in this dialog, and a text that reads like another one in the language
// it was opened in still comes back right.
template <class TWidget>
TWidget* Captioned(TWidget* widget, const char* property, const char* english) {
  foundation::SetTranslated(widget, property, english);
  return widget;
}
// A button's caption without its accelerator marks, for use as a message box title: "&Import"
// would give "Import".
QString Caption(const QPushButton* button) { return button->text().remove('&'); }

constexpr const char* kFontNotice = TT(
    "Note:  If interface text is not readable, support for this language may be missing.");
// The link target is compared literally in BuildLanguagePage, so a translation has to keep the
// href as it is; only the words around it may change.
constexpr const char* kInstallLanguage = TT("Click <a href=\"inst-ealang\">here</a> to install it.");
constexpr const char* kMoreColors = TT("More Colors...");
constexpr const char* kProfilesFilter = "*.ini";
constexpr int kListMinimumCharacters = 3;  // the lists at their narrowest

}  // namespace

// Builds the widgets but reads no settings: the controls get their values in Prepare, before each
// run. The pages come first because the later steps (the loop over the lists, the thread items,
// RetranslateCodeTexts) use widgets that the page builders create.
TfrmSettings::TfrmSettings(ISettingsHost& host, QWidget* parent) : QDialog(parent), fHost(host) {
  foundation::DebugTrace("TfrmSettings.FormCreate Begin");
  LiveDialogs().push_back(this);
  setObjectName("frmSettings");
  foundation::SetTranslated(this, "windowTitle", TT("Settings"));
  pcSettings = new QTabWidget(this);
  pcSettings->setObjectName("pcSettings");
  const std::pair<QWidget*, const char*> pages[] = {{BuildGeneralPage(), TT("General")},
                                                     {BuildProcessingPage(), TT("Processing")},
                                                     {BuildAdvancedPage(), TT("Advanced")},
                                                     {BuildLanguagePage(), TT("Language")}};
  // The tab is added without a caption, and SetTranslatedTab then sets it at the index addTab
  // returns. addTab also takes ownership of the page, which was built without a parent.
  for (const auto& [page, caption] : pages)
    foundation::SetTranslatedTab(pcSettings, pcSettings->addTab(page, {}), caption);
  // Connected after the pages are in, because adding the first tab already emits currentChanged.
  // The signal comes only when the page really changes, be it by a click or by Prepare's
  // setCurrentIndex.
  connect(pcSettings, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == tsLanguage) LocaleListBox1->setFocus();
  });
  const auto button = [this](const char* name, const char* caption) {
    auto* b = Captioned(new QPushButton(this), "text", caption);
    b->setObjectName(name);
    return b;
  };
  btResetSettings = button("btResetSettings", TT("Reset to defaults"));
  btOK = button("btOK", TT("OK"));
  btOK->setDefault(true);
  btCancel = button("btCancel", TT("Cancel"));
  connect(btResetSettings, &QPushButton::clicked, this, [this] { ResetSettings(); });
  // Nothing is saved here: accept and reject both end in done(), and that is where OK and Cancel
  // part.
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btResetSettings);
  buttons->addStretch(1);
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcSettings);
  layout->addLayout(buttons);
  // The dialog keeps to the layout's size hint and the user can't resize it, so longer or shorter
  // texts after a change of language change the window itself.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The lists are as wide as their items in the language shown, and their least width is a
  // few characters: both follow a change of language both ways (a size taken once would keep
  // another language's width).
  for (QComboBox* box : findChildren<QComboBox*>()) {
    // findChildren sees just the boxes already in the dialog's tree, so this has to run after the
    // pages were added to the tab widget. A list created later would need these two calls of its
    // own.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMinimumContentsLength(kListMinimumCharacters);
  }

  // The item index is the setting's value: item 0 is "Auto" and item n is n threads. With a thread
  // count of 4 the list is Auto, 1, 2, 3, 4, and choosing "3" stores 3. An item put in between
  // would shift the stored numbers.
  cbThreads->addItem({});
  foundation::SetTranslatedItem(cbThreads, 0, TT("Auto"));
  for (int i = 1; i <= foundation::GetThreadCount(false); ++i) cbThreads->addItem(QString::number(i));
  // Gives the colour list's last entry and the tag link their first texts. The dialog isn't
  // visible yet, so no measuring is queued from here.
  RetranslateCodeTexts();
  // The file pickers and the program starter are function members, so the code that uses them can
  // run with others in their place. A picker returns the chosen path, or an empty string when the
  // user cancels, which the callers take as "do nothing".
  PickImportFile = [this] {
    QFileDialog dialog(this, Q(TranslateText("Import Profiles")), {}, kProfilesFilter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("ini");
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0).toStdString() : std::string();
  };
  PickExportFile = [this] {
    QFileDialog dialog(this, Q(TranslateText("Export Profiles")), {}, kProfilesFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets this one: "mine" is saved as "mine.ini".
    dialog.setDefaultSuffix("ini");
    dialog.selectFile("vorpex_profiles.ini");
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0).toStdString() : std::string();
  };
  // Starts the program detached, so it outlives the dialog and the application doesn't wait for
  // it. The argument goes in a list, not in a command line, so spaces in it need no quoting.
  StartProgram = [](const std::string& program, const std::string& argument, const std::string& folder) {
    return QProcess::startDetached(Q(program), {Q(argument)}, Q(folder));
  };
  foundation::DebugTrace("TfrmSettings.FormCreate End");
}

// Removes this dialog by value, wherever it stands in the list, so dialogs may be destroyed in any
// order and Current() doesn't return a dead one.
TfrmSettings::~TfrmSettings() { std::erase(LiveDialogs(), this); }

// The newest dialog still alive, or null when there is none; the caller doesn't own it.
TfrmSettings* TfrmSettings::Current() { return LiveDialogs().empty() ? nullptr : LiveDialogs().back(); }

// Makes a check box whose caption and hint follow the language. The hint may be null, and then the
// box has no tooltip. The caller places the box in a layout.
QCheckBox* TfrmSettings::Check(const char* name, const char* caption, const char* hint, QWidget* parent) {
  auto* box = Captioned(new QCheckBox(parent), "text", caption);
  box->setObjectName(name);
  if (hint) foundation::SetTranslated(box, "toolTip", hint);
  return box;
}

// The page is created without a parent and belongs to the tab widget once the constructor adds it.
// The two radio buttons exclude each other because they share the group box as parent.
QWidget* TfrmSettings::BuildGeneralPage() {
  auto* page = new QWidget;
  page->setObjectName("tsGeneral");
  auto* gbProfiles = Captioned(new QGroupBox(page), "title", TT("Profiles"));
  gbProfiles->setObjectName("gbProfiles");
  rbSelectLastProfile = Captioned(new QRadioButton(gbProfiles), "text", TT("Select last used profile"));
  rbSelectLastProfile->setObjectName("rbSelectLastProfile");
  rbSelectThisProfile = Captioned(new QRadioButton(gbProfiles), "text", TT("Always select this profile:"));
  rbSelectThisProfile->setObjectName("rbSelectThisProfile");
  cbDefaultProfile = new QComboBox(gbProfiles);
  cbDefaultProfile->setObjectName("cbDefaultProfile");
  cbDefaultProfile->setMinimumWidth(foundation::ScaleForDpi(180));
  // Uses clicked, not toggled: setChecked doesn't emit clicked, so filling the controls in
  // SettingsToControls doesn't run ProfileRadioClicked and can't disturb the profile being
  // selected there.
  for (QRadioButton* radio : {rbSelectLastProfile, rbSelectThisProfile})
    connect(radio, &QRadioButton::clicked, this, [this] { ProfileRadioClicked(); });
  ckRecentProfiles =
      Check("ckRecentProfiles", TT("Display recently used profiles"), TT("Displays recent profiles on top of the list"), gbProfiles);
  auto* profiles = new QGridLayout(gbProfiles);
  profiles->addWidget(rbSelectLastProfile, 0, 0, 1, 2);
  profiles->addWidget(rbSelectThisProfile, 1, 0);
  profiles->addWidget(cbDefaultProfile, 1, 1);
  profiles->addWidget(ckRecentProfiles, 2, 0, 1, 2);

  auto* gbSubfolders = Captioned(new QGroupBox(page), "title", TT("Subfolders"));
  ckIncludeSubfolders = Check("ckIncludeSubfolders", TT("Include subfolders"),
                              TT("Process pictures from all subfolders when a folder is selected"), gbSubfolders);
  ckRecreateFolderStruct =
      Check("ckRecreateFolderStruct", kRecreateFolderStructCaption,
            TT("If checked, subfolders are recreated on destination, else all images are flattened into one folder"),
            gbSubfolders);
  auto* subfolders = new QVBoxLayout(gbSubfolders);
  subfolders->addWidget(ckIncludeSubfolders);
  subfolders->addWidget(ckRecreateFolderStruct);

  ckSaveWindowSize = Check("ckSaveWindowSize", TT("Save window size and position"), nullptr, page);
  ckSearchDigitalFrames = Check("ckSearchDigitalFrames", TT("Search for tagged digital frames"),
                                TT("Checks for compatible removable media (digital frame, USB storage, smartphone, etc)"), page);
  lbTagDevice = new QLabel(page);
  lbTagDevice->setObjectName("lbTagDevice");
  lbTagDevice->setTextFormat(Qt::RichText);
  // The label holds a single link, so the handler needn't look at which one was activated.
  connect(lbTagDevice, &QLabel::linkActivated, this, [this] { TagDevice(); });
  ckCheckForUpdates = Check("ckCheckForUpdates", TT("Check for updates automatically"), nullptr, page);
  ckCollectUsageInfo = Check("ckCollectUsageInfo", TT("Collect anonymous usage information"),
                             TT("This will help us to improve the software"), page);
  btResetConfirmations = Captioned(new QPushButton(page), "text", TT("Reset Confirmations"));
  btResetConfirmations->setObjectName("btResetConfirmations");
  foundation::SetTranslated(btResetConfirmations, "toolTip", TT("Make all confirmation prompts appear again"));
  connect(btResetConfirmations, &QPushButton::clicked, this, [this] { ResetConfirmations(); });

  auto* frames = new QHBoxLayout;
  frames->addWidget(ckSearchDigitalFrames);
  frames->addWidget(lbTagDevice);
  frames->addStretch(1);
  auto* reset = new QHBoxLayout;
  reset->addStretch(1);
  reset->addWidget(btResetConfirmations);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(gbProfiles);
  layout->addWidget(gbSubfolders);
  layout->addWidget(ckSaveWindowSize);
  layout->addLayout(frames);
  layout->addWidget(ckCheckForUpdates);
  layout->addWidget(ckCollectUsageInfo);
  layout->addStretch(1);
  layout->addLayout(reset);
  return page;
}

QWidget* TfrmSettings::BuildProcessingPage() {
  auto* page = new QWidget;
  page->setObjectName("tsProcessing");
  ckShowPreview = Check("ckShowPreview", TT("Show preview"), TT("Preview images as they are processed (slower)"), page);
  ckBackupOriginals =
      Check("ckBackupOriginals", TT("Create backups of original files"), TT("Existing files will be renamed to .BAK"), page);
  ckRecycleBackups = Check("ckRecycleBackups", TT("Move backups to recycle bin when finished"), nullptr, page);
  ckMultithread =
      Check("ckMultithread", TT("Multithread processing"), TT("Process multiple images at once (depending on CPU)"), page);
  cbThreads = new QComboBox(page);
  cbThreads->setObjectName("cbThreads");
  // toggled also fires when code changes the box, so ApplyEnabling may run several times while
  // SettingsToControls is filling the page. That does no harm, as it only derives the enabled
  // states from the boxes as they stand.
  connect(ckBackupOriginals, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
  connect(ckMultithread, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
  auto* lbColor = Captioned(new QLabel(page), "text", TT("Replacement Color:"));
  lbColor->setObjectName("lbReplacementColor");
  clbReplacementColor = new QComboBox(page);
  clbReplacementColor->setObjectName("clbReplacementColor");
  foundation::SetTranslated(clbReplacementColor, "toolTip",
                            TT("Transparent areas will be replaced with this color if needed"));
  for (const auto& [name, color] : StandardColors())
    clbReplacementColor->addItem(ColorSwatch(color), T(name), QVariant(int(color)));
  // ColorChosen and RetranslateCodeTexts recognise this entry by being the last one, so nothing
  // may be appended after it.
  clbReplacementColor->addItem(QString());  // "More Colors...", captioned with the texts
  lbColor->setBuddy(clbReplacementColor);
  // activated is emitted for a choice by the user only, not for setCurrentIndex. ColorChosen can
  // therefore move the selection itself without being called again.
  connect(clbReplacementColor, &QComboBox::activated, this, [this](int index) { ColorChosen(index); });
  auto* gbFinished = Captioned(new QGroupBox(page), "title", TT("When operation is finished"));
  ckCopyFilenames = Check("ckCopyFilenames", TT("Copy filenames to clipboard"),
                          TT("Copy list of processed files to clipboard when finished"), gbFinished);
  ckAutoClose =
      Check("ckAutoClose", TT("Close automatically"), TT("Close application when finished (don't show summary)"), gbFinished);
  auto* finished = new QVBoxLayout(gbFinished);
  finished->addWidget(ckCopyFilenames);
  finished->addWidget(ckAutoClose);

  auto* grid = new QGridLayout;
  grid->addWidget(ckMultithread, 0, 0);
  grid->addWidget(cbThreads, 0, 1);
  grid->addWidget(lbColor, 1, 0);
  grid->addWidget(clbReplacementColor, 1, 1);
  // The empty third column takes the spare width, so the lists stay next to their captions.
  grid->setColumnStretch(2, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(ckShowPreview);
  layout->addWidget(ckBackupOriginals);
  auto* recycle = new QHBoxLayout;
  // The indent shows that recycling depends on the backup box above it; ApplyEnabling greys it out
  // with that box.
  recycle->addSpacing(foundation::ScaleForDpi(18));
  recycle->addWidget(ckRecycleBackups);
  layout->addLayout(recycle);
  layout->addLayout(grid);
  layout->addWidget(gbFinished);
  layout->addStretch(1);
  return page;
}

QWidget* TfrmSettings::BuildAdvancedPage() {
  auto* page = new QWidget;
  page->setObjectName("tsAdvanced");
  auto* GroupBox2 = Captioned(new QGroupBox(page), "title", TT("Profiles"));
  GroupBox2->setObjectName("GroupBox2");
  btResetProfiles = Captioned(new QPushButton(GroupBox2), "text", TT("Reset to stock profiles"));
  btResetProfiles->setObjectName("btResetProfiles");
  btImport = Captioned(new QPushButton(GroupBox2), "text", TT("Import..."));
  btImport->setObjectName("btImport");
  btExport = Captioned(new QPushButton(GroupBox2), "text", TT("Export..."));
  btExport->setObjectName("btExport");
  ckDeleteExistingProfiles = Check("ckDeleteExistingProfiles", TT("Delete existing profiles on import"),
                                   TT("Any existing profiles will be deleted before importing"), GroupBox2);
  connect(btResetProfiles, &QPushButton::clicked, this, [this] { ResetProfiles(); });
  connect(btImport, &QPushButton::clicked, this, [this] { ImportProfiles(); });
  connect(btExport, &QPushButton::clicked, this, [this] { ExportProfiles(); });
  auto* profiles = new QGridLayout(GroupBox2);
  profiles->addWidget(btResetProfiles, 0, 0);
  profiles->addWidget(btImport, 0, 1);
  profiles->addWidget(btExport, 0, 2);
  profiles->addWidget(ckDeleteExistingProfiles, 1, 0, 1, 3);

  auto* gbShellExt = Captioned(new QGroupBox(page), "title", TT("Shell extension"));
  gbShellExt->setObjectName("gbShellExt");
  ckShellExtSubmenu = Check("ckShellExtSubmenu", TT("Quick access for selected profiles:"),
                            TT("Display a submenu with the selected profiles"), gbShellExt);
  clbQuickProfiles = new QListWidget(gbShellExt);
  clbQuickProfiles->setObjectName("clbQuickProfiles");
  clbQuickProfiles->setMinimumHeight(foundation::ScaleForDpi(90));
  ckQuickProfilesImmediate = Check("ckQuickProfilesImmediate", TT("Start processing immediately"),
                                   TT("Processing is started immediately when using quick access"), gbShellExt);
  connect(ckShellExtSubmenu, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
  auto* shell = new QVBoxLayout(gbShellExt);
  shell->addWidget(ckShellExtSubmenu);
  shell->addWidget(clbQuickProfiles);
  shell->addWidget(ckQuickProfilesImmediate);

  ckAttachmentWarning = Check("ckAttachmentWarning", TT("Warn if attachment size is larger than"),
                              TT("Will warn if size is exceeded when sending by email"), page);
  sedAttachmentWarningLimit = new QSpinBox(page);
  sedAttachmentWarningLimit->setObjectName("sedAttachmentWarningLimit");
  // The box clamps what it is given: a stored limit of 0 shows as 1 and one of 250 as 100, and OK
  // then writes the clamped number back to the settings.
  sedAttachmentWarningLimit->setRange(1, 100);
  sedAttachmentWarningLimit->setSuffix(" MB");
  auto* attachment = new QHBoxLayout;
  attachment->addWidget(ckAttachmentWarning);
  attachment->addWidget(sedAttachmentWarningLimit);
  attachment->addStretch(1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(GroupBox2);
  layout->addWidget(gbShellExt);
  layout->addLayout(attachment);
  layout->addStretch(1);
  return page;
}

QWidget* TfrmSettings::BuildLanguagePage() {
  auto* page = new QWidget;
  page->setObjectName("tsLanguage");
  LocaleListBox1 = new foundation::TLocaleListBox(page);
  LocaleListBox1->setObjectName("LocaleListBox1");
  LocaleListBox1->set_Sorted(true);
  LocaleListBox1->set_localiser(foundation::TLocaliser::Current());
  HTMLabel1 = new QLabel(page);
  HTMLabel1->setObjectName("HTMLabel1");
  HTMLabel1->setTextFormat(Qt::RichText);
  HTMLabel1->setWordWrap(true);
  // Hidden until ShowFontNotice decides; Prepare asks the host each time the dialog is run.
  HTMLabel1->setVisible(false);
  connect(HTMLabel1, &QLabel::linkActivated, this, [this](const QString& link) {
    if (link == "inst-ealang") fHost.LaunchLanguagesControlPanel();
  });
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(LocaleListBox1, 1);
  layout->addWidget(HTMLabel1);
  return page;
}

// Sets the texts that are put together in code and so aren't remembered on a widget: the last
// colour entry, the tag link, the font notice and the quick profiles. It has to run after each
// change of language, and needs all the pages built.
void TfrmSettings::RetranslateCodeTexts() {
  clbReplacementColor->setItemText(clbReplacementColor->count() - 1, T(kMoreColors));
  // The translation is escaped before it goes into the rich text, so a "<" or "&" in it is shown
  // as a character and can't break the link around it.
  lbTagDevice->setText("<a href=\"tag\">" + Q(TranslateText("Click here to tag a device")).toHtmlEscaped() + "</a>");
  if (HTMLabel1->isVisible()) HTMLabel1->setText(FontNoticeText());
  fHost.RetranslateQuickProfiles(*clbQuickProfiles);
  // A dialog not shown yet is measured when it is shown.
  if (isVisible()) QMetaObject::invokeMethod(this, [this] { FitToTexts(); }, Qt::QueuedConnection);
}

void TfrmSettings::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Queued, so the measuring runs once control is back in the event loop and the showing is done,
  // not in the middle of the show event.
  QMetaObject::invokeMethod(this, [this] { FitToTexts(); }, Qt::QueuedConnection);
}

void TfrmSettings::FitToTexts() { foundation::MeasureLayoutsAgain(*this); }

// The notice, with the link to the desktop's language settings where there are such.
QString TfrmSettings::FontNoticeText() const {
  QString text = T(kFontNotice);
  if (fHost.LanguageSettingsAvailable()) text += " " + T(kInstallLanguage);
  return text;
}

// Brings an existing dialog up to date before it is shown: first the texts, since the language may
// have changed since it was built, then the lists and the values from the settings. Edits left
// over from a cancelled run are overwritten here.
void TfrmSettings::Prepare(int page) {
  foundation::RelocaliseForm(this);
  RetranslateCodeTexts();
  ShowFontNotice(fHost.FontNoticeShown());
  // This box is not a stored setting. It is cleared for each run, so that a choice to delete
  // profiles made earlier doesn't silently apply to a later import.
  ckDeleteExistingProfiles->setChecked(false);
  fHost.FillQuickProfiles(*clbQuickProfiles);
  SettingsToControls();
  // A page out of range opens the first one: with four pages, 0 to 3 are taken as they are, and -1
  // or 4 becomes 0.
  pcSettings->setCurrentIndex(page >= 0 && page < pcSettings->count() ? page : 0);
}

// Runs the dialog modally and returns true when it was accepted; by then done() has already stored
// the settings. The prompt's description is filled after Prepare, so it carries the title and tab
// text in the present language and for the page really shown.
bool TfrmSettings::Execute(int page) {
  Prepare(page);
  foundation::TPrompt describe;
  describe.Kind = foundation::TPrompt::TKind::Dialog;
  describe.Caption = windowTitle();
  describe.Content = pcSettings->tabText(pcSettings->currentIndex());
  return foundation::TPrompter::Instance().ExecDialogAccepted(*this, describe);
}

// The text is set even when the notice stays hidden, so it is in the right language whenever the
// label is shown.
void TfrmSettings::ShowFontNotice(bool show) {
  HTMLabel1->setText(FontNoticeText());
  HTMLabel1->setVisible(show);
}

// Copies the settings into the controls; ControlsToSettings is its counterpart, and a new setting
// needs a line in both. It runs in Prepare and again after a reset to defaults.
void TfrmSettings::SettingsToControls() {
  const foundation::TVorpexSettings& s = fHost.Settings();
  // Both buttons are set, and the order doesn't matter: Qt ignores unchecking the checked button
  // of an exclusive pair, but checking the other one clears it.
  rbSelectLastProfile->setChecked(!s.UseDefaultProfile);
  rbSelectThisProfile->setChecked(s.UseDefaultProfile);
  cbDefaultProfile->clear();
  for (const std::string& name : fHost.ProfileNames()) cbDefaultProfile->addItem(Q(name));
  // Adding the first item to an empty list selects it, so the selection is cleared again. An empty
  // selection is what "last used profile" looks like.
  cbDefaultProfile->setCurrentIndex(-1);
  // findText gives -1 when the stored profile no longer exists, and the max turns that into the
  // first profile. With no profiles at all the list stays without a selection.
  if (s.UseDefaultProfile) cbDefaultProfile->setCurrentIndex(std::max(0, cbDefaultProfile->findText(Q(s.ProfileStr))));
  ckRecentProfiles->setChecked(s.ShowRecentProfiles);
  ckIncludeSubfolders->setChecked(s.IncludeSubfolders);
  ckRecreateFolderStruct->setChecked(s.RecreateFolderStruct);
  ckSaveWindowSize->setChecked(s.SaveWindowSize);
  ckSearchDigitalFrames->setChecked(s.SearchDigitalFrames);
  ckCheckForUpdates->setChecked(s.CheckForUpdates);
  ckCollectUsageInfo->setChecked(s.CollectUsageInfo);
  ckShowPreview->setChecked(s.ShowPreview);
  ckBackupOriginals->setChecked(s.BackupOnOverwrite);
  ckRecycleBackups->setChecked(s.RecycleBackups);
  ckMultithread->setChecked(s.Multithread);
  cbThreads->setCurrentIndex(ThreadsItemIndex(s.Threads, cbThreads->count()));
  // The index is remembered as the last real colour, for ColorChosen to start from and to go back
  // to.
  fColorIndex = SelectColorInBox(*clbReplacementColor, s.ReplacementColor);
  ckCopyFilenames->setChecked(s.CopyFilenames);
  ckAutoClose->setChecked(s.AutoClose);
  ckShellExtSubmenu->setChecked(s.ShellExtSubmenu);
  ckQuickProfilesImmediate->setChecked(s.QuickProfilesImmediate);
  ckAttachmentWarning->setChecked(s.AttachmentWarning);
  sedAttachmentWarningLimit->setValue(s.AttachmentWarningLimit);
  // Needed even though the boxes' toggled signals call it too: a box that already had the right
  // state emits nothing, and the radio buttons aren't connected to it.
  ApplyEnabling();
}

void TfrmSettings::ControlsToSettings() {
  foundation::TVorpexSettings& s = fHost.Settings();
  s.UseDefaultProfile = rbSelectThisProfile->isChecked();
  // No selection is stored as an empty name, which is the case whenever "last used profile" is
  // chosen.
  s.ProfileStr = cbDefaultProfile->currentIndex() < 0 ? std::string() : cbDefaultProfile->currentText().toStdString();
  s.ShowRecentProfiles = ckRecentProfiles->isChecked();
  s.IncludeSubfolders = ckIncludeSubfolders->isChecked();
  s.RecreateFolderStruct = ckRecreateFolderStruct->isChecked();
  s.SaveWindowSize = ckSaveWindowSize->isChecked();
  // Forgets the window position stored earlier, so it isn't used after the option was turned off.
  if (!s.SaveWindowSize) s.MainFormTop = s.MainFormLeft = -1;
  s.SearchDigitalFrames = ckSearchDigitalFrames->isChecked();
  s.CheckForUpdates = ckCheckForUpdates->isChecked();
  s.CollectUsageInfo = ckCollectUsageInfo->isChecked();
  s.ShowPreview = ckShowPreview->isChecked();
  s.BackupOnOverwrite = ckBackupOriginals->isChecked();
  s.RecycleBackups = ckRecycleBackups->isChecked();
  s.Multithread = ckMultithread->isChecked();
  // The index is the thread count, with 0 for "Auto"; a list without a selection (-1) also becomes
  // 0.
  s.Threads = std::max(0, cbThreads->currentIndex());
  const QVariant color = clbReplacementColor->currentData(kColorBoxColorRole);
  // An entry without a colour of its own leaves the stored colour unchanged.
  if (color.isValid()) s.ReplacementColor = foundation::TColor(color.toInt());
  s.CopyFilenames = ckCopyFilenames->isChecked();
  s.AutoClose = ckAutoClose->isChecked();
  s.ShellExtSubmenu = ckShellExtSubmenu->isChecked();
  s.QuickProfilesImmediate = ckQuickProfilesImmediate->isChecked();
  s.AttachmentWarning = ckAttachmentWarning->isChecked();
  s.AttachmentWarningLimit = int32_t(std::lround(sedAttachmentWarningLimit->value()));
}

// Only greys controls out and never changes their values. RecycleBackups, for one, keeps its check
// and is stored as checked even while backups are off, and so comes back when they are turned on
// again.
void TfrmSettings::ApplyEnabling() {
  cbDefaultProfile->setEnabled(rbSelectThisProfile->isChecked());
  ckRecycleBackups->setEnabled(ckBackupOriginals->isChecked());
  cbThreads->setEnabled(ckMultithread->isChecked());
  clbQuickProfiles->setEnabled(ckShellExtSubmenu->isChecked());
  ckQuickProfilesImmediate->setEnabled(ckShellExtSubmenu->isChecked());
}

void TfrmSettings::ProfileRadioClicked() {
  cbDefaultProfile->setEnabled(rbSelectThisProfile->isChecked());
  // Selects the first profile when none is selected, so that OK doesn't store "always this
  // profile" with an empty name. A selection already made is kept.
  if (rbSelectThisProfile->isChecked() && cbDefaultProfile->currentIndex() < 0 && cbDefaultProfile->count() > 0)
    cbDefaultProfile->setCurrentIndex(0);
  if (rbSelectLastProfile->isChecked()) cbDefaultProfile->setCurrentIndex(-1);
}

// An ordinary colour is just remembered. The last entry opens the colour dialog instead: in a list
// of 10 items, index 9 does so and 0 to 8 are colours.
void TfrmSettings::ColorChosen(int index) {
  if (index != clbReplacementColor->count() - 1) {
    fColorIndex = index;
    return;
  }
  // The list itself already stands on the last entry, so the dialog's starting colour comes from
  // the remembered index. White is used when that entry has no colour.
  const QVariant current = clbReplacementColor->itemData(fColorIndex, kColorBoxColorRole);
  foundation::TColor color = current.isValid() ? foundation::TColor(current.toInt()) : 0x00FFFFFF;
  // An accepted colour is selected in the list and becomes the remembered one. On cancel the list
  // goes back to the previous colour, so it isn't left on the entry that only opens the dialog.
  if (ChooseColor(this, color))
    fColorIndex = SelectColorInBox(*clbReplacementColor, color);
  else
    clbReplacementColor->setCurrentIndex(fColorIndex);
}

// OK, Cancel, Escape and the window's close button all come through here. Only acceptance writes
// the controls back; otherwise they are simply left, and Prepare refills them next time. What the
// reset and import buttons did is not undone by Cancel.
void TfrmSettings::done(int result) {
  if (result == QDialog::Accepted) {
    // Taken before ControlsToSettings, which overwrites the same object; afterwards there would be
    // nothing to compare with, and the profiles wouldn't be reloaded when the option changes.
    const bool recentBefore = fHost.Settings().ShowRecentProfiles;
    ControlsToSettings();
    common::SetStatsEnabled(ckCollectUsageInfo->isChecked());
    fHost.Settings().Save();
    if (fHost.Settings().ShowRecentProfiles != recentBefore) fHost.ReloadProfiles();
  }
  // Called last, because it hides the dialog and ends the modal run: whoever waits for the result
  // finds the settings already stored.
  QDialog::done(result);
}

void TfrmSettings::Inform(const std::string& text, const QString& caption) {
  foundation::TPrompter::Instance().MessageBox(Q(text), caption, foundation::MB_ICONINFORMATION);
}

void TfrmSettings::ResetConfirmations() {
  // These two settings have no control in the dialog, so the write-back on OK leaves the values
  // set here alone.
  fHost.Settings().AutoSaveProfile = 2;
  fHost.Settings().ResizeOriginalWarning = true;
  Inform(TranslateText("All confirmation prompts have been reset."), Caption(btResetConfirmations));
}

void TfrmSettings::ResetSettings() {
  const QString caption = Caption(btResetSettings);
  if (foundation::TPrompter::Instance().MessageBox(
          Q(TranslateText("This will reset all settings to default values. Do you want to continue?")), caption,
          foundation::MB_YESNO | foundation::MB_ICONQUESTION) != foundation::IDYES)
    return;
  // Acts at once and is saved straight away, so closing the dialog with Cancel afterwards doesn't
  // bring the old settings back.
  fHost.Settings().SetDefaults(false);
  fHost.Settings().Save();
  // The recent profiles are gone from the settings: the main window's list loses them now.
  fHost.RefillProfileList();
  // The controls still show the old values, and OK would write them over the defaults; they are
  // filled again from the reset settings.
  SettingsToControls();
  Inform(TranslateText("Settings have been reset to default values."), caption);
}

// Takes effect at once. The list is refilled only after the host has put the stock profiles back,
// and the registry is written last, so that it follows the new profiles.
void TfrmSettings::ResetProfiles() {
  fHost.ResetProfilesToStock();
  fHost.FillQuickProfiles(*clbQuickProfiles);
  fHost.QuickProfilesToRegistry();
}

void TfrmSettings::ExportProfiles() {
  const std::string target = PickExportFile ? PickExportFile() : std::string();
  // An empty path means the picker was cancelled or isn't set; nothing is written or logged.
  if (target.empty()) return;
  // The chosen file is replaced only by a complete copy; a failure leaves it as it was.
  const bool copied = CopyProfilesFile(fHost.ProfilesFile(), target);
  // The outcome goes to the log only, as information or as a warning; unlike the import, the
  // export shows no message.
  foundation::AddLog(copied ? foundation::LK_INFO : foundation::LK_WARNING,
                     (copied ? "Profiles copied to \"" : "Unable to copy profiles to \"") + target + "\"");
}

// Brings in profiles in one of two ways, by replacing the profiles file with the chosen one or by
// merging into it, and reports the outcome in a message. The lists are refreshed only if the file
// changed.
void TfrmSettings::ImportProfiles() {
  const std::string source = PickImportFile ? PickImportFile() : std::string();
  if (source.empty()) return;
  const std::string& profilesFile = fHost.ProfilesFile();
  std::error_code ec;
  int added = 0;
  TImportOutcome outcome;
  // With no profiles file yet there is nothing to merge into, so the chosen file is copied whole,
  // just as when the existing profiles are to be deleted. The error code keeps exists() from
  // throwing; a failed check counts as "not there".
  if (ckDeleteExistingProfiles->isChecked() || !std::filesystem::exists(profilesFile, ec)) {
    outcome = CopyProfilesFile(source, profilesFile) ? TImportOutcome::ioReplaced : TImportOutcome::ioFailed;
  } else {
    // Merges the chosen file into the present one; the number returned decides the outcome through
    // MergeOutcome and is shown in the message.
    added = fHost.SyncProfiles(source, profilesFile, true, false);
    outcome = MergeOutcome(added);
  }
  if (outcome == TImportOutcome::ioReplaced || outcome == TImportOutcome::ioMerged) {
    // The order matters: the host reads the changed file first, then the quick list is rebuilt
    // from it, and the registry comes last.
    fHost.ReloadProfiles();
    fHost.FillQuickProfiles(*clbQuickProfiles);
    fHost.QuickProfilesToRegistry();
  }
  // Shown for failures too. The count is passed whatever the outcome, and is still 0 when the file
  // was copied and not merged.
  Inform(foundation::FormatTranslated(ImportMessage(outcome), added), kProductName);
}

void TfrmSettings::TagDevice() {
  const std::string folder = foundation::GetExeFolder();
  // The two parts are joined without a separator, so the folder has to end with one.
  const std::string program = folder + kTagDeviceProgram;
  std::error_code ec;
  if (std::filesystem::exists(program, ec)) {
    // The program's own folder is also its working folder. Its absence is reported below instead
    // of being left to a failed start.
    if (StartProgram) StartProgram(program, "-vir", folder);
    return;
  }
  foundation::TPrompter::Instance().MessageBox(Q(foundation::FormatTranslated("%s not found", kTagDeviceProgram)),
                                               kProductName, foundation::MB_ICONERROR);
}

}  // namespace dialogs
