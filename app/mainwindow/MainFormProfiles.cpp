// The main window's profile management: the drop-down's items and the profile it shows,
// New, Save, Create Copy, Rename and Delete, the question before unsaved changes are lost,
// reloading, the stock profiles and merging profiles files. Every write of the profiles
// file replaces it in one step, so a failure leaves the file as it was.
#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

#include "app/mainwindow/MainForm.h"
#include "app/options/OptionsPage.h"
#include "app/mainwindow/ProfileNaming.h"
#include "app/mainwindow/ProfilePageHooks.h"
#include "dialogs/ProfileName.h"
#include "foundation/ini/IniDocument.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/profiles/ProfileSync.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"

namespace app {
namespace {

using foundation::TranslateText;
using foundation::TVorpexProfile;

using foundation::kProductName;
// Height in unscaled pixels; AddProfileHeader and AddProfileItem both pass it through ScaleForDpi,
// so headers and items stay equally high.
constexpr int kProfileItemHeight = 19;
// The button ids AskSaveProfile gives its task dialog; it takes an answer with neither id as a
// cancel.
constexpr int kSaveAnswer = 100;
constexpr int kDontSaveAnswer = 101;

// A function-local static is built on first use, so hooks can be set early. Only this file gets
// the writable reference; others read through ProfilePageHooks.
TProfilePageHooks& PageHooks() {
  static TProfilePageHooks hooks;
  return hooks;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(const char* text) { return Q(TranslateText(text)); }

// Set hooks stand in for the options page as a whole.
bool PageStandsIn() {
  // One of these three hooks is enough to cut off fOptionsPage for all three jobs, so values never
  // go out through a hook and come back from the real page. AskProfileName is not counted, as it
  // replaces a dialog and not the page.
  const TProfilePageHooks& h = PageHooks();
  return h.ControlsToProfile || h.ProfileToControls || h.ValidateResolution;
}

int Ask(const std::string& text, unsigned flags) {
  return foundation::TPrompter::Instance().MessageBox(Q(text), kProductName, flags);
}

}  // namespace

// Replaces the whole set: a hook left empty in the new one is unset afterwards, even if it was set
// before.
void SetProfilePageHooks(TProfilePageHooks hooks) { PageHooks() = std::move(hooks); }
const TProfilePageHooks& ProfilePageHooks() { return PageHooks(); }

QWidget* TfrmMain::BuildProfileBar(QWidget* parent) {
  auto* bar = new QWidget(parent);
  cddProfile = new TProfileComboBox(bar);
  cddProfile->setObjectName("cddProfile");
  cddProfile->OnFooter = [this] { NewProfile(); };
  // Both bottoms are taken in screen coordinates because the box and the viewport are different
  // widgets. With the viewport ending at y 900 and the box at 140 the list has 760 pixels; the
  // result is negative when the box lies below the visible area.
  cddProfile->SpaceBelow = [this] {
    // Down to the bottom of the options panel's visible area.
    const QWidget* area = fOptionsScroll ? fOptionsScroll->viewport() : nullptr;
    if (!area) return 0;
    const int bottom = area->mapToGlobal(QPoint(0, area->height())).y();
    return bottom - cddProfile->mapToGlobal(QPoint(0, cddProfile->height())).y();
  };
  // Qt emits activated for a choice by the user, even of the item already shown, but not for
  // setCurrentIndex. Code that sets the index must therefore call ShowProfile itself when the
  // controls are to follow.
  connect(cddProfile, &QComboBox::activated, this, [this] { ShowProfile(); });
  const auto button = [bar](const char* name, const char* caption) {
    auto* tool = new QToolButton(bar);
    tool->setObjectName(name);
    tool->setText(T(caption));
    tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return tool;
  };
  btNewProfile = button("btNewProfile", foundation::TT("New"));
  btSaveProfile = button("btSaveProfile", "Save");
  btDeleteProfile = button("btDeleteProfile", foundation::TT("Delete"));
  puProfile = new QMenu(bar);
  puProfile->setObjectName("puProfile");
  mnuCopyProfile = puProfile->addAction(T("Create Copy"), this, [this] { CopyProfile(); });
  mnuRenameProfile = puProfile->addAction(T("Rename"), this, [this] { RenameProfile(); });
  // Create Copy and Rename sit on a menu button of their own, so they stay at hand while
  // Save is disabled.
  auto* more = new QToolButton(bar);
  more->setObjectName("btProfileMenu");
  more->setArrowType(Qt::DownArrow);
  more->setMenu(puProfile);
  more->setPopupMode(QToolButton::InstantPopup);
  more->setToolTip(T("Create Copy") + " / " + T("Rename"));
  connect(btNewProfile, &QToolButton::clicked, this, [this] { NewProfile(); });
  connect(btSaveProfile, &QToolButton::clicked, this, [this] { SaveProfile(); });
  connect(btDeleteProfile, &QToolButton::clicked, this, [this] { DeleteProfile(); });
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(cddProfile, 1);
  row->addWidget(btNewProfile);
  row->addWidget(btSaveProfile);
  row->addWidget(btDeleteProfile);
  row->addWidget(more);
  UpdateProfileButtons();
  return bar;
}

QAbstractButton* TfrmMain::NewProfileButton() const { return btNewProfile; }
QAbstractButton* TfrmMain::SaveProfileButton() const { return btSaveProfile; }
QAbstractButton* TfrmMain::DeleteProfileButton() const { return btDeleteProfile; }

// The caption is an English text, translated here; AddProfileItem shows its caption as given,
// since profile names are the user's.
void TfrmMain::AddProfileHeader(const std::string& caption) {
  cddProfile->AddHeader(T(caption.c_str()), foundation::ScaleForDpi(kProfileItemHeight));
}

void TfrmMain::AddProfileItem(const std::string& caption, int index) {
  cddProfile->AddItem(Q(caption), index, foundation::ScaleForDpi(kProfileItemHeight));
}

void TfrmMain::SelectProfileIndex(int index) {
  if (index < 0 || index >= cddProfile->count()) return;
  // Headers are not profiles: the next profile item (two headers may stand together when no
  // recent profile exists any more).
  while (index < cddProfile->count() && cddProfile->IsHeader(index)) ++index;
  // Only headers were left up to the end of the list: the selection and the edited profile stay as
  // they are.
  if (index >= cddProfile->count()) return;
  cddProfile->setCurrentIndex(index);
  ShowProfile();
}

bool TfrmMain::ProfileExists(const std::string& name) const {
  return FProfiles && FProfiles->GetProfileByName(name) != nullptr;
}

QString TfrmMain::CancelCaption() const { return btCancel->text(); }
QFont TfrmMain::CancelFont() const { return btCancel->font(); }

// Compares addresses and never reads through the pointer. False for null, for a missing list and
// for the detached profile that ShowProfile makes, which the list does not own.
bool TfrmMain::IsMember(const TVorpexProfile* profile) const {
  if (!profile || !FProfiles) return false;
  for (int i = 0; i < FProfiles->Count(); ++i)
    if (FProfiles->Item(i) == profile) return true;
  return false;
}

// A set hook comes first. The options page is used only while no hook stands in for it, and with
// neither the call does nothing.
void TfrmMain::ProfileToControls(const TVorpexProfile& profile) {
  if (PageHooks().ProfileToControls)
    PageHooks().ProfileToControls(profile);
  else if (fOptionsPage && !PageStandsIn())
    fOptionsPage->ProfileToComponents(profile);
}

void TfrmMain::ControlsToProfile(TVorpexProfile& profile) {
  if (PageHooks().ControlsToProfile)
    PageHooks().ControlsToProfile(profile);
  else if (fOptionsPage && !PageStandsIn())
    fOptionsPage->ComponentsToProfile(profile);
}

// Writes the controls into the edited profile before handing it out, so the caller sees unsaved
// edits too. For a profile of the list these last until ShowProfile restores it. Null when no
// profile is being edited.
TVorpexProfile* TfrmMain::GetCurrentProfile() {
  if (!FProfile) return nullptr;
  ControlsToProfile(*FProfile);
  return FProfile;
}

// The name goes in as the proposed text and comes back as the answer. On false the callers stop
// before they have changed anything.
bool TfrmMain::AskProfileName(const std::string& caption, std::string& name) {
  if (PageHooks().AskProfileName) return PageHooks().AskProfileName(caption, name);
  dialogs::TfrmProfileName prompt(this, this);
  return prompt.Execute(caption, name);
}

// Sets Delete, Rename and Create Copy from the edited profile; does nothing until the bar is
// built. Save is left out, because it depends on unsaved changes and is switched where those arise
// or end.
void TfrmMain::UpdateProfileButtons() {
  if (!btDeleteProfile) return;
  btDeleteProfile->setEnabled(FProfile && FProfile->CanSave && IsMember(FProfile));
  // Names starting with '<' belong to the special profiles, such as "<Desktop Resolution>", and
  // cannot be renamed.
  mnuRenameProfile->setEnabled(!cddProfile->currentText().startsWith('<') && IsMember(FProfile));
  mnuCopyProfile->setEnabled(FProfile != nullptr);
}

void TfrmMain::SetSettingsModified() {
  // FProfileChange is set while ShowProfile fills the controls; without this test, the change
  // signals of that filling would count as edits by the user.
  if (FProfileChange || !FProfile || !FProfile->CanSave) return;
  FSettingsModified = true;
  btSaveProfile->setEnabled(true);
}

void TfrmMain::ReportProfilesWriteFailure() {
  Ask(foundation::FormatTranslated("Profiles file \"%s\" could not be written.", fProfilesFile),
      foundation::MB_ICONERROR);
}

// Makes the profile named in the drop-down the edited one and loads it into the controls. A name
// the list does not know, or none, gives a new detached profile instead, so FProfile is never null
// afterwards.
void TfrmMain::ShowProfile() {
  FProfileChange = true;
  // Unsaved edits of the profile shown so far are dropped.
  if (IsMember(FProfile)) FProfile->Restore();
  // Comes after Restore, which would otherwise overwrite the sizes set here.
  SetDesktopProfileSize();
  const std::string text = cddProfile->currentText().toStdString();
  TVorpexProfile* profile = text.empty() ? nullptr : FProfiles->GetProfileByName(text);
  if (profile) {
    FProfile = profile;
    btSaveProfile->setEnabled(false);
  } else {
    // The assignment destroys the previous detached profile, to which FProfile may still point
    // until the next line. Save is enabled on this path because the new profile is stored nowhere
    // yet; SaveProfile moves it into the list.
    fDetachedProfile = std::make_unique<TVorpexProfile>(FProfiles.get());
    FProfile = fDetachedProfile.get();
    cddProfile->setCurrentIndex(-1);
    btSaveProfile->setEnabled(true);
  }
  ProfileToControls(*FProfile);
  if (profile) ProfileToDestination(*FProfile);
  // Cleared only after the controls are filled, so a profile just shown starts without changes.
  FSettingsModified = false;
  UpdateProfileButtons();
  // Starting the single-shot timer again restarts its delay, so several quick changes of profile
  // end in one preview reload.
  PreviewTimer.start();
  FProfileChange = false;
}

// Removes the saveable profiles of that name from the list, except the one to keep. Runs from the
// end, so an extraction does not shift the entries still to be visited.
void TfrmMain::ReleaseName(const std::string& name, const TVorpexProfile* keep) {
  for (int i = FProfiles->Count() - 1; i >= 0; --i) {
    TVorpexProfile* other = FProfiles->Item(i);
    if (other == keep || !other->CanSave || other->DisplayName() != name) continue;
    // Must come before Extract: the ownership it returns is dropped at once, which destroys the
    // profile.
    if (other == FProfile) FProfile = nullptr;
    FProfiles->Extract(*other);
  }
}

void TfrmMain::NewProfile() {
  std::string name;
  if (!AskProfileName(TranslateText("New profile"), name)) return;
  ReleaseName(name, nullptr);
  TVorpexProfile& profile = FProfiles->Add(true);
  profile.SetDisplayName(name);
  SelectProfile(name);
  // Set after the selection, because showing a listed profile disables Save, while this one has
  // not been written yet.
  btSaveProfile->setEnabled(true);
}

// Saves a listed profile in place or under a new name, or moves the detached one into the list.
// False after a refused resolution, a cancelled name or a failed write; the changes then stay
// marked as unsaved.
bool TfrmMain::SaveProfile() {
  if (PageHooks().ValidateResolution ? !PageHooks().ValidateResolution()
                                     : fOptionsPage && !PageStandsIn() && !fOptionsPage->ValidateResolution())
    return false;
  if (!FProfile) return false;
  if (IsMember(FProfile) && !FProfile->DisplayName().empty()) {
    // The name is asked for when the profile cannot be overwritten, has a fixed resolution, or the
    // setting wants it each time. A profile that cannot be saved offers an empty name; an
    // unchanged name goes on to a save in place.
    if (!FProfile->CanSave || FProfile->FixedRes || fSettings->NamePromptOnSave) {
      std::string name = FProfile->CanSave ? FProfile->DisplayName() : std::string();
      if (!AskProfileName(TranslateText("Save profile"), name)) return false;
      if (name != FProfile->DisplayName()) {
        // A new profile with the controls' values; the one shown so far keeps its stored values.
        auto added = std::make_unique<TVorpexProfile>(FProfiles.get());
        added->Assign(FProfile);
        ControlsToProfile(*added);
        added->SetDisplayName(name);
        added->CanSave = true;
        added->FixedRes = false;
        added->UserDefined = true;
        added->SetNewUnsaved(true);
        FProfile->Restore();
        SetDesktopProfileSize();  // the special profiles keep their sizes
        // Before Adopt, or the new profile would be removed as a bearer of its own name. The
        // profile shown so far has a different name here, so it is not touched.
        ReleaseName(name, nullptr);
        FProfile = &FProfiles->Adopt(std::move(added));
        cddProfile->setCurrentIndex(cddProfile->FindProfileItem(Q(name)));
      }
    }
  } else {
    std::string name;
    if (!AskProfileName(TranslateText("Save profile"), name)) return false;
    ReleaseName(name, nullptr);
    FProfile->SetDisplayName(name);
    // The list takes over the ownership, and FProfile follows the reference it returns.
    FProfile = &FProfiles->Adopt(std::move(fDetachedProfile));
    cddProfile->setCurrentIndex(cddProfile->FindProfileItem(Q(name)));
  }
  ControlsToProfile(*FProfile);
  FProfile->UserDefined = true;
  if (!FProfiles->Save(*FProfile)) {
    ReportProfilesWriteFailure();
    return false;
  }
  FSettingsModified = false;
  btSaveProfile->setEnabled(false);
  UpdateProfileButtons();
  return true;
}

// True means the caller may go on, whether the changes were saved or given up; false means it must
// stop.
bool TfrmMain::AskSaveProfile() {
  // A run started at once (by "run" or a quick profile) neither asks nor saves.
  if (!FSettingsModified || FStartImmediately) return true;
  // 0 goes on without saving, 1 saves without asking, and other values bring up the question.
  switch (fSettings->AutoSaveProfile) {
    case 0: return true;
    case 1: return SaveProfile();
    default: break;
  }
  foundation::TPrompt prompt;
  prompt.Kind = foundation::TPrompt::TKind::TaskDialog;
  prompt.Caption = T("Profile not saved");
  prompt.Flags = foundation::MB_ICONINFORMATION;
  prompt.Instruction = T("Some settings in the profile were changed");
  prompt.Content = T("Do you want to save the profile?");
  prompt.Buttons = {{T("Save"), {}, kSaveAnswer}, {T("Don't save"), {}, kDontSaveAnswer}};
  prompt.Verification = T("Do not ask again");
  prompt.Cancellable = true;
  const foundation::TPromptAnswer answer = foundation::TPrompter::Instance().TaskDialog(prompt);
  if (answer.Id != kSaveAnswer && answer.Id != kDontSaveAnswer) return false;  // cancelled
  const bool saved = answer.Id == kSaveAnswer && SaveProfile();
  // Stores the choice as the value the switch above reads next time: Save gives 1, Don't save
  // gives 0.
  if (answer.Verified) fSettings->AutoSaveProfile = answer.Id == kSaveAnswer ? 1 : 0;
  if (answer.Id == kSaveAnswer && !saved) return false;  // the changes stay marked, so they are asked for again
  FSettingsModified = false;
  return true;
}

void TfrmMain::CopyProfile() {
  if (!FProfile) return;
  // The callback tells which names are taken. No ReleaseName follows, so the copy relies on
  // getting a free name.
  const std::string name =
      ProfileCopyName(cddProfile->currentText().toStdString(), TranslateText("Copy"),
                      [this](const std::string& candidate) { return ProfileExists(candidate); });
  // Before Assign, so that the copy takes the unsaved edits on screen as well.
  ControlsToProfile(*FProfile);
  auto copy = std::make_unique<TVorpexProfile>(FProfiles.get());
  copy->Assign(FProfile);
  copy->SetDisplayName(name);
  copy->CanSave = true;
  copy->UserDefined = true;
  copy->FixedRes = false;
  copy->SetNewUnsaved(true);
  TVorpexProfile& added = FProfiles->Adopt(std::move(copy));
  if (!FProfiles->Save(added)) ReportProfilesWriteFailure();  // the copy stays, unsaved
  SelectProfile(name);
}

void TfrmMain::RenameProfile() {
  if (!IsMember(FProfile) || cddProfile->currentText().startsWith('<')) return;
  const std::string old = FProfile->DisplayName();
  std::string name = old;
  if (!AskProfileName(TranslateText("Rename profile"), name)) return;
  ControlsToProfile(*FProfile);
  // One write: the old section leaves and the new one comes in the same replacement.
  FProfiles->DeleteFromFile(*FProfile);
  // FProfile is passed as the one to keep because it still has its old name: confirming the dialog
  // with the name unchanged would otherwise remove the very profile being renamed.
  ReleaseName(name, FProfile);
  FProfile->SetDisplayName(name);
  if (!FProfiles->Save(*FProfile)) {
    // The old name must be back before the reload, which carries a never saved profile across
    // under the name it has then.
    FProfile->SetDisplayName(old);
    ReloadProfiles();  // the file is as it was: show it as it is
    SelectProfile(old);
    ReportProfilesWriteFailure();
    return;
  }
  SelectProfile(name);
}

void TfrmMain::DeleteProfile() {
  const int index = GetSelectedProfileIndex();
  if (index < 0 || !IsMember(FProfile)) return;
  const std::string question = foundation::FormatTranslated("Are you sure to delete the profile \"%s\"?",
                                                            cddProfile->currentText().toStdString());
  if (Ask(question, foundation::MB_YESNO | foundation::MB_ICONQUESTION) != foundation::IDYES) return;
  // Delete ends the profile's life, so FProfile is cleared first and nothing reached from there
  // can use it.
  TVorpexProfile* gone = std::exchange(FProfile, nullptr);
  const bool written = FProfiles->Delete(*gone, IsStockProfile(gone->DisplayName()));
  // Selects the entry before the deleted one: index 5 gives 4, and index 0 stays 0. If 4 is a
  // header, the selection moves on to 5, the entry that followed the deleted profile.
  SelectProfileIndex(std::max(index - 1, 0));
  if (!written) ReportProfilesWriteFailure();
}

// Reads the list from the file again and shows the same name. A new profile never saved is not in
// the file, so it is taken out before the load and adopted again at the end.
void TfrmMain::ReloadProfiles() {
  std::unique_ptr<TVorpexProfile> kept;
  if (IsMember(FProfile) && FProfile->CanSave && FProfile->NewUnsaved()) kept = FProfiles->Extract(*FProfile);
  const QString shown = cddProfile->currentText();
  // Loading replaces the profiles, so the old pointer must not reach ShowProfile, which would
  // restore through it if a new profile had the same address.
  FProfile = nullptr;
  try {
    FProfiles->Load();
  } catch (const std::exception&) {
    foundation::AddLog(foundation::LK_WARNING, "Loading of profiles failed.");
  }
  cddProfile->setCurrentIndex(cddProfile->FindProfileItem(shown));
  ShowProfile();
  if (kept) {
    const std::string name = kept->DisplayName();
    // A profile from the file with the same name gives way to the unsaved one.
    ReleaseName(name, nullptr);
    FProfiles->Adopt(std::move(kept));
    SelectProfile(name);
  }
}

// Reads the stock file anew at each call, and matches the profile's name against its section
// names. A missing or unreadable file gives false.
bool TfrmMain::IsStockProfile(const std::string& name) const {
  foundation::TIniDocument stock(true);
  return std::filesystem::exists(fStockProfilesFile) && stock.LoadFromFile(fStockProfilesFile) &&
         stock.SectionExists(name);
}

bool TfrmMain::ResetProfilesToStock() {
  if (Ask(TranslateText("This will delete all user defined profiles, and restore stock profiles. Are you sure?"),
          foundation::MB_YESNO | foundation::MB_ICONWARNING) != foundation::IDYES)
    return false;
  std::string bytes;
  // The write starts only after a complete read, so a stock file that is missing or over the size
  // limit leaves the user's profiles as they were.
  const bool done = foundation::ReadFileCapped(fStockProfilesFile, foundation::TIniDocument::kMaxFileSize, bytes) ==
                        foundation::TFileRead::Read &&
                    foundation::ReplaceFileAtomically(fProfilesFile, bytes);
  if (done) {
    FProfile = nullptr;  // forgotten, even when it was new
    ReloadProfiles();
  }
  Ask(done ? TranslateText("Profiles have been reset.") : TranslateText("Reset failed."),
      foundation::MB_ICONINFORMATION);
  return done;
}

// Supplies the log and the overwrite question to the foundation's function and passes its result
// on. Works on the files alone: the list in memory is not reloaded here.
int TfrmMain::SyncProfiles(const std::string& sourceFile, const std::string& destFile, bool overwritePrompt,
                           bool stock) {
  foundation::TSyncServices services;
  services.LogInfo = [](const std::string& text) { foundation::AddLog(foundation::LK_INFO, text); };
  services.AskOverwrite = [] {
    return Ask(TranslateText("Some profiles already exist. Do you want to overwrite them?"),
               foundation::MB_YESNO | foundation::MB_ICONQUESTION) == foundation::IDYES;
  };
  // The qualification is needed: the plain name would find this method itself.
  return foundation::SyncProfiles(sourceFile, destFile, overwritePrompt, stock, services);
}

}  // namespace app
