// The main window's life: creation with settings and profiles, the hand-over receiver, the
// first activation with the command line, the Process road and the end of a run.
#include "app/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Common/UsageStats.h"
#include "app/HandOver.h"
#include "app/ProgressForm.h"
#include "app/QtRunHost.h"
#include "app/RunSummary.h"
#include "engine/PicVorpex.h"
#include "foundation/DebugTrace.h"
#include "foundation/FileUtils.h"
#include "foundation/Localiser.h"
#include "foundation/ProductModule.h"
#include "foundation/ProductUtils.h"
#include "foundation/ProfileSync.h"
#include "foundation/RegistryAccess.h"
#include "foundation/SystemUtils.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/FirstActivation.h"
#include "foundation/qt/LocalisableProps.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "imageio/PxFileFormats.h"

namespace app {
namespace {

using foundation::AddLog;
using foundation::DebugTrace;
using foundation::TranslateText;

constexpr const char* kProductName = "Tarnowell";
constexpr int kMinWidth = 600;
constexpr int kMinHeight = 450;
constexpr int kDefaultWidth = 760;
constexpr int kDefaultHeight = 540;
constexpr int kTimer1Ms = 200;
// Outputs wider or higher than this run single-threaded.
constexpr int32_t kLargeOutputSide = 5000;
constexpr const char* kDesktopProfile = "<Desktop Resolution>";
constexpr const char* kOriginalProfile = "<Original Resolution>";

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool IsImageFile(const std::string& path) { return imageio::IsReadableExtension(path); }

// The profile's target size in pixels: stored pixels; inches and centimetres (hundredths)
// at the profile's dpi when it changes it, else 100; percent gives 0 by 0.
std::pair<int64_t, int64_t> TargetPixels(const foundation::TVorpexProfile& p) {
  const double dpi = p.ChangeDpi ? p.Dpi : 100;
  const auto convert = [&](int32_t value) -> int64_t {
    switch (p.ResUnit) {
      case foundation::RU_Pixel: return value;
      case foundation::RU_Inch: return std::llround(value / 100.0 * dpi);
      case foundation::RU_Centimeter: return std::llround(value / 100.0 / 2.54 * dpi);
      default: return 0;
    }
  };
  return {convert(p.Width), convert(p.Height)};
}

}  // namespace

TfrmMain::TfrmMain(TCommandLine commandLine) : fCommandLine(std::move(commandLine)) {
  DebugTrace("TfrmMain.FormCreate Begin");
  setObjectName("frmMain");
  setWindowTitle(kProductName);
  setMinimumSize(kMinWidth, kMinHeight);
  fExitCode = fCommandLine.Has("run") ? kExitRunFailed : kExitClean;

  fSettings = std::make_unique<foundation::TVorpexSettings>(
      foundation::PortableMode, foundation::DefaultSettingsIniFilename(),
      [](const std::string& caption, const std::string& text) {
        foundation::ActiveMonitorMessageBox(Q(text), Q(caption), foundation::MB_ICONERROR);
      });
  fSettings->LoadOrImport();

  foundation::TProfileListServices services;
  services.LogWarning = [](const std::string& text) { AddLog(foundation::LK_WARNING, text); };
  services.LogError = [](const std::string& text) { AddLog(foundation::LK_ERROR, text); };
  services.ProgramVersion = [] { return foundation::GetFileVersionString({}); };
  services.IsPortable = [] { return foundation::PortableMode; };
  FProfiles = std::make_unique<foundation::TVorpexProfileList>(std::move(services));
  FProfiles->Sort = fSettings->SortProfiles;
  FProfiles->OnUpdate = [this] { FillProfileList(); };

  fProfilesFile = foundation::ProfilesFilePath(foundation::PortableMode, foundation::GetExeFolder(),
                                               foundation::GetAppDataFolder(), foundation::GetMyDocumentsFolder());
  try {
    foundation::TSyncServices sync;
    sync.LogInfo = [](const std::string& text) { AddLog(foundation::LK_INFO, text); };
    foundation::MergeStockProfiles(*fSettings, foundation::PortableMode, foundation::GetExeFolder() + "profiles.ini",
                                   fProfilesFile, foundation::MD5HexOfFile, sync);
  } catch (const std::exception&) {
    AddLog(foundation::LK_WARNING, "Profile synchronization failed");
  }
  AddSpecialProfiles();
  FProfiles->Filename = fProfilesFile;
  try {
    FProfiles->Load();
  } catch (const std::exception&) {
    AddLog(foundation::LK_WARNING, "Loading of profiles failed.");
  }
  if (!foundation::PortableMode) {
    try {
      foundation::DeleteRegValue(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, "Profile");
    } catch (const std::exception&) {
    }
  }
  common::SetStatsEnabled(fSettings->CollectUsageInfo);

  auto* central = new QWidget(this);
  auto* title = new QLabel(Q(TranslateText("Images")), central);
  title->setObjectName("lbImages");
  fFileList = new QListWidget(central);
  fFileList->setObjectName("lvFiles");
  cddProfile = new QComboBox(central);
  cddProfile->setObjectName("cddProfile");
  btOk = new QPushButton(Q(TranslateText("Process")), central);
  btOk->setObjectName("btOk");
  QFont bold = btOk->font();
  bold.setBold(true);
  btOk->setFont(bold);
  connect(btOk, &QPushButton::clicked, this, [this] { btOKClick(); });
  connect(cddProfile, &QComboBox::activated, this, [this](int index) {
    if (auto* profile = FProfiles->GetProfileByName(cddProfile->itemText(index).toStdString())) FProfile = profile;
  });
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(Q(TranslateText("Profile:")), central));
  bottom->addWidget(cddProfile, 1);
  bottom->addWidget(btOk);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(title);
  layout->addWidget(fFileList, 1);
  layout->addLayout(bottom);
  setCentralWidget(central);
  FillProfileList();

