// The main window: it owns the settings, the profiles, the file list and the worker; its
// left menu leads to the images, options and About pages; it remembers its geometry.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/start/BatchFile.h"
#include "app/start/CommandLine.h"
#include "app/files/ExtensionFilter.h"
#include "app/mainwindow/MainFormLink.h"
#include "app/options/ProcessChecks.h"
#include "app/mainwindow/ProfileComboBox.h"
#include "app/run/StartOverType.h"
#include "dialogs/MainWindowLink.h"
#include "dialogs/SettingsHost.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/profiles/VorpexProfileList.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/qt/TextRetranslation.h"

class QAbstractButton;
class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace common {
class TNetUpdater;
}
namespace dialogs {
class TfrmPreview;
}
namespace engine {
class TPicVorpex;
}
namespace foundation {
class TFirstActivation;
class TLocale_file;
class TLocaliser;
}
namespace raster {
class TPxBitmap;
}

namespace app {

class TDestinationMenu;
class TfrmProgress;
class TOptionsPage;
class TMainPreview;
class TMainFormHelp;
class TfrmUpdate;
class TLinkLabel;
class TQtRunHost;
class TZefExplorerListview;

// The left menu's items keep their English caption in this role (for a language change).
inline constexpr int kMenuEnglishRole = Qt::UserRole + 2;
// The caption over the empty file list.
inline constexpr const char* kEmptyListCaption = foundation::TT("Drag images here or click Next ...");

class TfrmMain : public QMainWindow, public dialogs::IMainWindowLink, public IMainFormLink {
 public:
  // FormCreate. The progress window is made after this window (it owns the log).
  explicit TfrmMain(TCommandLine commandLine);
  // FormDestroy.
  ~TfrmMain() override;

  void SetProgressWindow(TfrmProgress* progress);

  // ---- state the other windows and tests read
  QMainWindow& Window() override { return *this; }
  foundation::TVorpexSettings& Settings() override { return *fSettings; }
  foundation::TVorpexProfileList& Profiles() override { return *FProfiles; }
  const std::string& ProfilesFile() const { return fProfilesFile; }
  // The edited profile after the options page's controls were copied into it; null when none.
  foundation::TVorpexProfile* CurrentProfile() { return GetCurrentProfile(); }
  std::vector<std::string> ImageFiles() const;
  engine::TPicVorpex* PicVorpex() const override { return fPicVorpex.get(); }
  bool RunGoing() const override { return fPicVorpex && !fPicVorpexFinished; }
  // The collage made before a collage run (null when none); the run's worker takes it over.
  raster::TPxBitmap* CollageBmp() const { return fCollageBmp.get(); }
  void SetCollageBmp(std::unique_ptr<raster::TPxBitmap> bitmap);
  bool Initialized() const override { return FInitialized; }
  bool AppEventsDone() const { return FAppEventsDone; }
  const std::vector<std::string>& FilesToAdd() const { return FFilesToAdd; }
  // The process's exit code as the last run (or a refused command line) left it.
  int ExitCode() const { return fExitCode; }
  // Deletes the crash logs older than the "DeleteOldLogs" days (30 when unset, never at 0):
  // at the start, so that the logs of runs that were killed never pile up, and at closing.
  void DeleteOldCrashLogs();
  TZefExplorerListview* FileList() const override { return fFileList; }
  QPushButton* ProcessButton() const { return btOk; }
  TProfileComboBox* ProfileBox() const override { return cddProfile; }
  QListWidget* Menu() const { return AdvPolyMenu1; }
  QPushButton* BackButton() const { return btPageBack; }
  QPushButton* NextButton() const { return btPageNext; }
  QPushButton* ClearButton() const { return btClearFiles; }
  QMenu* ProcessMenu() const { return puOkBtn; }
  QLabel* WebsiteLink() const { return lbWebsiteLink; }
  QLineEdit* DestinationEdit() const override { return edDestination; }
  // The field's choice as the profile stores it ("<original>", "<desktop>" or the text).
  std::string DestinationOfField() const override;
  // A stored destination ("<original>", "<desktop>" or a path) into the field and its tag.
  void StoredDestinationToField(const std::string& stored) override;
  // The destination field's tag: 1 same folder as the original, 2 desktop, above 9 a frame.
  int DestinationTag() const override { return fDestinationTag; }
  // What the option controls show, for the Process checks.
  TProcessOptions CurrentOptions() const;
  int Page() const;
  void ShowPage(int page) override;
  // The count the Images item's bubble shows.
  int FileCountBubble() const;
  // The display names in display order, put into list (which is returned).
  std::vector<std::string>& GetProfileList(std::vector<std::string>& list) const;
  // The selected item of the profile list; -1 when none.
  int GetSelectedProfileIndex() const;
  // The Clear button, the Images bubble and the menu's width after the list changed.
  void UpdateFileCount();
  // The settings dialog on the page of the sender's tag (0 without one).
  void ShowSettings(int page = 0);
  void FillProfileList();
  // The view (0..4), sort (0..4) and sort direction (0, 1) of the file list.
  int ViewIndex() const;
  int SortIndex() const;
  int SortDirIndex() const;
  void SetView(int index);
  void SetSort(int index);
  void SetSortDir(int index);
  // The options page, the profile it edits (as it stands, controls not copied) and the
  // command line the window was started with.
  TOptionsPage* OptionsPage() const override { return fOptionsPage; }
  void InsertMaskTag(const std::string& tag) override;
  foundation::TVorpexProfile* EditedProfile() const override { return FProfile; }
  void ForgetEditedProfile(const foundation::TVorpexProfile* profile) override;
  const TCommandLine& CommandLine() const override { return fCommandLine; }
  void SetDestinationTag(int tag) override { fDestinationTag = tag; }
  // Whether the window was closed (which ends the program).
  bool Closed() const override { return fClosing; }

