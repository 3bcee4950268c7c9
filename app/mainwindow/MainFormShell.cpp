// The main window's side of the shell integration: the files of the desktop entry's command
// and of its quick-profile actions taken over, the chosen quick profile applied, and the
// quick profiles published in the registry and the desktop entry.
#include <QMimeDatabase>
#include <QMimeType>
#include <QPushButton>
#include <algorithm>
#include <filesystem>

#include "app/mainwindow/MainForm.h"
#include "app/shell/ShellIntegration.h"
#include "app/files/ZefExplorerListview.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/ini/IniDocument.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductModule.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/ini/UnicodeIniFile.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/MessageBoxes.h"
#include "platform/UserFolders.h"

namespace app {
namespace {

using foundation::DebugTrace;

// The names under which SelectProfile is asked for the two resolution profiles. FilesLoaded puts
// them in place of the fixed verbs.
constexpr const char* kDesktopProfile = "<Desktop Resolution>";
constexpr const char* kOriginalProfile = "<Original Resolution>";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Clears the flag when the scope ends.
struct TBusy {
  bool& Flag;
  // Sets the flag at once, and the destructor clears it on every way out of the scope, an
  // exception included. It holds a reference, so the flag must outlive it.
  explicit TBusy(bool& flag) : Flag(flag) { Flag = true; }
  ~TBusy() { Flag = false; }
};

}  // namespace

// Only the first parameter counts, in either spelling and in any letter case. The same switch
// further along the command line is ignored.
bool TfrmMain::Embedding() const {
  return fCommandLine.Count() > 0 && (foundation::SameTextAscii(fCommandLine.Params()[0], "-embedding") ||
                                      foundation::SameTextAscii(fCommandLine.Params()[0], "/embedding"));
}

void TfrmMain::TakeOverShellInput() {
  if (!Embedding()) return;
  const std::vector<std::string> paths = fCommandLine.Paths();
  // A verb means that a quick-profile action was chosen, so its paths go the way of the item array
  // and the verb waits for FilesLoaded. Without a verb they go into the id list. Both openers are
  // called afterwards; the one without input returns at once.
  if (const auto verb = fCommandLine.Switch("verb")) {
    fShellItemArray = paths;
    fShellVerb = *verb;
  } else {
    g_ShellIdList = paths;
  }
  OpenFilesFromShellIdList(true);
  OpenFilesFromShellItemArray();
}

// Takes over the waiting list of paths. Returns false if there is none, or if an earlier call is
// still busy with one, for instance when loading the files lets events through.
bool TfrmMain::OpenFilesFromShellIdList(bool Activate) {
  DebugTrace("TfrmMain.OpenFilesFromShellIdList Begin");
  if (!g_ShellIdList || fShellIdListBusy) return false;
  bool success = false;
  {
    TBusy busy(fShellIdListBusy);
    DebugTrace("g_ShellIdList assigned");
    // The list is moved out and the slot emptied before loading starts. A list that arrives during
    // DropPaths therefore stays for a later call and is not thrown away with this one.
    const std::vector<std::string> paths = std::move(*g_ShellIdList);
    g_ShellIdList.reset();
    const int count = int(fFileList->Items().Count());
    DropPaths(paths);
    success = true;
    // The options page opens only if something was really added. If every path was refused or
    // already present, the count stays the same and so does the page.
    if (Activate && Embedding() && int(fFileList->Items().Count()) > count) ShowPage(pgOptions);
  }
  if (Activate && !isActiveWindow() && isVisible()) {
    DebugTrace("SwitchToThisWindow()");
    raise();
    activateWindow();
  }
  // Called after the busy flag has been cleared, because it may choose a profile and start the
  // run.
  FilesLoaded();
  DebugTrace("TfrmMain.OpenFilesFromShellIdList End");
  return success;
}

// Sister of OpenFilesFromShellIdList for input that came with a verb. Here an exception while
// loading is caught and traced, and FilesLoaded then does not run, so no run starts on a
// half-loaded list.
bool TfrmMain::OpenFilesFromShellItemArray() {
  DebugTrace("TfrmMain.OpenFilesFromShellItemArray Begin");
  if (!fShellItemArray || fShellItemsBusy) return false;
  bool success = false;
  {
    TBusy busy(fShellItemsBusy);
    try {
      const int count = int(fFileList->Items().Count());
      // The count before loading lets DoAgainWithSubfolders judge what this pass met. If it
      // agrees, the same paths are added once more, which is why they must be kept until the end
      // of the block.
      const int64_t met = fSupportedFilesMet;
      DebugTrace("AddShellItems()");
      if (AddShellItems() && DoAgainWithSubfolders(met)) AddShellItems();
      success = true;
      if (Embedding() && int(fFileList->Items().Count()) > count) ShowPage(pgOptions);
    } catch (const std::exception& e) {
      DebugTrace(std::string("Exception loading files from ExecCmd: ") + e.what());
    }
    // Emptied after a failure too, so that paths which cannot be loaded are not tried again by the
    // next call.
    fShellItemArray.reset();
  }
  if (!isActiveWindow() && isVisible()) {
    DebugTrace("SwitchToThisWindow()");
    raise();
    activateWindow();
  }
  if (success) FilesLoaded();
  DebugTrace("TfrmMain.OpenFilesFromShellItemArray End");
  return success;
}

bool TfrmMain::AddShellItems() {
  if (!fShellItemArray) return false;
  DebugTrace("f_psia.EnumItems()");
  AddPathList(*fShellItemArray);
  return true;
}

// Applies the quick profile chosen in the shell, then starts the run if that is wanted. The name
// comes from the verb or, failing that, from the registry; portable mode skips both, but the start
// at the end still applies.
void TfrmMain::FilesLoaded() {
  if (!foundation::PortableMode) {
    std::string name;
    if (Embedding() && !fShellVerb.empty()) {
      // The exchange uses the verb up, so files added later do not bring the same profile back.
      name = std::exchange(fShellVerb, {});
      // The reverse of QuickProfileKey: the fixed verb becomes the special name, provided that
      // profile exists. Otherwise the verb is treated like an ordinary profile name.
      if (name == kDesktopResVerb && FProfileDesktop) name = kDesktopProfile;
      if (name == kOriginalResVerb && FProfileOriginal) name = kOriginalProfile;
    } else {
      try {
        // Read and then blanked, so the choice counts for one load. If the blanking throws, the
        // name is dropped as well and no quick profile is applied.
        name = foundation::ReadRegString(foundation::HKEY_CURRENT_USER, foundation::kRegistrySettingsKey,
                                         "QuickProfile", false, "");
        if (!name.empty())
          foundation::WriteRegString(foundation::HKEY_CURRENT_USER, foundation::kRegistrySettingsKey, "QuickProfile",
                                     "");
      } catch (const std::exception&) {
        name.clear();
      }
    }
    if (!name.empty()) {
      FQuickProfile = true;
      FStartImmediately = fSettings->QuickProfilesImmediate;
      // If the wanted profile cannot be selected, the entries of the combo box are tried in order
      // until one can. With three entries, up to four names are tried: the wanted one, then each
      // entry. The index check ends the loop when none fits.
      for (int i = 0; !SelectProfile(name) && i < cddProfile->count(); ++i)
        name = cddProfile->itemText(i).toStdString();
    }
  }
  if (FStartImmediately) Timer1.start();
}

// The two resolution profiles are recognised by address and get fixed keys, so their keys do not
// depend on the displayed name. Other profiles are keyed by that name, and renaming one changes
// its key.
std::string TfrmMain::QuickProfileKey(const foundation::TVorpexProfile& profile) const {
  if (&profile == FProfileDesktop) return kDesktopResVerb;
  if (&profile == FProfileOriginal) return kOriginalResVerb;
  return profile.DisplayName();
}

void TfrmMain::SetShellSubmenu() { app::SetShellSubmenu(fSettings->ShellExtSubmenu); }

// For callers with nothing to tell the user: the failure goes to the log and the work goes on.
void TfrmMain::SetShellSubmenuQuietly() {
  try {
    SetShellSubmenu();
  } catch (const std::exception& e) {
    foundation::AddLog(foundation::LK_ERROR, std::string("Error writing the shell submenu setting: ") + e.what());
  }
}

// Writes the submenu setting, the registry keys and the desktop entry in that order. A failure
// ends the sequence without undoing the steps already done; it is logged, and shown only if
// ShowErrors is set.
void TfrmMain::QuickProfilesToRegistry(bool ShowErrors) {
  try {
    SetShellSubmenu();
    std::vector<TQuickProfile> quick;
    std::vector<std::string> keys;
    for (int i = 0; i < FProfiles->Count(); ++i) {
      const foundation::TVorpexProfile& profile = *FProfiles->Item(i);
      if (!profile.QuickAccess || profile.DigitalFrame || profile.DisplayName().empty()) continue;
      quick.push_back({QuickProfileKey(profile), profile.DisplayName()});
      // Collected in the order of the profiles, before the sort below, and used for the checksum
      // alone.
      keys.push_back(quick.back().Key);
    }
    std::sort(quick.begin(), quick.end(), [](const TQuickProfile& a, const TQuickProfile& b) { return a.Key < b.Key; });
    WriteQuickProfileKeys(quick);
    // The desktop entry offers the same profiles, for the types the program reads.
    std::vector<std::string> types;
    const QMimeDatabase mimes;
    for (const auto& entry : FExtFilter.Entries()) {
      if (!entry->Enabled) continue;
      // The invented file name carries just the extension, and no file is opened. "jpg" and "jpeg"
      // both lead to image/jpeg, which the search in types lets in once; an unknown extension
      // yields the default type and is left out.
      const QMimeType type = mimes.mimeTypeForFile("x." + Q(entry->Extension), QMimeDatabase::MatchExtension);
      if (type.isValid() && !type.isDefault() &&
          std::find(types.begin(), types.end(), type.name().toStdString()) == types.end())
        types.push_back(type.name().toStdString());
    }
    // The running program by its absolute path: a build folder or a private prefix is not on PATH.
    std::string program = platform::ProgramFile();
    // The plain command name is the last resort and works only if the program is on PATH.
    if (program.empty()) program = "tarnowell";
    // Throwing here leads to the common handler below, which also keeps the checksum from being
    // updated.
    if (!foundation::ReplaceFileAtomically(DesktopEntryPath(), DesktopEntryText(program, quick, types)))
      throw std::runtime_error("cannot write " + DesktopEntryPath());
    // Set last, so the checksum stands for keys and a desktop entry that were both written. After
    // a failure the old value remains.
    fSettings->QuickProfilesChecksum = QuickProfilesHash(keys);
  } catch (const std::exception& e) {
    const std::string text = std::string("Error writing QuickProfiles to registry: ") + e.what();
    foundation::AddLog(foundation::LK_ERROR, text);
    if (ShowErrors) foundation::ActiveMonitorMessageBox(Q(text), foundation::kProductName, foundation::MB_ICONERROR);
  }
}

// Lists the profiles that can be offered, ticked or not, sorted by name. The filter matches the
// one in QuickProfilesToRegistry except for the tick itself.
std::vector<std::pair<std::string, bool>> TfrmMain::FillQuickProfiles() const {
  std::vector<std::pair<std::string, bool>> list;
  for (int i = 0; i < FProfiles->Count(); ++i) {
    const foundation::TVorpexProfile& profile = *FProfiles->Item(i);
    if (!profile.DigitalFrame && !profile.DisplayName().empty())
      list.emplace_back(profile.DisplayName(), profile.QuickAccess);
  }
  std::sort(list.begin(), list.end());
  return list;
}

// Names that no longer belong to a profile are passed over. The result tells whether a tick
// changed, not whether writing to the registry succeeded.
bool TfrmMain::UpdateQuickProfiles(const std::vector<std::pair<std::string, bool>>& list, bool UpdateRegistry) {
  bool changed = false;
  for (const auto& [name, ticked] : list) {
    foundation::TVorpexProfile* profile = FProfiles->GetProfileByName(name);
    if (!profile) continue;
    // Compared before the assignment on the next line, which would otherwise hide the change.
    changed = changed || profile->QuickAccess != ticked;
    profile->QuickAccess = ticked;
    // The ticks of the two resolution profiles are kept in the settings as well, and both places
    // must agree.
    if (profile == FProfileDesktop) fSettings->QuickProfileDesktopRes = ticked;
    if (profile == FProfileOriginal) fSettings->QuickProfileOriginalRes = ticked;
  }
  if (UpdateRegistry) QuickProfilesToRegistry(false);
  return changed;
}

}  // namespace app
