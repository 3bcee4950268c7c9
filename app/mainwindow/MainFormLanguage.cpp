// The main window's texts on a language change: the texts given in code re-applied without
// counting as a change of options, the notice for a language the fonts may not show, the
// fallback when the chosen language file cannot be loaded, and the shell entries' texts.
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/options/DestinationMenu.h"
#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/MainFormHelp.h"
#include "app/options/OptionsBinding.h"
#include "app/options/OptionsPage.h"
#include "app/mainwindow/ProfileComboBox.h"
#include "app/files/ZefExplorerListview.h"
#include "dialogs/Settings.h"
#include "foundation/localiser/LocaleIds.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductModule.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/strings/TextUtils.h"
#include "foundation/profiles/VorpexProfile.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/QtTranslations.h"
#include "foundation/qt/TextRetranslation.h"
#include "platform/FontCoverage.h"

namespace app {
namespace {

using foundation::TranslateText;

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(const char* text) { return Q(TranslateText(text)); }

constexpr const char* kShellExtKey = "Software\\Pemberlake\\Tarnowell\\ShellExt";
constexpr const char* kFontNotice = foundation::TT(
    "Note:  If interface text not readable, click <a href=\"systemlang\">here</a> to load the system default. "
    "[<a href=\"dismiss\">Dismiss</a>]");

// The languages whose script the fonts of a system may lack, with fontconfig's tag.
struct TScriptLanguage {
  uint32_t Lcid;
  const char* FontLanguage;
};
constexpr TScriptLanguage kScriptLanguages[] = {
    {1028, "zh-tw"}, {1041, "ja"}, {1042, "ko"}, {1049, "ru"}, {2052, "zh-cn"}};

// The fontconfig tag of a language that may be unreadable; null for any other.
const char* ScriptLanguage(uint32_t lcid) {
  for (const TScriptLanguage& language : kScriptLanguages)
    if (language.Lcid == lcid) return language.FontLanguage;
  return nullptr;
}

void WriteShellExtTexts() {
  try {
    foundation::WriteRegString(foundation::HKEY_CURRENT_USER, kShellExtKey, "HelpText",
                               foundation::FormatTranslated("Process selected files with %s", foundation::kProductName));
    foundation::WriteRegString(foundation::HKEY_CURRENT_USER, kShellExtKey, "Submenu_Name",
                               TranslateText("Quick Profile"));
    foundation::WriteRegString(foundation::HKEY_CURRENT_USER, kShellExtKey, "Submenu_HelpText",
                               TranslateText("Direct access to selected profiles"));
  } catch (const std::exception& e) {
    foundation::AddLog(foundation::LK_WARNING, std::string("Shell extension texts not written: ") + e.what());
  }
}

}  // namespace

void TfrmMain::ConnectLocaliser(foundation::TLocaliser& localiser) {
  fLocaliser = &localiser;
  localiser.OnLocaleFileChanged = [this](foundation::TLocaliser&, foundation::TLocale_file* file) {
    LocalizerLocaleFileChanged(file);
  };
  localiser.OnLocaleFileChanging = [this](foundation::TLocaliser&, foundation::TLocale_file* oldFile,
                                          foundation::TLocale_file* newFile, bool& allowed) {
    LocalizerLocaleFileChanging(oldFile, newFile, allowed);
  };
  localiser.OnAutoLoadFailed = [this](foundation::TLocaliser&, const std::string& file, const std::string& error) {
    LocalizerAutoLoadFailed(file, error);
  };
}

QWidget* TfrmMain::BuildFontNotice(QWidget* parent) {
  lbFontNotice = new QLabel(parent);
  lbFontNotice->setObjectName("lbFontNotice");
  lbFontNotice->setTextFormat(Qt::RichText);
  lbFontNotice->setWordWrap(true);
  lbFontNotice->setVisible(false);
  connect(lbFontNotice, &QLabel::linkActivated, this, [this](const QString& link) {
    if (link == "systemlang" && fLocaliser) fLocaliser->locale_files.Select(uint32_t(0));
    lbFontNotice->setVisible(false);
  });
  return lbFontNotice;
}

bool TfrmMain::FontNoticeShown() const { return lbFontNotice && !lbFontNotice->isHidden(); }

void TfrmMain::LocTimerTimer() {
  LocTimer.stop();
  LocalizerLocaleFileChanged(nullptr);
}

void TfrmMain::LocalizerLocaleFileChanging(foundation::TLocale_file*, foundation::TLocale_file* newFile, bool&) {
  fShownTexts = foundation::CaptureShownTexts();
  const uint32_t lcid = newFile ? newFile->LCID() : 0;
  const char* language = ScriptLanguage(lcid);
  const uint32_t userLcid = foundation::UserDefaultLCID();
  bool show = language && lcid != userLcid;
  if (show) show = FontsCoverLanguage ? !FontsCoverLanguage(language) : !platform::FontsCoverLanguage(language);
  if (dialogs::TfrmSettings* settings = dialogs::TfrmSettings::Current(); settings && settings->isVisible())
    settings->ShowFontNotice(show);
  lbFontNotice->setText(T(kFontNotice));
  lbFontNotice->setVisible(show);
}

void TfrmMain::LocalizerAutoLoadFailed(const std::string& fileName, const std::string& errorMsg) {
  if (fLocaliser) fLocaliser->locale_files.Select(uint32_t(0));
  if (fileName.empty() || fCommandLine.Has("run") || foundation::PortableMode) return;
  const std::string text =
      errorMsg.empty() ? foundation::FormatTranslated("Unable to load locale file \"%s\"", fileName)
                       : foundation::FormatTranslated("Unable to load locale file \"%s\": %s", fileName, errorMsg);
  foundation::ActiveMonitorMessageBox(QString::fromStdString(text), foundation::kProductName,
                                      foundation::MB_ICONWARNING);
}

void TfrmMain::LocalizerLocaleFileChanged(foundation::TLocale_file*) {
  // Qt's own texts (file dialogs, standard buttons) in the same language.
  foundation::UseQtTranslations(fLocaliser && fLocaliser->selected() ? fLocaliser->selected()->LCID() : 0);
  if (!FInitialized) return;
  const bool modified = FSettingsModified;
  const bool saveEnabled = btSaveProfile->isEnabled();
  // The default copy mask in the language it was made in, to tell it from a mask of the user's.
  const std::string oldMask = foundation::ProfileDefaultMask();
  try {
    // The left menu, and the page header that takes its item's caption.
    for (int row = 0; row < AdvPolyMenu1->count(); ++row) {
      QListWidgetItem* item = AdvPolyMenu1->item(row);
      item->setText(T(item->data(kMenuEnglishRole).toString().toStdString().c_str()));
    }
    AdjustMenuWidth(true);
    if (auto* header = findChild<QLabel*>("lbImages")) header->setText(AdvPolyMenu1->item(pgImages)->text());
    // The foundation's run-time texts.
    const std::string newMask = DefaultCopyMask();
    foundation::SetProfileDefaultMask(newMask);
    foundation::SetByteSizeUnits({TranslateText("bytes"), TranslateText("KB"), TranslateText("MB"),
                                  TranslateText("GB"), TranslateText("TB")});
    // Captions and hints given in code.
    cddProfile->Footer()->setText(Q(TranslateText("Custom Profile")));
    cddProfile->setToolTip(Q(TranslateText("Select a profile (predefined set of parameters)")));
    edDestination->setToolTip(Q(TranslateText("Specify the destination folder")));
    btCancel->setText(T("Cancel"));
    UpdateFileCount();
    fFileList->SetEmptyCaption(T(kEmptyListCaption));
    FillExtensionFilter();
    // The special profiles' names, in one update of the list; the shown profile stays.
    const foundation::TVorpexProfile* shown = FProfile;
    const QString shownText = cddProfile->currentText();
    FProfiles->BeginUpdate();
    if (FProfileDesktop) FProfileDesktop->SetDisplayName(TranslateText("<Desktop Resolution>"));
    if (FProfileOriginal) FProfileOriginal->SetDisplayName(TranslateText("<Original Resolution>"));
    // The special profiles are made in code: their default mask follows the language.
    for (foundation::TVorpexProfile* special : {FProfileDesktop, FProfileOriginal})
      if (special && special->FilenameMask == oldMask) special->FilenameMask = newMask;
    FProfiles->EndUpdate();
    const QString name = shown && IsMember(shown) ? QString::fromStdString(shown->DisplayName()) : shownText;
    cddProfile->setCurrentIndex(cddProfile->FindProfileItem(name));
    // The destination field's fixed entries.
    if (fDestinationMenu) fDestinationMenu->RetranslateFixedItems();
    if (fDestinationTag == 1) edDestination->setText(Q(TranslateText("<Same Folder as Original>")));
    if (fDestinationTag == 2) edDestination->setText(Q(TranslateText("<Desktop>")));
    if (SettingsHooks().OptionsTextsChanged) {
      SettingsHooks().OptionsTextsChanged();
    } else if (fOptionsPage) {
      QEvent changed(QEvent::LanguageChange);
      QCoreApplication::sendEvent(fOptionsPage, &changed);
    }
    // The renaming mask: the default copy mask put there automatically follows the language.
    if (fOptionsPage) fOptionsPage->DefaultMaskChanged(oldMask);
    if (dialogs::TfrmSettings* settings = dialogs::TfrmSettings::Current()) settings->RetranslateCodeTexts();
    // Every other caption of the open windows that shows one of the program's texts.
    foundation::RetranslateShownTexts(fShownTexts);
    // The help panel's texts, and the help it shows, in the new language.
    if (fMainHelp) fMainHelp->RetranslatePanel();
    // The crash reporter's words, once it runs.
    if (fMainHelp) fMainHelp->RetranslateCrashReports();
    // The window's least width follows the new texts of every page, those not shown included.
    foundation::MeasureLayoutsAgain(*this);
    FitLeastWidth();
    if (!foundation::PortableMode) {
      WriteShellExtTexts();
      if (SettingsHooks().ShellTextsChanged)
        SettingsHooks().ShellTextsChanged();
      else
        QuickProfilesToRegistry(false);
    }
  } catch (const std::exception&) {
    foundation::AddLog(foundation::LK_WARNING, "Exception in OnLocaleFileChanged");
    return;
  }
  FSettingsModified = modified;
  btSaveProfile->setEnabled(saveEnabled);
}

}  // namespace app