  // ---- profile management (MainFormProfiles.cpp)
  bool ProfileExists(const std::string& name) const override;
  QString CancelCaption() const override;
  QFont CancelFont() const override;
  foundation::TVorpexProfile* GetCurrentProfile();
  // Re-reads the profiles file, keeping a new profile that was never saved.
  void ReloadProfiles();
  // Asks, then puts the stock profiles file's bytes in place of the user's file.
  bool ResetProfilesToStock();
  // Merges sourceFile's profiles into destFile (the overwrite question through the prompter).
  int SyncProfiles(const std::string& sourceFile, const std::string& destFile, bool overwritePrompt, bool stock);
  // Before a run or closing: true when the caller may go on.
  bool AskSaveProfile();
  bool SaveProfile();
  void NewProfile();
  void CopyProfile();
  void RenameProfile();
  void DeleteProfile();
  void AddProfileHeader(const std::string& caption);
  void AddProfileItem(const std::string& caption, int index);
  void SelectProfileIndex(int index) override;
  // Selects and shows the profile of that name; false when there is none.
  bool SelectProfile(const std::string& name) override;
  bool IsStockProfile(const std::string& name) const;
  // The drop-down's change: shows the profile its text names (a detached one when none).
  void ShowProfile();
  // An option was changed (the options page's handlers).
  void SetSettingsModified() override;
  bool SettingsModified() const { return FSettingsModified; }
  // "profiles.ini" in the program's folder; tests point it elsewhere.
  const std::string& StockProfilesFile() const { return fStockProfilesFile; }
  void SetStockProfilesFile(std::string file) { fStockProfilesFile = std::move(file); }
  QAbstractButton* NewProfileButton() const;
  QAbstractButton* SaveProfileButton() const override;
  QAbstractButton* DeleteProfileButton() const;
  QMenu* ProfileMenu() const { return puProfile; }

  // The hand-over receiver: 2 while a worker exists; else the path is listed (or kept for
  // the first activation) and the answer is 2016.
  int WMCopyData(const std::string& path);
  // The command line's bare arguments: every existing folder and file, and each "*"
  // pattern (below it too when subfolders are included), all through the extension test.
  void AddPaths(const std::vector<std::string>& paths);

