// What the parts of the main window ask of it: the destination menu, the options page, the help
// panel and the progress window reach the window through this; the main window implements it, so
// none of them includes the main window.
#pragma once

#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "app/run/StartOverType.h"
#include "foundation/profiles/ProfileEnums.h"

class QAbstractButton;
class QLineEdit;
class QMainWindow;

namespace engine {
class TPicVorpex;
}
namespace foundation {
class TVorpexProfile;
class TVorpexProfileList;
class TVorpexSettings;
}

namespace app {

class TCommandLine;
class TfrmProgress;
class TMainPreview;
class TOptionsPage;
class TProfileComboBox;
class TZefExplorerListview;

// What later windows plug into the main window; each does nothing (or lets the window close)
// until it is set.
struct TMainFormHooks {
  std::function<void()> ExportBatchFile;               // the Process button's pop-up item
  std::function<void(int page)> ShowSettings;          // the settings dialog on that page
  std::function<void(int days)> DeleteOldCrashLogs;    // crash logs older than the days
  std::function<void()> ComponentsToProfile;           // the option controls into the profile
  std::function<bool()> ValidateResolution;            // false refuses a run (after its message)
  std::function<void()> CheckDestinationMenu;          // the menu in line with the field
  // The options page's action list: the action chosen, a new choice, the list enabled.
  // Unset, the edited profile's action stands for it.
  std::function<foundation::E_Action()> Action;
  std::function<void(foundation::E_Action)> SetAction;
  std::function<void(bool)> EnableActionList;
};
void SetMainFormHooks(TMainFormHooks hooks);
const TMainFormHooks& MainFormHooks();

// The pages of the client area.
enum TMainPage { pgImages = 0, pgOptions = 1, pgAbout = 2 };

class IMainFormLink {
 public:
  virtual ~IMainFormLink() = default;
  // The window itself: the owner of the parts' dialogs, and what they stand over.
  virtual QMainWindow& Window() = 0;

  virtual foundation::TVorpexSettings& Settings() = 0;
  virtual foundation::TVorpexProfileList& Profiles() = 0;
  virtual bool Initialized() const = 0;
  virtual bool Closed() const = 0;
  virtual const TCommandLine& CommandLine() const = 0;
  virtual const std::string& LaunchType() const = 0;
  virtual const std::vector<std::string>& FileExts() const = 0;
  virtual QStringList OpenDialogNameFilters() const = 0;

  // The edited profile and the profile bar.
  virtual foundation::TVorpexProfile* EditedProfile() const = 0;
  // The edited profile is forgotten when it is this one (it leaves the list).
  virtual void ForgetEditedProfile(const foundation::TVorpexProfile* profile) = 0;
  virtual bool SelectProfile(const std::string& name) = 0;
  virtual void SelectProfileIndex(int index) = 0;
  virtual void SetSettingsModified() = 0;
  virtual TProfileComboBox* ProfileBox() const = 0;
  virtual QAbstractButton* SaveProfileButton() const = 0;

  // The destination field, its tag (1 same folder as the original, 2 desktop, above 9 a frame)
  // and its menu.
  virtual QLineEdit* DestinationEdit() const = 0;
  virtual int DestinationTag() const = 0;
  virtual void SetDestinationTag(int tag) = 0;
  bool IsDigitalFrameDestination() const { return DestinationTag() > 9; }
  virtual std::string DestinationOfField() const = 0;
  virtual void StoredDestinationToField(const std::string& stored) = 0;
  virtual void CheckDestinationMenu() = 0;
  // The field with its Browse button, and the menu's "<Same Folder as Original>" and
  // "<Desktop>" entries, as the action allows them.
  virtual void EnableDestination(bool field, bool specialEntries) = 0;

  // The pages and the parts of the window.
  virtual void ShowPage(int page) = 0;
  virtual TOptionsPage* OptionsPage() const = 0;
  // Puts the mask tag at the end of the options page's mask field (nothing without the page).
  virtual void InsertMaskTag(const std::string& tag) = 0;
  virtual TMainPreview& Preview() = 0;
  virtual TZefExplorerListview* FileList() const = 0;
  virtual TfrmProgress* ProgressWindow() const = 0;

  // The run.
  virtual engine::TPicVorpex* PicVorpex() const = 0;
  // Whether the run goes on: started, its end not reached yet (its worker may outlive it a moment).
  virtual bool RunGoing() const = 0;
  virtual std::string RunProfileLine() const = 0;
  virtual void StartOver(E_StartOverType type) = 0;
};

}  // namespace app
