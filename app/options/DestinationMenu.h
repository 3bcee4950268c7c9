// The destination field's menu and buttons: same folder, desktop, recent destinations, the
// digital frames on removable media and "Browse..."; the field's events, the Browse button
// with its save dialogs, and the frames rebuilt whenever the mount table changes.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/options/DigitalFrames.h"
#include "app/options/ProcessChecks.h"
#include "foundation/profiles/ProfileEnums.h"

class QAction;
class QIcon;
class QActionGroup;
class QLineEdit;
class QMenu;
class QPushButton;
class QSocketNotifier;

namespace app {

class IMainFormLink;

// What the Browse button asks of a save dialog.
struct TSaveDialogRequest {
  std::string StartFolder;   // empty: no particular folder
  std::string ProposedName;  // the file name proposed
  std::string Filter;        // "Caption (*.ext)|*.ext"
};

class TDestinationMenu : public QObject {
 public:
  TDestinationMenu(IMainFormLink& main, QLineEdit* edit, QPushButton* browse);
  ~TDestinationMenu() override;

  QMenu* Menu() const { return puDestination; }
  QAction* DropDownButton() const { return fDropDown; }
  QPushButton* BrowseButton() const { return btBrowse; }
  // The frame entries of the menu, in menu order.
  std::vector<QAction*> FrameItems() const;

  // The field's drop-down button: the menu opens unless it closed less than 200 ms ago.
  void edDestinationClickBtn();
  // The field's text was typed: ".zip" and ".pdf" switch the action; the profile is modified.
  void edDestinationChange();
  // The fixed entries' captions in the current language.
  void RetranslateFixedItems();
  // The recent destinations' entries from the settings again (after a run added one).
  void FillRecentDestinations();
  std::vector<QAction*> RecentItems() const;
  // Leaving the field.
  void edDestinationExit() { CheckDestinationMenu(); }
  // The menu's check marks and the field's tag in line with the text.
  void CheckDestinationMenu();
  // The Browse button with the field; the same-folder and desktop entries apart.
  void EnableChoices(bool browse, bool specialEntries);
  void DestinationItemClick(QAction* item);
  void btBrowseClick();
  // Rebuilds the frame entries and their profiles; target names a mount point or a label.
  void FillDestinationDrives(const std::string& target = {});
  // The Process check of a frame destination: the frame's settings and its output folder.
  bool DigitalFrameOutput(std::string& outputFolder, TProcessField& focus);
  TDigitalFrameData& DigitalFrameData() { return FDigitalFrameData; }

  // Where removable media come from (the mount table unless replaced).
  void SetRemovableMedia(std::unique_ptr<IRemovableMedia> media);
  // The dialogs of the Browse button; tests replace them. PickFolder gets the title and the
  // start folder; each answers empty when cancelled.
  std::function<std::string(const TSaveDialogRequest&)> SaveDialog;
  std::function<std::string(const std::string& title, const std::string& start)> PickFolder;
  // The clock of the 200 ms guard.
  std::function<std::chrono::steady_clock::time_point()> Now;

 private:
  QAction* AddItem(const QString& caption, int tag, QAction* before);
  // A folder's picture, or a file picture marked ZIP or PDF.
  QIcon RecentDestinationIcon(const std::string& destination) const;
  void WatchMountTable();
  foundation::E_Action CurrentAction() const;
  void SetAction(foundation::E_Action action);
  void EnableActionList(bool enable);
  std::string RunSaveDialog(const TSaveDialogRequest& request);
  std::string RunPickFolder(const std::string& title, const std::string& start);

  IMainFormLink& fMain;
  QLineEdit* edDestination;
  QPushButton* btBrowse;
  QMenu* puDestination = nullptr;
  QActionGroup* fGroup = nullptr;
  QAction* fDropDown = nullptr;
  QAction* mnuSameAsOriginal = nullptr;
  QAction* mnuDesktop = nullptr;
  QAction* fSeparator2 = nullptr;
  QAction* fSeparator3 = nullptr;
  QAction* mnuBrowse = nullptr;
  std::chrono::steady_clock::time_point fMenuClosed{};
  std::unique_ptr<IRemovableMedia> fMedia;
  TDigitalFrameData FDigitalFrameData;
  int fMountsFd = -1;
  QSocketNotifier* fMountsNotifier = nullptr;
};

// The mount table's removable media, with their names and free space.
std::unique_ptr<IRemovableMedia> SystemRemovableMedia();

}  // namespace app