  // ---- adding and ordering files (MainFormFiles.cpp)
  // Whether the file's extension is one the program reads; accepted extensions are noted.
  bool isSupportedFile(const std::string& fileName);
  bool IncludeSubfolders() const;
  // One path into the list: a file that passes the extension test, a folder's supported
  // files (below it too when subfolders are included). Nothing before the first activation.
  void AddPath(const std::string& path);
  void AddPathList(const std::vector<std::string>& paths);
  // A folder's files by pattern (see FileAdding.h), each through AddPath.
  void AddFolderFiles(const std::string& path, bool recursive);
  // A list file's paths; throws when it cannot be read.
  void LoadFileListFile(const std::string& path);
  // After an add that met no supported file (not even one listed already): asks whether to
  // include subfolders. metBefore is fSupportedFilesMet before the add.
  bool DoAgainWithSubfolders(int64_t metBefore);
  // The first-run balloon at the add-files button or at "Next >" (nothing after the first run).
  void ShowStartHints(QWidget* control);
  // "Files...": the open dialog; whether OK was pressed.
  bool AddFilesDialog();
  // "Folder...": the folder picker, then AddFolder.
  void AddFolderDialog();
  void AddFolder(const std::string& folder);
  // A drop of files and folders onto the list, and the description shown while a drag
  // carrying them is over it (empty: the drag is refused).
  void DropPaths(const std::vector<std::string>& paths);
  QString DropDescription(const std::vector<std::string>& paths);
  void RemoveSelectedFiles();
  void ClearFiles();
  void ShowFileProperties();
  // Registers the program's extensions again (at creation and on a language change).
  void FillExtensionFilter();
  const TExtensionFilter& ExtFilter() const { return FExtFilter; }
  const std::string& OpenDialogFilter() const { return fOpenDialogFilter; }
  // The open dialog's name filters (the input image types), also offered by the watermark editor.
  QStringList OpenDialogNameFilters() const override;
  const std::vector<std::string>& FileExts() const override { return fFileExts; }
  const std::string& OriginalRoot() const { return FOriginalRoot; }
  bool ShellExt() const { return FShellExt; }
  // The pickers the two dialogs use; tests replace them.
  std::function<std::vector<std::string>(const QString& folder)> PickFiles;
  std::function<std::string()> PickFolder;

  // The first activation (once).
  void AppEventsActivate();
  // Reports a bad switch value and closes the window.
  void InvalidParameter(const std::string& name, const std::string& value);
  // The Process button: sets up the worker and starts it.
  void btOKClick();

  // ---- the command line and the batch file (MainFormCommandLine.cpp)
  // The command line equivalent to the options shown, naming the list file when given, with
  // the options it cannot carry.
  TBatchCommand BuildCommandLine(const std::string& listFile = {});
  // "Export Batch File": the script and the list of the files beside it.
  void ExportBatchFile();
  // The export's save dialog; tests replace it. An empty name: cancelled.
  std::function<std::string(const QString& caption)> PickBatchFile;
  // The program the export names; empty: the running program.
  std::string BatchProgram;
  // SIGINT or SIGTERM: a confirmed cancel of the run, or the end; the exit code is 3.
  void CancelBySignal();

  // ---- following and concluding a run (MainFormRun.cpp)
  void PollTimerTimer();
  void Progress(int current, const std::string& fileName, int max);
  void WorkerSuspended();
  void WorkerResumed();
  // Back from a finished run.
  void StartOver(E_StartOverType type) override;
  // Mails the files with the mail client; false when nothing was sent.
  bool SendByEmail(const std::vector<std::string>& files, QWidget* owner);
  // Moves the files to the trash; false (with the reason) when one of them stays.
  bool RecycleFiles(const std::vector<std::string>& files, std::string& error);
  // The profile label's caption and the running profile's name, for the progress window.
  std::string RunProfileLine() const override;
  // The outputs of the last run.
  const std::vector<std::string>& TargetFiles() const { return fTargetFiles; }
  bool PollTimerActive() const { return PollTimer.isActive(); }

