// The main window as far as a run needs it: it owns the settings, the profiles, the file
// list (a plain list of paths) and the worker; it takes hand-overs, applies the command line
// at its first activation, starts a run and concludes it with the summary and exit code.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "foundation/VorpexProfileList.h"
#include "foundation/VorpexSettings.h"

class QComboBox;
class QListWidget;
class QPushButton;

namespace engine {
class TPicVorpex;
}
namespace foundation {
class TFirstActivation;
}

namespace app {

class TfrmProgress;
class TQtRunHost;

class TfrmMain : public QMainWindow {
 public:
  // FormCreate. The progress window is made after this window (it owns the log).
  explicit TfrmMain(TCommandLine commandLine);
  // FormDestroy.
  ~TfrmMain() override;

  void SetProgressWindow(TfrmProgress* progress);

  // ---- state the other windows and tests read
  foundation::TVorpexSettings& Settings() { return *fSettings; }
  foundation::TVorpexProfileList& Profiles() { return *FProfiles; }
  const std::string& ProfilesFile() const { return fProfilesFile; }
  foundation::TVorpexProfile* CurrentProfile() const { return FProfile; }
  std::vector<std::string> ImageFiles() const;
  engine::TPicVorpex* PicVorpex() const { return fPicVorpex.get(); }
  bool Initialized() const { return FInitialized; }
  bool AppEventsDone() const { return FAppEventsDone; }
  const std::vector<std::string>& FilesToAdd() const { return FFilesToAdd; }
  // The process's exit code as the last run (or a refused command line) left it.
  int ExitCode() const { return fExitCode; }
  QListWidget* FileList() const { return fFileList; }
  QPushButton* ProcessButton() const { return btOk; }
  QComboBox* ProfileBox() const { return cddProfile; }
  // Whether the window was closed (which ends the program).
  bool Closed() const { return fClosing; }

  // The hand-over receiver: 2 while a worker exists; else the path is listed (or kept for
  // the first activation) and the answer is 2016.
  int WMCopyData(const std::string& path);
  // Adds paths to the file list (files as they are, folders with their images).
  void AddPaths(const std::vector<std::string>& paths);

  // The first activation (once).
  void AppEventsActivate();
  // Reports a bad switch value and closes the window.
  void InvalidParameter(const std::string& name, const std::string& value);
  // The Process button: sets up the worker and starts it.
  void btOKClick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormClose();
  void AddSpecialProfiles();
  void FillProfileList();
  bool SelectProfile(const std::string& name);
  bool ApplySwitches();
  void Timer1Timer();
  // The worker's end (5.105): summary, statistics, exit code, closing.
  void Finished(engine::TPicVorpex& sender);
  void FreeWorker();
  // A command-line run that did not start ends the program when nobody can answer.
  void StartEndedEarly();

  TCommandLine fCommandLine;
  std::unique_ptr<foundation::TVorpexSettings> fSettings;
  std::unique_ptr<foundation::TVorpexProfileList> FProfiles;
  std::string fProfilesFile;
  foundation::TVorpexProfile* FProfile = nullptr;
  foundation::TVorpexProfile* FProfileDesktop = nullptr;
  foundation::TVorpexProfile* FProfileOriginal = nullptr;
  std::unique_ptr<foundation::TVorpexProfile> fTmpProfile;  // made when Process finds no profile
  std::unique_ptr<TQtRunHost> fHost;
  std::unique_ptr<engine::TPicVorpex> fPicVorpex;
  std::chrono::steady_clock::time_point fRunStart;
  TfrmProgress* fProgress = nullptr;
  foundation::TFirstActivation* fFirstActivation = nullptr;
  std::vector<std::string> FFilesToAdd;
  bool FInitialized = false, FAppEventsDone = false, FStartImmediately = false;
  bool fPicVorpexFinished = false, fSomethingProcessed = false, fClosing = false;
  int fExitCode = 0;
  QTimer Timer1;
  QListWidget* fFileList = nullptr;
  QComboBox* cddProfile = nullptr;
  QPushButton* btOk = nullptr;
};

}  // namespace app