  resize(kDefaultWidth, kDefaultHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  Timer1.setInterval(kTimer1Ms);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  fFirstActivation = new foundation::TFirstActivation(this, [this] { AppEventsActivate(); });
  DebugTrace("TfrmMain.FormCreate End");
}

TfrmMain::~TfrmMain() {
  DebugTrace("TfrmMain.FormDestroy Begin");
  fPicVorpex.reset();
  fHost.reset();
  FProfiles.reset();
  fSettings.reset();
  DebugTrace("TfrmMain.FormDestroy End");
}

void TfrmMain::SetProgressWindow(TfrmProgress* progress) {
  fProgress = progress;
  fHost = std::make_unique<TQtRunHost>(progress);
}

std::vector<std::string> TfrmMain::ImageFiles() const {
  std::vector<std::string> files;
  for (int i = 0; i < fFileList->count(); ++i) files.push_back(fFileList->item(i)->text().toStdString());
  return files;
}

void TfrmMain::AddPaths(const std::vector<std::string>& paths) {
  const bool subfolders = fCommandLine.Has("subfolders");
  for (const std::string& file : CollectCommandLineFiles(paths, subfolders, IsImageFile))
    if (fFileList->findItems(Q(file), Qt::MatchExactly).isEmpty()) fFileList->addItem(Q(file));
}

int TfrmMain::WMCopyData(const std::string& path) {
  if (fPicVorpex) return kHandOverBusy;
  if (FInitialized)
    AddPaths({path});
  else
    FFilesToAdd.push_back(path);
  if (!isActiveWindow() && isVisible()) {
    DebugTrace("SwitchToThisWindow()");
    raise();
    activateWindow();
  }
  return kHandOverTaken;
}

void TfrmMain::AddSpecialProfiles() {
  if (!fSettings->ShowSpecialProfiles) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  FProfileDesktop = &FProfiles->Add(false);
  FProfileDesktop->SetDisplayName(kDesktopProfile);
  FProfileDesktop->CanSave = false;
  FProfileDesktop->FixedRes = true;
  FProfileDesktop->QuickAccess = fSettings->QuickProfileDesktopRes;
  FProfileDesktop->Width = screen ? screen->size().width() : 0;
  FProfileDesktop->Height = screen ? screen->size().height() : 0;
  FProfileOriginal = &FProfiles->Add(false);
  FProfileOriginal->SetDisplayName(kOriginalProfile);
  FProfileOriginal->CanSave = false;
  FProfileOriginal->FixedRes = true;
  FProfileOriginal->QuickAccess = fSettings->QuickProfileOriginalRes;
  FProfileOriginal->ResUnit = foundation::RU_Percent;
  FProfileOriginal->Width = 100;
  FProfileOriginal->Height = 100;
}

void TfrmMain::FillProfileList() {
  if (!cddProfile) return;
  const QString text = cddProfile->currentText();
  cddProfile->clear();
  for (const std::string& name : FProfiles->ProfileList()) cddProfile->addItem(Q(name));
  cddProfile->setCurrentIndex(cddProfile->findText(text));
}

bool TfrmMain::SelectProfile(const std::string& name) {
  foundation::TVorpexProfile* profile = FProfiles->GetProfileByName(name);
  if (!profile) return false;
  FProfile = profile;
  cddProfile->setCurrentIndex(cddProfile->findText(Q(name)));
  return true;
}

void TfrmMain::AppEventsActivate() {
  DebugTrace("TfrmMain.AppEventsActivate Begin");
  FInitialized = true;
  foundation::InitialiseLocaliserWindows();
  AddPaths(std::exchange(FFilesToAdd, {}));
  if (fSettings->ProfileStr.empty() || !SelectProfile(fSettings->ProfileStr)) {
    if (cddProfile->count() > 0) SelectProfile(cddProfile->itemText(0).toStdString());
  }
  if (fCommandLine.Has("run")) {
    FStartImmediately = true;
    Timer1.start();
  }
  AddPaths(fCommandLine.Paths());
  if (fCommandLine.Count() > 0 && !ApplySwitches()) return;
  FAppEventsDone = true;
  const std::string launch = fCommandLine.Count() == 0 ? "normal" : "CommandLine";
  common::TrackStatsEvent("LaunchType", launch, 0);
  common::TrackStatsEvent("Version", foundation::GetFileVersionString({}), 0);
  common::FlushStatsEvents();
  DebugTrace("TfrmMain.AppEventsActivate End");
}

bool TfrmMain::ApplySwitches() {
  if (const auto value = fCommandLine.Switch("profile")) {
    bool found = false;
    if ((value->empty() || *value == "original") && FProfileOriginal)
      found = SelectProfile(kOriginalProfile);
    else if (*value == "desktop" && FProfileDesktop)
      found = SelectProfile(kDesktopProfile);
    else
      found = SelectProfile(*value);
    if (!found) {
      InvalidParameter("profile", *value);
      return false;
    }
  }
  return true;
}

void TfrmMain::InvalidParameter(const std::string& name, const std::string& value) {
  const std::string text = value.empty() ? name : name + "=" + value;
  const std::string invalid = TranslateText("Invalid parameter or value:");
  foundation::ActiveMonitorMessageBox(Q(invalid + "\n" + text), kProductName, foundation::MB_ICONINFORMATION);
  AddLog(foundation::LK_INFO, invalid + " " + text);
  close();
}

void TfrmMain::Timer1Timer() {
  if (!FAppEventsDone) return;
  Timer1.stop();
  btOKClick();
}

void TfrmMain::StartEndedEarly() {
  if (FStartImmediately && foundation::TPrompter::Instance().NonInteractive()) close();
}

void TfrmMain::btOKClick() {
  if (fPicVorpex || !fHost) return;
  if (!FProfile) {
    fTmpProfile = std::make_unique<foundation::TVorpexProfile>();
    std::string name = cddProfile->currentText().toStdString();
    std::erase_if(name, [](char c) { return c == '<' || c == '>'; });
    fTmpProfile->SetDisplayName(name);
    FProfile = fTmpProfile.get();
  }
  const std::vector<std::string> files = ImageFiles();
  if (files.empty()) {
    foundation::ActiveMonitorMessageBox(Q(TranslateText("Please add images to be processed.")), kProductName,
                                        foundation::MB_ICONWARNING);
    fFileList->setFocus();
    return StartEndedEarly();
  }
  fPicVorpex = std::make_unique<engine::TPicVorpex>(*fHost, fSettings.get());
  engine::TPicVorpex& worker = *fPicVorpex;
  worker.Files = files;
  common::TrackStatsEvent("FileExt", QFileInfo(Q(files.front())).suffix().toLower().prepend('.').toStdString(),
                          int64_t(files.size()));
  worker.RecreateFolderStruct = fSettings->RecreateFolderStruct;
  worker.PreviewEnabled = fSettings->ShowPreview;
  worker.BackupOnOverwrite = fSettings->BackupOnOverwrite;
  worker.Multithread = fSettings->Multithread;
  if (worker.Multithread) {
    const auto [width, height] = TargetPixels(*FProfile);
    if (width > kLargeOutputSide || height > kLargeOutputSide) {
      worker.Multithread = false;
      AddLog(foundation::LK_WARNING, "Very large output, Multithread disabled");
    }
  }
  worker.Threads = fSettings->ThreadCount();
  worker.Profile = FProfile;
  const std::string firstFolder = std::filesystem::path(files.front()).parent_path().string();
  const std::string& destination = FProfile->Destination;
  worker.SamePath = destination.empty() || destination == "<original>";
  worker.OutputPath = worker.SamePath ? firstFolder : foundation::CombinePath(firstFolder, destination);
  worker.Action = FProfile->Action;
  worker.GlobalUseWIC = fSettings->UseWIC;
  worker.UseGdiPTextRenderer = fSettings->GdiPTextRendering;
  worker.ReplacementColor = fSettings->ReplacementColor;
  worker.OnFinished = [this](engine::TPicVorpex& sender) { Finished(sender); };
  fSomethingProcessed = true;
  cddProfile->setEnabled(false);
  fRunStart = std::chrono::steady_clock::now();
  worker.Resume();
  if (fProgress) {
    fProgress->ShowRun(Q(FProfile->DisplayName()));
    hide();
  }
}

void TfrmMain::Finished(engine::TPicVorpex& sender) {
  DebugTrace("TfrmMain.Finished");
  fPicVorpexFinished = true;
  if (!fProgress) {
    foundation::ActiveMonitorMessageBox("Fatal Error: frmProgress not assigned", kProductName, foundation::MB_ICONERROR);
    return;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - fRunStart);
  const bool cancelled = sender.Cancelled();
  if (!cancelled) {
    common::TrackStatsEvent("ProcessedImages", std::to_string(sender.ProcessCount()), sender.ProcessCount());
    common::TrackStatsEvent("Profile", FProfile ? FProfile->DisplayName() : std::string(), 0);
    common::FlushStatsEvents();
    const TRunSummary summary = SummariseRun({sender.ProcessCount(), sender.ErrorCount(), elapsed.count(),
                                              sender.Errors(), sender.Warnings(), sender.SpaceBefore(),
                                              sender.SpaceAfter()});
    AddLog(foundation::LK_INFO, summary.CountLine);
    if (!summary.SpaceLine.empty()) AddLog(foundation::LK_INFO, summary.SpaceLine);
    fExitCode = summary.ExitCode;
    const std::string text = summary.Text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    fProgress->ShowSummary(Q(text));
    QApplication::beep();
  }
  // The worker is still calling this handler: it is freed once the handler returned.
  QTimer::singleShot(0, this, [this] { FreeWorker(); });
  const bool autoClose = fSettings->AutoClose || fCommandLine.Has("autoclose") ||
                         foundation::TPrompter::Instance().NonInteractive();
  if (cancelled || autoClose) QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmMain::FreeWorker() {
  fPicVorpex.reset();
  cddProfile->setEnabled(true);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!fClosing) {
    fClosing = true;
    FormClose();
  }
  event->accept();
  if (fProgress) fProgress->close();
  QCoreApplication::quit();
}

void TfrmMain::FormClose() {
  DebugTrace("TfrmMain.FormClose Begin");
  if (fSettings->FirstRun) fSettings->FirstRun = false;
  Timer1.stop();
  if (fSettings->SaveWindowSize) {
    fSettings->MainFormMaximized = isMaximized();
    if (!isMaximized()) {
      fSettings->MainFormWidth = width();
      fSettings->MainFormHeight = height();
    }
  }
  fSettings->Save();
  DebugTrace("TfrmMain.FormClose End");
}

}  // namespace app