  // ---- texts and language change (MainFormLanguage.cpp)
  // Joins the localiser's events (the program's localiser; tests' own).
  void ConnectLocaliser(foundation::TLocaliser& localiser);
  // Re-applies the texts given in code; keeps the change mark of the options.
  void LocalizerLocaleFileChanged(foundation::TLocale_file* newFile);
  void LocalizerLocaleFileChanging(foundation::TLocale_file* oldFile, foundation::TLocale_file* newFile, bool& allowed);
  void LocalizerAutoLoadFailed(const std::string& fileName, const std::string& errorMsg);
  void LocTimerTimer();
  // The left menu as wide as its widest item (allItems) or its Images item, 140 at least.
  void AdjustMenuWidth(bool allItems);
  // The window's least width: the design minimum, or what its pages need in the language shown
  // when that is more (the options page with room for its vertical scroll bar, so that it never
  // scrolls sideways), the same on every page.
  void FitLeastWidth();
  bool FontNoticeShown() const;
  QLabel* FontNoticeLabel() const { return lbFontNotice; }
  // Whether a font of the system covers the language ("ja", "zh-tw", ...); tests replace it.
  std::function<bool(const std::string& language)> FontsCoverLanguage;
  // The support page's address for the pop-up at closing; empty: no pop-up.
  std::string SupportPopupUrl;
  // The tutorial offered when closing without a run; empty: not offered. OpenUrl shows it.
  std::string TutorialAddress;
  std::function<void(const QString& url)> OpenUrl;
  // ---- shell integration (MainFormShell.cpp)
  // Whether the first parameter is "-embedding" or "/embedding" (any case).
  bool Embedding() const;
  // The files of a drop ("-embedding" with paths) and of a quick-profile verb ("-verb=KEY"),
  // taken over into the list; each runs once at a time and reports the files as loaded.
  bool OpenFilesFromShellIdList(bool Activate);
  bool OpenFilesFromShellItemArray();
  bool AddShellItems();
  // The list's update ended; a quick profile (verb or the registry's QuickProfile) chosen.
  void FilesLoaded();
  // The quick profiles into the registry and the desktop entry.
  void QuickProfilesToRegistry(bool ShowErrors);
  void SetShellSubmenu();
  // The same, a failure only logged.
  void SetShellSubmenuQuietly();
  // The settings dialog's quick-profile list (display name, ticked), sorted; and back.
  std::vector<std::pair<std::string, bool>> FillQuickProfiles() const;
  bool UpdateQuickProfiles(const std::vector<std::pair<std::string, bool>>& list, bool UpdateRegistry);
  const std::string& LaunchType() const override { return fLaunchType; }
  bool QuickProfileChosen() const { return FQuickProfile; }

  // ---- destinations (DestinationMenu.cpp)
  TDestinationMenu* DestinationMenu() const { return fDestinationMenu; }
  void CheckDestinationMenu() override;
  void EnableDestination(bool field, bool specialEntries) override;
  // ---- the preview window (MainFormPreview.cpp)
  // Shows it (made on first use), or with toggle closes it when it shows.
  void ShowPreview(bool toggle);
  void ClosePreview();
  // The window when it exists.
  dialogs::TfrmPreview* PreviewWindow() const;
  TMainPreview& Preview() override;
  // ---- help panel and support shortcuts (MainFormHelp.cpp)
  // Composes and shows the control's help (asked again for the same control: hides it).
  void ShowControlHelp(QWidget* control, bool automatic);
  TMainFormHelp& MainHelp() const { return *fMainHelp; }
  TfrmProgress* ProgressWindow() const override { return fProgress; }

