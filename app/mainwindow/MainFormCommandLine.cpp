// The main window's side of the command line: the list file, paths and option switches of
// the first activation, the end of a command line that cannot be carried out, a cancel by
// signal, and the export of the options as a shell script.
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>

#include "online/UsageStats.h"
#include "app/start/ActivationHooks.h"
#include "app/files/FileAdding.h"
#include "app/files/ZefExplorerListview.h"
#include "app/start/BatchFile.h"
#include "app/start/CommandLineSwitches.h"
#include "app/options/DestinationMenu.h"
#include "app/mainwindow/MainForm.h"
#include "app/options/OptionsPage.h"
#include "app/mainwindow/ProfilePageHooks.h"
#include "app/run/ProgressForm.h"
#include "app/run/RunSummary.h"
#include "engine/PicVorpex.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "platform/Spawn.h"

namespace app {
namespace {

using foundation::AddLog;
using foundation::kProductName;
using foundation::TranslateText;
namespace fs = std::filesystem;

constexpr const char* kOptiPng = "optipng";
constexpr const char* kMailClient = "xdg-email";

TActivationHooks& Hooks() {
  static TActivationHooks hooks;
  return hooks;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

void Inform(const std::string& text, unsigned icon) {
  foundation::ActiveMonitorMessageBox(Q(text), kProductName, icon);
}

}  // namespace

void SetActivationHooks(TActivationHooks hooks) { Hooks() = std::move(hooks); }
const TActivationHooks& ActivationHooks() { return Hooks(); }

void TfrmMain::PrepareActivationServices() {
  // The PNG optimiser beside the program or on PATH.
  const bool found = platform::ProgramAvailable(kOptiPng, true);
  const std::string note = found ? std::string() : foundation::FormatTranslated("%s not found", kOptiPng);
  if (Hooks().OptiPngState)
    Hooks().OptiPngState(found, note);
  else if (fOptionsPage)
    fOptionsPage->SetOptiPngAvailable(found, note);
  if (Hooks().FillDestinationDrives)
    Hooks().FillDestinationDrives(fCommandLine.Switch("target"));
  else
    fDestinationMenu->FillDestinationDrives(fCommandLine.Switch("target").value_or(""));
}

bool TfrmMain::TakeCommandLine() {
  if (fCommandLine.Has("co")) {
    if (Hooks().WriteUpdateFile)
      Hooks().WriteUpdateFile();
    else
      WriteUpdateFile();
    close();
    return false;
  }
  if (fCommandLine.Has("run")) {
    FStartImmediately = true;
    Timer1.start();
  }
  if (const auto list = fCommandLine.ValueOrNext("fl")) {
    std::error_code ec;
    bool read = fs::is_regular_file(*list, ec);
    try {
      if (read) LoadFileListFile(*list);
    } catch (const std::exception&) {
      read = false;
    }
    if (!read) {
      Inform(foundation::FormatTranslated("Filelist not found \"%s\"", *list), foundation::MB_ICONINFORMATION);
      CloseRefused();
      return false;
    }
    ShowPage(pgOptions);
  } else if (!Embedding()) {
    // The paths of a drop or a quick-profile verb were taken over with the shell's input.
    const std::vector<std::string> paths = fCommandLine.Paths();
    const int count = int(fFileList->Items().Count());
    AddPaths(paths);
    // A folder named alone is added as "Folder..." adds it: with the folder structure recreated,
    // its own name leads the sub-folders on the destination.
    if (paths.size() == 1 && int(fFileList->Items().Count()) != count) {
      std::error_code ec;
      const fs::path folder = fs::absolute(paths.front(), ec).lexically_normal();
      if (!ec) FOriginalRoot = OriginalRootAfterDrop(FOriginalRoot, {folder.string()});
    }
    FilesLoaded();
  }
  return fCommandLine.Count() == 0 || ApplySwitches();
}

void TfrmMain::FinishActivation() {
  FFirstRun = fSettings->FirstRun;
  const bool run = fCommandLine.Has("run");
  if (!run && FFirstRun) {
    if (Hooks().ShowStartHints)
      Hooks().ShowStartHints();
    else
      ShowStartHints(findChild<QPushButton*>("btAddFiles"));
  }
  try {
    const auto key = foundation::kSettingsKey;
    if (foundation::ReadRegString(foundation::HKEY_CURRENT_USER, key, "FirstRunDate", false, "").empty())
      foundation::WriteRegString(foundation::HKEY_CURRENT_USER, key, "FirstRunDate",
                                 QDateTime::currentDateTime().toString(Qt::ISODate).toStdString());
  } catch (const std::exception&) {
  }
  if (!FFirstRun && !run) {
    if (Hooks().CheckUpdate)
      Hooks().CheckUpdate();
    else
      StartAutomaticUpdateCheck();
  }
  const bool mail = platform::ProgramAvailable(kMailClient, false);
  if (Hooks().SendByEmailEnabled)
    Hooks().SendByEmailEnabled(mail);
  else if (fOptionsPage)
    fOptionsPage->EnableSendByEmail(mail);
  FAppEventsDone = true;
  fLaunchType = app::LaunchType(fCommandLine, FShellExt, FQuickProfile, cddProfile->currentText().toStdString());
  common::TrackStatsEvent("LaunchType", fLaunchType, 0);
  common::TrackStatsEvent("Version", foundation::GetFileVersionString({}), 0);
  common::FlushStatsEvents();
}

bool TfrmMain::ApplySwitches() {
  TSwitchHost host;
  host.SetDefaultOptions = [this] { SetDefaultOptions(); };
  host.HasOriginalProfile = FProfileOriginal != nullptr;
  host.HasDesktopProfile = FProfileDesktop != nullptr;
  host.SelectProfile = [this](const std::string& name) {
    // The built-in profiles go by their names in the chosen language.
    if (name == kOriginalProfileName && FProfileOriginal) return SelectProfile(FProfileOriginal->DisplayName());
    if (name == kDesktopProfileName && FProfileDesktop) return SelectProfile(FProfileDesktop->DisplayName());
    return SelectProfile(name);
  };
  host.NewUnnamedProfile = [this] {
    // The options shown so far, with nothing of the profile's name.
    auto profile = std::make_unique<foundation::TVorpexProfile>(FProfiles.get());
    if (FProfile) profile->Assign(GetCurrentProfile());
    profile->SetDisplayName({});
    profile->CanSave = true;
    profile->FixedRes = false;
    profile->SetNewUnsaved(true);
    if (fDetachedProfile) fRetiredProfiles.push_back(std::move(fDetachedProfile));
    fDetachedProfile = std::move(profile);
    FProfile = fDetachedProfile.get();
    cddProfile->setCurrentIndex(-1);
    btSaveProfile->setEnabled(true);
    UpdateProfileButtons();
  };
  host.Profile = [this]() -> foundation::TVorpexProfile& {
    if (!FProfile) NewDetachedProfile();
    return *FProfile;
  };
  host.SetDestination = [this](TDestSwitch choice, const std::string& folder) {
    // Both the field and the profile, so that showing the profile again keeps the choice.
    FProfile->Destination = choice == TDestSwitch::dsSameAsOriginal ? "<original>"
                            : choice == TDestSwitch::dsDesktop      ? "<desktop>"
                                                                    : folder;
    ProfileToDestination(*FProfile);
  };
  host.ProgressMinimized = [this] {
    if (fProgress) fProgress->Minimized = true;
  };
  host.ProgressDetails = [this] {
    if (fProgress) fProgress->ExpandDetails = true;
  };
  const TSwitchOutcome outcome = ApplyOptionSwitches(fCommandLine, host);
  if (FProfile) {
    FProfileChange = true;
    ProfileToControls(*FProfile);
    FProfileChange = false;
  }
  switch (outcome.Kind) {
    case TSwitchOutcome::TKind::skApplied:
      break;
    case TSwitchOutcome::TKind::skInvalid:
      InvalidParameter(outcome.Name, outcome.Value);
      return false;
    case TSwitchOutcome::TKind::skWatermarkMissing: {
      const std::string text = foundation::FormatTranslated("Watermark file not found: \"%s\"", outcome.Value);
      Inform(text, foundation::MB_ICONINFORMATION);
      AddLog(foundation::LK_ERROR, text);
      CloseRefused();
      return false;
    }
  }
  // Typed options wait for Save; a run started at once neither asks nor saves.
  if (!FStartImmediately && outcome.OptionsChanged) SetSettingsModified();
  return true;
}

void TfrmMain::NewDetachedProfile() {
  fDetachedProfile = std::make_unique<foundation::TVorpexProfile>(FProfiles.get());
  FProfile = fDetachedProfile.get();
}

void TfrmMain::SetDefaultOptions() {
  // The first profile of the whole list, never a recently used one: what a run of the command
  // line starts from does not depend on the runs before it.
  std::vector<std::string> names;
  GetProfileList(names);
  if (names.empty() || !SelectProfile(names.front())) SelectProfileIndex(0);
  // That profile stays as it is stored; the edited options are the defaults.
  auto defaults = std::make_unique<foundation::TVorpexProfile>(FProfiles.get());
  CommandLineDefaults(*defaults);
  if (fDetachedProfile) fRetiredProfiles.push_back(std::move(fDetachedProfile));
  fDetachedProfile = std::move(defaults);
  FProfile = fDetachedProfile.get();
  // The controls show the defaults: what reads them next (a new unnamed profile) takes these.
  FProfileChange = true;
  ProfileToControls(*FProfile);
  ProfileToDestination(*FProfile);
  FProfileChange = false;
  UpdateProfileButtons();
}

void TfrmMain::CommandLineDefaults(foundation::TVorpexProfile& profile) {
  std::vector<std::string> names;
  GetProfileList(names);
  const foundation::TVorpexProfile* first = names.empty() ? nullptr : FProfiles->GetProfileByName(names.front());
  SetCommandLineDefaults(profile, first ? LineSize(*first) : TLineSize{});
}

void TfrmMain::CloseRefused() {
  fExitCode = kExitRunFailed;
  // The window closes as a user would close it; whatever the answers, the program ends.
  close();
  if (fClosing) return;
  fCloseWithoutQuestions = true;
  close();
}

void TfrmMain::CancelBySignal() {
  AddLog(foundation::LK_INFO, "Cancelled by signal");
  fExitCode = kExitRunFailed;
  fCloseWithoutQuestions = true;
  // The program ends: no thumbnail is made meanwhile (its decoder would compete with the end
  // of the run for the processors).
  if (fFileList) fFileList->StopThumbnails();
  // A run ends first; its end closes the window.
  if (fPicVorpex && fProgress && !fPicVorpexFinished) {
    if (!fProgress->Cancel) fProgress->ConfirmCancel(*fPicVorpex);
    return;
  }
  close();
}

TBatchCommand TfrmMain::BuildCommandLine(const std::string& listFile) {
  TBatchCommandInputs inputs;
  inputs.Program = BatchProgram.empty() ? QCoreApplication::applicationFilePath().toStdString() : BatchProgram;
  inputs.ListFile = listFile;
  inputs.ProfileText = cddProfile->currentText().toStdString();
  inputs.SameAsOriginal = fDestinationTag == 1;
  inputs.Desktop = fDestinationTag == 2;
  inputs.Destination = edDestination->text().toStdString();
  // A relative destination is where the window's run puts it: beside the first listed file,
  // not in the folder the script runs from.
  if (const std::vector<std::string> files = ImageFiles();
      !files.empty() && !inputs.SameAsOriginal && !inputs.Desktop && !inputs.Destination.empty())
    inputs.Destination =
        foundation::ExpandPathRelativeTo(inputs.Destination, fs::path(files.front()).parent_path().string());
  const foundation::TVorpexProfile* shown = GetCurrentProfile();
  const foundation::TVorpexProfile none;
  // What the script's run has before its option switches: the special profile as a start
  // makes it, the named profile as it is stored (not its unsaved changes), or, without a
  // stored profile, the command line's defaults.
  foundation::TVorpexProfile start(FProfiles.get());
  const bool selected = GetSelectedProfileIndex() >= 0 && shown != nullptr;
  inputs.DesktopProfile = selected && shown == FProfileDesktop;
  inputs.OriginalProfile = selected && shown == FProfileOriginal;
  if (inputs.DesktopProfile || inputs.OriginalProfile) {
    const TLineSize size = LineSize(*shown);
    start.Width = size.Width;
    start.Height = size.Height;
    start.ResUnit = size.Unit;
  } else if (selected && !shown->DisplayName().empty() && IsMember(shown)) {
    start.SetDisplayName(shown->DisplayName());
    inputs.ProfileSelected = start.Restore();
  } else {
    inputs.ProfileSelected = false;
  }
  if (!inputs.ProfileSelected) CommandLineDefaults(start);
  return app::BuildCommandLine(shown ? *shown : none, start, inputs);
}

void TfrmMain::ExportBatchFile() {
  const QString caption = Q(TranslateText("Export Batch File"));
  // What the switches cannot carry is said before anything is written.
  const TBatchCommand command = BuildCommandLine(kBatchListName);
  if (!command.Uncarried.empty()) {
    std::string text = TranslateText("The batch file cannot carry these options; its run goes without them:");
    for (const std::string& option : command.Uncarried) text += "\n" + option;
    text += "\n\n" + TranslateText("Export the batch file anyway?");
    AddLog(foundation::LK_WARNING, text);
    if (foundation::ActiveMonitorMessageBox(Q(text), kProductName, foundation::MB_ICONWARNING | foundation::MB_YESNO) !=
        foundation::IDYES)
      return;
  }
  std::string file;
  try {
    if (PickBatchFile) {
      file = PickBatchFile(caption);
    } else {
      QFileDialog dialog(this, caption, foundation::UserStartFolder());
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setNameFilter(Q(TranslateText("Batch Files")) + " (*.sh)");
      dialog.setDefaultSuffix("sh");
      dialog.selectFile(kBatchFileName);
      foundation::TPrompt describe;
      describe.Caption = caption;
      describe.Content = Q(kBatchFileName);
      if (foundation::TPrompter::Instance().ExecDialogAccepted(dialog, describe) &&
          !dialog.selectedFiles().isEmpty())
        file = dialog.selectedFiles().front().toStdString();
    }
  } catch (const std::exception& e) {
    Inform(e.what(), foundation::MB_ICONERROR);
    return;
  }
  if (file.empty()) return;
  std::string error;
  std::vector<std::string> leftOut;
  if (!WriteBatchFiles(file, command.Text, ImageFiles(), error, &leftOut)) {
    const std::string text = foundation::FormatTranslated("Unable to write in %s.", "\"" + file + "\"") + " " + error;
    AddLog(foundation::LK_ERROR, text);
    Inform(text, foundation::MB_ICONWARNING);
    return;
  }
  if (leftOut.empty()) return;
  // A list file holds one name a line: a name with a line break cannot be in it.
  std::string text = foundation::FormatTranslated("%d file names hold a line break and were left out of %s:",
                                                  int32_t(leftOut.size()), std::string(kBatchListName));
  for (const std::string& name : leftOut) text += "\n" + name;
  AddLog(foundation::LK_WARNING, text);
  Inform(text, foundation::MB_ICONWARNING);
}

}  // namespace app