  // ---- update check (MainFormUpdate.cpp)
  common::TNetUpdater& NetUpdater() { return *NetUpdater1; }
  // The About page's "Check for Update" link; a forced check marked as the user's.
  TLinkLabel* CheckUpdateLink() const { return lbCheckUpdate; }
  void CheckUpdateLinkClick();
  // The update window once a new version was reported (null before).
  TfrmUpdate* UpdateWindow() const { return frmUpdate; }
  // The maker's "co" switch: writes the update-information file beside the program.
  bool WriteUpdateFile();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  QWidget* BuildImagesPage();
  QWidget* BuildOptionsPage();
  QWidget* BuildAboutPage();
  void RestoreGeometry();
  void PageListClientChange();
  void MenuClicked(int row);
  bool FormCloseQuery();
  void FormClose();
  void AddSpecialProfiles();
  void SetDesktopProfileSize();
  QWidget* BuildProfileBar(QWidget* parent);
  bool AskProfileName(const std::string& caption, std::string& name);
  bool IsMember(const foundation::TVorpexProfile* profile) const;
  // Forgets (in memory) every other profile of that name: its section now belongs to keep.
  void ReleaseName(const std::string& name, const foundation::TVorpexProfile* keep);
  void ControlsToProfile(foundation::TVorpexProfile& profile);
  // The profile into the option controls (the page's hooks when set).
  void ProfileToControls(const foundation::TVorpexProfile& profile);
  void UpdateProfileButtons();
  void ReportProfilesWriteFailure();
  bool ApplySwitches();
  void Timer1Timer();
  // The first activation's steps around the command line (MainFormCommandLine.cpp).
  void PrepareActivationServices();
  bool TakeCommandLine();
  void FinishActivation();
  void SetDefaultOptions();
  // What a run of the command line starts from (SetDefaultOptions): the defaults with the
  // size of the first profile of the whole list.
  void CommandLineDefaults(foundation::TVorpexProfile& profile);
  void NewDetachedProfile();
  // A command line that cannot be carried out ends the program with 3, whatever is answered.
  void CloseRefused();
  // After the worker was started: the progress window, polling, the system kept awake.
  void FollowRun();
  // The profile's destination into the destination field.
  void ProfileToDestination(const foundation::TVorpexProfile& profile);

  void FocusField(TProcessField field);
  // The collage window before a collage run or preview; false (cancelled) starts nothing.
  bool RunCollage();
  // The worker's end: summary, statistics, exit code, closing.
  void Finished(engine::TPicVorpex& sender);
  void FreeWorker();
  // A command-line run that did not start ends the program when nobody can answer.
  void StartEndedEarly();
  // The file list's order, menus, drops and state after each update (MainFormFiles.cpp).
  void SetUpFileList();
  void SortChanged();
  void SortIfChosen();
  void FileListUpdated();
  void ShowFileListMenu(const QPoint& globalPos);
  // Where the add-files dialog opens: the last folder, else Pictures, else Documents, where
  // they exist; empty (no particular folder) otherwise.
  QString AddFilesStartFolder() const;
  void SetUpPreview();
  std::unique_ptr<TMainPreview> fPreview;
  bool fDcrawPresent = false;
  // The windows' texts as they read before a language change (taken while it is changing).
  foundation::TShownTexts fShownTexts;
  TExtensionFilter FExtFilter;
  std::string fOpenDialogFilter;
  std::vector<std::string> fFileExts;
  bool fIncludeSubfoldersOnce = false;
  int64_t fSupportedFilesMet = 0;  // supported files the adds have met, those listed already included
  std::string FOriginalRoot;
  bool FShellExt = false;
  int FLastSelection = -1;
  QAction* actRemove = nullptr;

  TCommandLine fCommandLine;
  std::unique_ptr<foundation::TVorpexSettings> fSettings;
  std::unique_ptr<foundation::TVorpexProfileList> FProfiles;
  std::string fProfilesFile;
  foundation::TVorpexProfile* FProfile = nullptr;
  foundation::TVorpexProfile* FProfileDesktop = nullptr;
  foundation::TVorpexProfile* FProfileOriginal = nullptr;
  std::unique_ptr<foundation::TVorpexProfile> fTmpProfile;  // made when Process finds no profile
  std::unique_ptr<foundation::TVorpexProfile> fDetachedProfile;  // shown when the drop-down names none
  // Detached profiles that a newer one replaced: a run that started with one still reads it.
  std::vector<std::unique_ptr<foundation::TVorpexProfile>> fRetiredProfiles;
  std::string fStockProfilesFile;
  bool FProfileChange = false, FSettingsModified = false;
  std::unique_ptr<TQtRunHost> fHost;
  std::unique_ptr<engine::TPicVorpex> fPicVorpex;
  std::unique_ptr<raster::TPxBitmap> fCollageBmp;
  std::chrono::steady_clock::time_point fRunStart;
  std::vector<std::string> fTargetFiles;
  bool fPollTimerTag = false;  // a pause switched the poll timer off
  TfrmProgress* fProgress = nullptr;
  foundation::TFirstActivation* fFirstActivation = nullptr;
  std::vector<std::string> FFilesToAdd;
  bool FInitialized = false, FAppEventsDone = false, FStartImmediately = false;
  bool fPicVorpexFinished = false, fSomethingProcessed = false, fClosing = false;
  int fExitCode = 0;
  std::string fLaunchType;
  bool FFirstRun = false, fCloseWithoutQuestions = false;
  bool FFormDefaultPos = true;
  TDestinationMenu* fDestinationMenu = nullptr;
  void TakeOverShellInput();
  std::string QuickProfileKey(const foundation::TVorpexProfile& profile) const;
  std::optional<std::vector<std::string>> g_ShellIdList, fShellItemArray;
  std::string fShellVerb;
  bool fRefreshQuickProfiles = false;
  bool fShellIdListBusy = false, fShellItemsBusy = false, FQuickProfile = false;
  int FFormMinWidth = 0, FOldContainerAdvancedWidth = 0;
  bool FWasMaximized = false;
  QTimer PreviewTimer, LocTimer, Timer1, NextTimer, PollTimer;
  QListWidget* AdvPolyMenu1 = nullptr;
  QStackedWidget* PageListClient = nullptr;
  QScrollArea* fOptionsScroll = nullptr;
  QWidget* ContainerAdvanced = nullptr;
  TZefExplorerListview* fFileList = nullptr;
  TProfileComboBox* cddProfile = nullptr;
  QToolButton* btNewProfile = nullptr;
  QToolButton* btSaveProfile = nullptr;
  QToolButton* btDeleteProfile = nullptr;
  QMenu* puProfile = nullptr;
  QAction* mnuCopyProfile = nullptr;
  QAction* mnuRenameProfile = nullptr;
  QLabel* lbProfile = nullptr;
  QLabel* lbWebsiteLink = nullptr;
  QLineEdit* edDestination = nullptr;
  int fDestinationTag = 0;
  TOptionsPage* fOptionsPage = nullptr;
  QPushButton* btClearFiles = nullptr;
  QPushButton* btPageBack = nullptr;
  QPushButton* btPageNext = nullptr;
  QPushButton* btOk = nullptr;
  QPushButton* btCancel = nullptr;  // hidden; closes the window
  QMenu* puOkBtn = nullptr;
  QActionGroup* fViewGroup = nullptr;
  QActionGroup* fSortGroup = nullptr;
  QActionGroup* fSortDirGroup = nullptr;
  QLabel* lbFontNotice = nullptr;
  foundation::TLocaliser* fLocaliser = nullptr;
  QWidget* BuildFontNotice(QWidget* parent);
  TMainFormHelp* fMainHelp = nullptr;
  // The update check's owner side (MainFormUpdate.cpp).
  void CreateNetUpdater();
  void StartAutomaticUpdateCheck();
  void NetUpdater1UpdateCheckRequest(bool& canUpdate);
  void NetUpdater1UpdateCheckReport(bool updateAvail);
  void NetUpdater1UpdateCheckFailure(const std::string& reason, int code);
  std::unique_ptr<common::TNetUpdater> NetUpdater1;
  TfrmUpdate* frmUpdate = nullptr;
  TLinkLabel* lbCheckUpdate = nullptr;
};

// ---- the main window's side of the settings dialog and of a language change (MainFormSettings.cpp)
// What the shell integration plugs in; each does nothing until it is set.
struct TSettingsHooks {
  std::function<void()> QuickProfilesToRegistry;  // the quick profiles registered with the shell
  std::function<void()> ShellTextsChanged;        // the shell entries' texts in the new language
  std::function<void()> OptionsTextsChanged;      // the options page's texts given in code
};
void SetSettingsHooks(TSettingsHooks hooks);
const TSettingsHooks& SettingsHooks();

// The settings dialog's host over the main window.
std::unique_ptr<dialogs::ISettingsHost> MakeSettingsHost(TfrmMain& main);

// Opens the settings dialog on the page; after OK the quick-access marks go back into the
// profiles (saved when one changed).
void ShowSettingsDialog(TfrmMain& main, int page);

}  // namespace app
