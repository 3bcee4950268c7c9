// The main window's life: creation with settings and profiles, the hand-over receiver, the
// first activation with the command line, the Process road and the end of a run.
#include "app/MainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Common/UsageStats.h"
#include "app/HandOver.h"
#include "app/LogicalSort.h"
#include "app/ProgressForm.h"
#include "app/QtRunHost.h"
#include "app/RunSummary.h"
#include "app/ZefExplorerListview.h"
#include "engine/PicVorpex.h"
#include "foundation/DebugTrace.h"
#include "foundation/FileUtils.h"
#include "foundation/Localiser.h"
#include "foundation/ProductModule.h"
#include "foundation/ProductUtils.h"
#include "foundation/ProfileSync.h"
#include "foundation/RegistryAccess.h"
#include "foundation/SystemUtils.h"
#include "foundation/MakerAddresses.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/FirstActivation.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/LocalisableProps.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "imageio/PxFileFormats.h"

namespace app {
namespace {

using foundation::AddLog;
using foundation::DebugTrace;
using foundation::ScaleForDpi;
using foundation::TranslateText;

constexpr const char* kProductName = "Tarnowell";
constexpr int kMinWidth = 600;
constexpr int kMinHeight = 450;
constexpr int kDefaultWidth = 760;
constexpr int kDefaultHeight = 540;
constexpr int kShortTimerMs = 200;
constexpr int kPreviewTimerMs = 800;
constexpr int kPollTimerMs = 500;
constexpr int kMenuWidth = 150;
constexpr int kOptionsDesignWidth = 420;
constexpr int kLargePicturesDpi = 140;
constexpr int kProfileItemHeight = 19;
// Button ids of the tutorial question in FormCloseQuery; the answer's Id is compared with
// kShowTutorial, and any other id is taken as quitting.
constexpr int kShowTutorial = 100;
constexpr int kQuit = 101;
constexpr int kDefaultLogAgeDays = 30;
// The values are the row numbers of the left menu, so they must keep the order of the items table
// in BuildWindow: MenuClicked switches on the clicked row and UpdateFileCount finds the Images
// item by kMenuImages.
enum TMenuItem { kMenuImages, kMenuOptions, kMenuPreview, kMenuSettings, kMenuAbout };
// Item data roles of this window: kCountRole carries the file count on the Images menu item,
// kHeaderRole marks the caption rows in the profile box. They sit above Qt::UserRole, clear of
// Qt's own roles.
constexpr int kCountRole = Qt::UserRole + 1;
constexpr int kHeaderRole = Qt::UserRole + 2;

// The one shared set of hooks, created on first use. Callers here test a hook before calling it,
// so one that was not set leaves its feature without effect.
TMainFormHooks& Hooks() {
  static TMainFormHooks hooks;
  return hooks;
}

// A label that shows its text as it stands (file names and paths are never markup).
QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The left menu's items; the Images item draws its count in a bubble at its right end.
class TMenuDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Draws the normal item first and the bubble over it. An item without kCountRole data gets no
  // bubble, but a stored 0 is valid data and is drawn as "0".
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant count = index.data(kCountRole);
    if (!count.isValid()) return;
    const QString text = QString::number(count.toInt());
    const QFontMetrics metrics(option.font);
    const int height = metrics.height() + 2;
    // At least as wide as high, so short numbers sit in a circle: with a font height of 16 the
    // bubble is 18 high, and a digit 7 wide needs 17, which is raised to 18. A text 20 wide gives
    // 30.
    const int width = std::max(height, metrics.horizontalAdvance(text) + 10);
    const QRect bubble(option.rect.right() - width - 6, option.rect.center().y() - height / 2, width, height);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // On the selected item the bubble takes the reversed colours, so it stays visible.
    const bool selected = option.state & QStyle::State_Selected;
    painter->setBrush(selected ? option.palette.highlightedText() : option.palette.highlight());
    painter->drawRoundedRect(bubble, height / 2.0, height / 2.0);
    painter->setPen(selected ? option.palette.highlight().color() : option.palette.highlightedText().color());
    painter->drawText(bubble, Qt::AlignCenter, text);
    painter->restore();
  }
  // Wide enough for the caption, its picture and the bubble.
  static int ItemWidth(const QListWidget& menu, const QListWidgetItem& item) {
    const QFontMetrics metrics(menu.font());
    int width = metrics.horizontalAdvance(item.text()) + menu.iconSize().width() + 24;
    if (item.data(kCountRole).isValid())
      width += metrics.horizontalAdvance(QString::number(item.data(kCountRole).toInt())) + 26;
    return width;
  }
};
// Outputs wider or higher than this run single-threaded.
constexpr int32_t kLargeOutputSide = 5000;
// The names of the two built-in profiles. Apart from being shown, they are what ApplySwitches
// looks up for the "desktop" and "original" values, so the profiles must carry exactly these
// names.
constexpr const char* kDesktopProfile = "<Desktop Resolution>";
constexpr const char* kOriginalProfile = "<Original Resolution>";

// Converts from the UTF-8 std::string used by the settings and the engine; toStdString() is the
// way back.
QString Q(const std::string& text) { return QString::fromStdString(text); }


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

// Replaces the whole set at once; hooks missing from the new set are gone afterwards.
void SetMainFormHooks(TMainFormHooks hooks) { Hooks() = std::move(hooks); }
const TMainFormHooks& MainFormHooks() { return Hooks(); }

// Builds the window in an order that later steps rely on: settings first, then the profile list
// that reads them, then the widgets, then the saved view, sort and geometry applied to those
// widgets. The command line's paths and switches wait for AppEventsActivate.
TfrmMain::TfrmMain(TCommandLine commandLine) : fCommandLine(std::move(commandLine)) {
  DebugTrace("TfrmMain.FormCreate Begin");
  setObjectName("frmMain");
  setWindowTitle(kProductName);
  setMinimumSize(kMinWidth, kMinHeight);
  // With the "run" switch the result starts as failed and is replaced when Finished sums up a run,
  // so a run that is cancelled or does not start still reports failure.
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
  FProfiles->SortProc = LogicalCompare;
  // Loading below may already report an update while there is no profile box yet; FillProfileList
  // returns early in that case, and the constructor fills the box itself after BuildWindow.
  FProfiles->OnUpdate = [this] { FillProfileList(); };

  fProfilesFile = foundation::ProfilesFilePath(foundation::PortableMode, foundation::GetExeFolder(),
                                               foundation::GetAppDataFolder(), foundation::GetMyDocumentsFolder());
  // The merge works on the profile file itself, so it has to come before Load() reads that file.
  // If it throws, a warning is logged and loading goes on with the file as it is.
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
  // Portable mode skips this registry change. Start-up does not depend on the value being removed,
  // so an exception here is swallowed.
  if (!foundation::PortableMode) {
    try {
      foundation::DeleteRegValue(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, "Profile");
    } catch (const std::exception&) {
    }
  }
  // Set before the first event is tracked, so the user's choice about usage data covers the launch
  // events as well.
  common::SetStatsEnabled(fSettings->CollectUsageInfo);

  FillExtensionFilter();
  BuildWindow();
  FillProfileList();
  // These trigger the menu actions rather than just ticking them, so whatever is connected to the
  // group runs too; for the view that is the call that switches the file list.
  SetView(fSettings->View);
  SetSort(fSettings->Sort);
  SetSortDir(fSettings->SortDir);
  ShowPage(pgImages);
  RestoreGeometry();
  // The hook captures this window, so the destructor clears it before anything else is taken down.
  foundation::SetUpdateFileCountHook([this] { UpdateFileCount(); });

  for (auto [timer, interval] : {std::pair{&PreviewTimer, kPreviewTimerMs}, {&LocTimer, kShortTimerMs},
                                 {&Timer1, kShortTimerMs}, {&NextTimer, kShortTimerMs}, {&PollTimer, kPollTimerMs}})
    timer->setInterval(interval);
  // Timer1 is a repeating timer: it ticks until Timer1Timer finds the activation finished, stops
  // it and starts the run.
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  LocTimer.setSingleShot(true);
  connect(&LocTimer, &QTimer::timeout, this, [this] { foundation::RelocaliseForm(this); });
  // Ends the short pause PageListClientChange puts on the Process button when the options page
  // opens.
  NextTimer.setSingleShot(true);
  connect(&NextTimer, &QTimer::timeout, this, [this] { btOk->setEnabled(true); });
  fFirstActivation = new foundation::TFirstActivation(this, [this] { AppEventsActivate(); });
  DebugTrace("TfrmMain.FormCreate End");
}

// The order matters: the worker holds references to the host, a profile and the settings, so it
// goes first. The settings go last because the profile list's OnUpdate leads to FillProfileList,
// which reads them.
TfrmMain::~TfrmMain() {
  DebugTrace("TfrmMain.FormDestroy Begin");
  foundation::SetUpdateFileCountHook({});
  fPicVorpex.reset();
  fHost.reset();
  FProfiles.reset();
  fSettings.reset();
  DebugTrace("TfrmMain.FormDestroy End");
}

// Must be called before a run can start: btOKClick returns at once while there is no host. The
// progress window is only pointed to here, not owned.
void TfrmMain::SetProgressWindow(TfrmProgress* progress) {
  fProgress = progress;
  fHost = std::make_unique<TQtRunHost>(progress);
}

std::vector<std::string> TfrmMain::ImageFiles() const {
  return fFileList->FileNames();
}

// Takes a path handed over from outside. During a run it is refused with kHandOverBusy, since the
// worker already has its own copy of the file list. Before the first activation the path waits in
// FFilesToAdd, and AppEventsActivate adds it.
int TfrmMain::WMCopyData(const std::string& path) {
  if (fPicVorpex) return kHandOverBusy;
  if (FInitialized)
    AddPathList({path});
  else
    FFilesToAdd.push_back(path);
  // Brings the window forward only when it is shown but not active; a hidden window stays hidden.
  if (!isActiveWindow() && isVisible()) {
    DebugTrace("SwitchToThisWindow()");
    raise();
    activateWindow();
  }
  return kHandOverTaken;
}

// Adds the two built-in profiles and keeps pointers to them. Both pointers are left as they are
// when the setting is off, so other code tests them before use. CanSave is false because their
// sizes are set by SetDesktopProfileSize.
void TfrmMain::AddSpecialProfiles() {
  if (!fSettings->ShowSpecialProfiles) return;
  FProfileDesktop = &FProfiles->Add(false);
  FProfileDesktop->SetDisplayName(kDesktopProfile);
  FProfileDesktop->CanSave = false;
  FProfileDesktop->FixedRes = true;
  FProfileDesktop->QuickAccess = fSettings->QuickProfileDesktopRes;
  FProfileOriginal = &FProfiles->Add(false);
  FProfileOriginal->SetDisplayName(kOriginalProfile);
  FProfileOriginal->CanSave = false;
  FProfileOriginal->FixedRes = true;
  FProfileOriginal->QuickAccess = fSettings->QuickProfileOriginalRes;
  SetDesktopProfileSize();
}

void TfrmMain::SetDesktopProfileSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (FProfileDesktop) {
    // Qt gives the screen size in device-independent pixels; the ratio turns it into real ones. A
    // 1280 by 720 screen at a ratio of 1.5 becomes 1920 by 1080.
    const QSize size = screen ? screen->size() * screen->devicePixelRatio() : QSize();
    FProfileDesktop->Width = size.width();
    FProfileDesktop->Height = size.height();
  }
  // The original resolution is expressed as 100 percent in both directions, so it needs no
  // knowledge of the pictures.
  if (FProfileOriginal) {
    FProfileOriginal->ResUnit = foundation::RU_Percent;
    FProfileOriginal->Width = 100;
    FProfileOriginal->Height = 100;
  }
}

// Rebuilds the profile box and selects the name it showed before. It returns early while the box
// does not exist, which is the case when the profile list reports an update before BuildWindow.
void TfrmMain::FillProfileList() {
  if (!cddProfile) return;
  const QString text = cddProfile->currentText();
  auto* model = qobject_cast<QStandardItemModel*>(cddProfile->model());
  cddProfile->clear();
  const auto addHeader = [&](const std::string& caption) {
    auto* item = new QStandardItem(Q(TranslateText(caption)));
    QFont bold = cddProfile->font();
    bold.setBold(true);
    item->setFont(bold);
    // Enabled but not selectable: the caption row looks normal, yet the user cannot pick it as a
    // profile.
    item->setFlags(Qt::ItemIsEnabled);
    item->setData(true, kHeaderRole);
    model->appendRow(item);
  };
  const auto addProfile = [&](const std::string& name) {
    cddProfile->addItem(Q(name));
    // The width of 0 leaves the box's width to the other measures; only the row height is meant
    // here.
    cddProfile->setItemData(cddProfile->count() - 1, QSize(0, ScaleForDpi(kProfileItemHeight)), Qt::SizeHintRole);
  };
  const std::string* recent[] = {&fSettings->RecentProfile1, &fSettings->RecentProfile2, &fSettings->RecentProfile3,
                                 &fSettings->RecentProfile4};
  // Names that are empty or hold nothing but spaces do not count, so a fresh set of settings shows
  // the plain list without the two captions.
  const bool anyRecent = std::any_of(std::begin(recent), std::end(recent), [](const std::string* name) {
    return name->find_first_not_of(' ') != std::string::npos;
  });
  if (fSettings->ShowRecentProfiles && anyRecent) {
    addHeader("Recently Used Profiles");
    for (const std::string* name : recent)
      if (!name->empty() && FProfiles->GetProfileByName(*name)) addProfile(*name);
    addHeader("All Profiles");
  }
  std::vector<std::string> names;
  for (const std::string& name : GetProfileList(names)) addProfile(name);
  // Caption rows are skipped so that a profile named like a caption is not mistaken for it. A
  // recent profile is listed twice, and the first match wins. If the old name is gone, the index
  // stays -1 and the box shows no selection.
  int selected = -1;
  for (int i = 0; i < cddProfile->count() && selected < 0; ++i)
    if (!cddProfile->itemData(i, kHeaderRole).isValid() && cddProfile->itemText(i) == text) selected = i;
  cddProfile->setCurrentIndex(selected);
}

// Fills the caller's list and returns that same list, which lets FillProfileList loop over the
// result directly. Without a profile list the argument comes back unchanged.
std::vector<std::string>& TfrmMain::GetProfileList(std::vector<std::string>& list) const {
  if (FProfiles) list = FProfiles->ProfileList();
  return list;
}

// This is a row of the box, not a position in FProfiles: caption rows and the recent names are
// counted too. It is -1 without a box or a selection.
int TfrmMain::GetSelectedProfileIndex() const { return cddProfile ? cddProfile->currentIndex() : -1; }

// Makes the named profile the one the next run uses and shows it in the box. An unknown name
// returns false and changes neither. Setting the index in code does not emit activated, so
// FProfile has to be set here as well.
bool TfrmMain::SelectProfile(const std::string& name) {
  foundation::TVorpexProfile* profile = FProfiles->GetProfileByName(name);
  if (!profile) return false;
  FProfile = profile;
  cddProfile->setCurrentIndex(cddProfile->findText(Q(name)));
  return true;
}

// The second half of start-up, run from the first activation. The order decides who wins: the
// profile saved in the settings is selected first and the command line's switches are applied
// after it, so a "profile" switch overrides the saved one.
void TfrmMain::AppEventsActivate() {
  DebugTrace("TfrmMain.AppEventsActivate Begin");
  // Set before the waiting paths are added, so a path handed over from now on goes straight to the
  // file list. The exchange empties the queue in the same step that passes it on.
  FInitialized = true;
  foundation::InitialiseLocaliserWindows();
  AddPathList(std::exchange(FFilesToAdd, {}));
  if (fSettings->ProfileStr.empty() || !SelectProfile(fSettings->ProfileStr)) {
    if (cddProfile->count() > 0) SelectProfile(cddProfile->itemText(0).toStdString());
  }
  // Only arms the run. Timer1Timer does nothing until FAppEventsDone is set further down, so the
  // run cannot begin before the paths and switches are in place.
  if (fCommandLine.Has("run")) {
    FStartImmediately = true;
    Timer1.start();
  }
  AddPaths(fCommandLine.Paths());
  // A rejected switch has already called close(). Returning here leaves FAppEventsDone false, so
  // an armed run does not start either.
  if (fCommandLine.Count() > 0 && !ApplySwitches()) return;
  FAppEventsDone = true;
  LocTimer.start();  // the texts once more, now that the localiser is up
  const std::string launch = fCommandLine.Count() == 0 ? "normal" : "CommandLine";
  common::TrackStatsEvent("LaunchType", launch, 0);
  common::TrackStatsEvent("Version", foundation::GetFileVersionString({}), 0);
  common::FlushStatsEvents();
  DebugTrace("TfrmMain.AppEventsActivate End");
}

// Returns false after reporting a bad value, and true when the switch is absent or its profile was
// found.
bool TfrmMain::ApplySwitches() {
  if (const auto value = fCommandLine.Switch("profile")) {
    bool found = false;
    // An empty value means the original resolution. When the special profiles are turned off,
    // "original" and "desktop" are looked up like any other profile name.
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

// Shows and logs the text as "profile=abc", or just the name when the value is empty, then closes
// the window. With the "run" switch the exit code is still the failure set in the constructor.
void TfrmMain::InvalidParameter(const std::string& name, const std::string& value) {
  const std::string text = value.empty() ? name : name + "=" + value;
  const std::string invalid = TranslateText("Invalid parameter or value:");
  foundation::ActiveMonitorMessageBox(Q(invalid + "\n" + text), kProductName, foundation::MB_ICONINFORMATION);
  AddLog(foundation::LK_INFO, invalid + " " + text);
  close();
}

// The timer keeps ticking until the activation is complete; it is stopped before the run starts so
// that a later tick cannot call btOKClick again.
void TfrmMain::Timer1Timer() {
  if (!FAppEventsDone) return;
  Timer1.stop();
  btOKClick();
}

// Called when a run could not begin. If it was started from the command line and nobody is there
// to answer prompts, the window closes so that the process ends; otherwise it stays open for the
// user.
void TfrmMain::StartEndedEarly() {
  if (FStartImmediately && foundation::TPrompter::Instance().NonInteractive()) close();
}

// Starts a run: settles the profile, checks that there are files, copies the settings into a new
// worker, resumes it and swaps this window for the progress window. It does nothing while a worker
// exists, so a second click cannot start another run.
void TfrmMain::btOKClick() {
  if (fPicVorpex || !fHost) return;
  // Without a chosen profile the run uses one with default values, named after the text in the
  // box. The angle brackets are dropped, so "<Desktop Resolution>" becomes "Desktop Resolution".
  // fTmpProfile owns it and must live as long as FProfile points to it.
  if (!FProfile) {
    fTmpProfile = std::make_unique<foundation::TVorpexProfile>();
    std::string name = cddProfile->currentText().toStdString();
    std::erase_if(name, [](char c) { return c == '<' || c == '>'; });
    fTmpProfile->SetDisplayName(name);
    FProfile = fTmpProfile.get();
  }
  // A copy: the worker gets this list, so later changes in the file list do not reach the run.
  const std::vector<std::string> files = ImageFiles();
  if (files.empty()) {
    foundation::ActiveMonitorMessageBox(Q(TranslateText("Please add images to be processed.")), kProductName,
                                        foundation::MB_ICONWARNING);
    fFileList->setFocus();
    return StartEndedEarly();
  }
  // From here until FreeWorker a worker exists, and that is what WMCopyData and btOKClick test to
  // see whether a run is under way.
  fPicVorpex = std::make_unique<engine::TPicVorpex>(*fHost, fSettings.get());
  engine::TPicVorpex& worker = *fPicVorpex;
  worker.Files = files;
  // Records the extension of the first file, in lower case with its dot, along with the number of
  // files: "A.JPG" among 12 files gives ".jpg" and 12.
  common::TrackStatsEvent("FileExt", QFileInfo(Q(files.front())).suffix().toLower().prepend('.').toStdString(),
                          int64_t(files.size()));
  worker.RecreateFolderStruct = fSettings->RecreateFolderStruct;
  worker.PreviewEnabled = fSettings->ShowPreview;
  worker.BackupOnOverwrite = fSettings->BackupOnOverwrite;
  worker.Multithread = fSettings->Multithread;
  if (worker.Multithread) {
    const auto [width, height] = TargetPixels(*FProfile);
    // One side above the limit is enough: 5001 by 100 runs single-threaded, while 5000 by 5000
    // keeps the threads. Only this worker is changed, not the user's setting.
    if (width > kLargeOutputSide || height > kLargeOutputSide) {
      worker.Multithread = false;
      AddLog(foundation::LK_WARNING, "Very large output, Multithread disabled");
    }
  }
  worker.Threads = fSettings->ThreadCount();
  worker.Profile = FProfile;
  // The output folder is worked out from the first file alone. With "D:/in/a.jpg" first, an empty
  // or "<original>" destination gives "D:/in"; any other destination is combined with that folder.
  const std::string firstFolder = std::filesystem::path(files.front()).parent_path().string();
  const std::string& destination = FProfile->Destination;
  worker.SamePath = destination.empty() || destination == "<original>";
  worker.OutputPath = worker.SamePath ? firstFolder : foundation::CombinePath(firstFolder, destination);
  worker.Action = FProfile->Action;
  worker.GlobalUseWIC = fSettings->UseWIC;
  worker.UseGdiPTextRenderer = fSettings->GdiPTextRendering;
  worker.ReplacementColor = fSettings->ReplacementColor;
  // Set before Resume(), so the end of even a very short run is reported.
  worker.OnFinished = [this](engine::TPicVorpex& sender) { Finished(sender); };
  // Remembered for the rest of the session, also if the run is cancelled: FormCloseQuery then
  // skips the tutorial question.
  fSomethingProcessed = true;
  // The worker uses the profile FProfile points to, so the user must not choose another while it
  // runs. FreeWorker enables the box again.
  cddProfile->setEnabled(false);
  fRunStart = std::chrono::steady_clock::now();
  worker.Resume();
  if (fProgress) {
    fProgress->ShowRun(Q(FProfile->DisplayName()));
    hide();
  }
}

// Called by the worker when it ends. A completed run is counted, logged, printed and shown; a
// cancelled one skips all of that and leaves the exit code as it was. Both then have the worker
// freed, and the window closes after a cancel or when closing is automatic.
void TfrmMain::Finished(engine::TPicVorpex& sender) {
  DebugTrace("TfrmMain.Finished");
  fPicVorpexFinished = true;
  if (!fProgress) {
    foundation::ActiveMonitorMessageBox("Fatal Error: frmProgress not assigned", kProductName, foundation::MB_ICONERROR);
    return;
  }
  // The cast drops fractions, so 59.9 seconds are reported as 59.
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
    // The summary also goes to standard output for callers that started the program from a console
    // or script. It is written by length and flushed at once, so it is out before a close that may
    // follow.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    fProgress->ShowSummary(Q(text));
    QApplication::beep();
  }
  // The worker is still calling this handler: it is freed once the handler returned.
  QTimer::singleShot(0, this, [this] { FreeWorker(); });
  // Closing by itself is wanted by the setting, by the switch, or because nobody is there to close
  // the window.
  const bool autoClose = fSettings->AutoClose || fCommandLine.Has("autoclose") ||
                         foundation::TPrompter::Instance().NonInteractive();
  // Queued after the call that frees the worker, so the worker is gone when the close begins.
  if (cancelled || autoClose) QTimer::singleShot(0, this, [this] { close(); });
}

// Ends the busy state: new hand-overs and a new run are accepted again, and the profile can be
// changed.
void TfrmMain::FreeWorker() {
  fPicVorpex.reset();
  cddProfile->setEnabled(true);
}

// Asks and saves at most once. The first accepted close sets fClosing and runs FormClose; a later
// close event skips both and just goes through. A refusal from FormCloseQuery leaves the window
// and its settings untouched.
void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!fClosing && !FormCloseQuery()) {
    event->ignore();
    return;
  }
  if (!fClosing) {
    fClosing = true;
    FormClose();
  }
  event->accept();
  if (fProgress) fProgress->close();
  // Ends the event loop explicitly, because this window may be hidden behind the progress window
  // when it is closed.
  QCoreApplication::quit();
}

// Returns whether the window may close. The tutorial is offered if nothing was processed in this
// session, neither the "co" nor the "autoclose" switch was given, and the user has not turned the
// question off.
bool TfrmMain::FormCloseQuery() {
  if (!fSomethingProcessed && !fCommandLine.Has("co") && !fCommandLine.Has("autoclose") && fSettings->TutorialPrompt) {
    foundation::TPrompt prompt;
    prompt.Kind = foundation::TPrompt::TKind::TaskDialog;
    prompt.Caption = kProductName;
    prompt.Flags = foundation::MB_ICONINFORMATION;
    prompt.Instruction = Q(TranslateText("No pictures resized"));
    prompt.Content = Q(TranslateText("Would you like to see a quick tutorial?"));
    prompt.Buttons = {{Q(TranslateText("Show Tutorial")), {}, kShowTutorial}, {Q(TranslateText("Quit")), {}, kQuit}};
    prompt.CommandLinks = true;
    prompt.Verification = Q(TranslateText("Do not ask again"));
    const foundation::TPromptAnswer answer = foundation::TPrompter::Instance().TaskDialog(prompt);
    // Taken over whichever button was pressed; on a close that goes through, FormClose writes it
    // to the settings file.
    if (answer.Verified) fSettings->TutorialPrompt = false;
    if (answer.Id == kShowTutorial) {
      const std::string url = foundation::TutorialUrl();
      if (!url.empty()) QDesktopServices::openUrl(QUrl(Q(url)));
      common::TrackStatsEvent("TutorialPrompt", "Show_Tutorial", 0);
      common::FlushStatsEvents();
      // Keeps the window open, so the user can go on working alongside the tutorial.
      return false;
    }
    common::TrackStatsEvent("TutorialPrompt", "Quit", 0);
    common::FlushStatsEvents();
  }
  // Without a hook there is nothing to ask and the close goes ahead; with one, its answer decides.
  return !Hooks().AskSaveProfile || Hooks().AskSaveProfile();
}

// Stops the timers from calling into a closing window, then gathers the window's state into the
// settings. All of that has to happen before Save(), as later changes would not be written.
void TfrmMain::FormClose() {
  DebugTrace("TfrmMain.FormClose Begin");
  if (fSettings->FirstRun) fSettings->FirstRun = false;
  PreviewTimer.disconnect();
  LocTimer.disconnect();
  Timer1.disconnect();
  Timer1.stop();
  fSettings->View = ViewIndex();
  fSettings->Sort = SortIndex();
  fSettings->SortDir = SortDirIndex();
  if (fSettings->SaveWindowSize) {
    fSettings->MainFormMaximized = isMaximized();
    // The size of a maximised window is not stored, so the last normal size survives and is there
    // when the window is restored next time.
    if (!isMaximized()) {
      fSettings->MainFormWidth = width();
      fSettings->MainFormHeight = height();
      if (!FFormDefaultPos) {
        fSettings->MainFormTop = y();
        fSettings->MainFormLeft = x();
      }
    }
  }
  fSettings->Save();
  // The age limit stays at 30 days if the registry cannot be read. A value of 0 or less turns the
  // deletion off.
  int32_t days = kDefaultLogAgeDays;
  try {
    days = foundation::ReadRegInteger(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, "DeleteOldLogs", false,
                                      kDefaultLogAgeDays);
  } catch (const std::exception&) {
  }
  if (days > 0 && Hooks().DeleteOldCrashLogs) Hooks().DeleteOldCrashLogs(days);
  DebugTrace("TfrmMain.FormClose End");
}

// Keeps the minimum width and the remembered width of the options area up to date. It needs the
// widgets from BuildWindow.
void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  int minWidth = FFormMinWidth;
  // Makes room for the scroll bar: at a scaling of 1 the minimum goes from 600 to 610 while the
  // bar is visible on the options page.
  if (Page() == pgOptions && fOptionsScroll->verticalScrollBar()->isVisible()) minWidth += ScaleForDpi(10);
  // Set only when it differs, because changing the minimum can resize the window and bring control
  // back here.
  if (minimumWidth() != minWidth) setMinimumWidth(minWidth);
  // Remembers the width of the normal state for changeEvent. FWasMaximized is tested too, since a
  // resize on the way back to normal can arrive before changeEvent has handled the new state and
  // would overwrite the width to be restored.
  if (!isMaximized() && !FWasMaximized) FOldContainerAdvancedWidth = ContainerAdvanced->width();
}

void TfrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The filter is built from translated texts, so a new language means building it again.
  if (event->type() == QEvent::LanguageChange) FillExtensionFilter();
  if (event->type() != QEvent::WindowStateChange) return;
  // Maximised, the advanced options take their widest; back to normal, the width they had.
  if (isMaximized()) {
    FWasMaximized = true;
    ContainerAdvanced->setMinimumWidth(ContainerAdvanced->maximumWidth());
  } else if (FWasMaximized) {
    FWasMaximized = false;
    ContainerAdvanced->setMinimumWidth(0);
    if (FOldContainerAdvancedWidth > 0) ContainerAdvanced->resize(FOldContainerAdvancedWidth, ContainerAdvanced->height());
  }
}

// Creates the widgets and connects them: menu and logo on the left, the stacked pages with the
// buttons below on the right. The connections lead to the same few methods, ShowPage, MenuClicked
// and btOKClick, so page changes have one path whatever started them.
void TfrmMain::BuildWindow() {
  const int dpi = QGuiApplication::primaryScreen() ? int(QGuiApplication::primaryScreen()->logicalDotsPerInch()) : 96;
  // At 120 dpi the menu uses 24 pixel pictures, at 144 it uses 32.
  const bool large = dpi >= kLargePicturesDpi;
  auto* central = new QWidget(this);
  AdvPolyMenu1 = new QListWidget(central);
  AdvPolyMenu1->setObjectName("AdvPolyMenu1");
  AdvPolyMenu1->setItemDelegate(new TMenuDelegate(AdvPolyMenu1));
  AdvPolyMenu1->setIconSize(large ? QSize(32, 32) : QSize(24, 24));
  AdvPolyMenu1->setSpacing(ScaleForDpi(2));
  QFont menuFont = font();
  // pointSizeF() is -1 for a font set in pixels, and setPointSizeF() needs a positive size; the
  // lower limit of 1 covers that. The same is done for the logo and the About page.
  menuFont.setPointSizeF(std::max(1.0, font().pointSizeF()) + 2);
  AdvPolyMenu1->setFont(menuFont);
  // The order must match TMenuItem, because the row numbers are used as its values.
  const std::pair<const char*, QStyle::StandardPixmap> items[] = {
      {"Images", QStyle::SP_DirIcon},
      {"Options", QStyle::SP_FileDialogDetailedView},
      {"Preview", QStyle::SP_FileDialogContentsView},
      {"Settings", QStyle::SP_ComputerIcon},
      {"About", QStyle::SP_MessageBoxInformation}};
  // Constructed with the list as parent, each item adds itself to the list, which then owns it.
  for (const auto& [caption, picture] : items)
    new QListWidgetItem(style()->standardIcon(picture), Q(TranslateText(caption)), AdvPolyMenu1);
  AdvPolyMenu1->setFixedWidth(ScaleForDpi(kMenuWidth));
  connect(AdvPolyMenu1, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { MenuClicked(AdvPolyMenu1->row(item)); });

  // The logo area at the bottom of the menu: the product above, the maker at the very bottom.
  auto* logo = PlainLabel(kProductName, central);
  logo->setObjectName("imgLogo");
  logo->setAlignment(Qt::AlignCenter);
  QFont logoFont = font();
  logoFont.setBold(true);
  logoFont.setPointSizeF(std::max(1.0, font().pointSizeF()) + 4);
  logo->setFont(logoFont);
  auto* maker = PlainLabel("Pemberlake", central);
  maker->setObjectName("imgMakerLogo");
  maker->setAlignment(Qt::AlignCenter);
  auto* left = new QVBoxLayout;
  left->addWidget(AdvPolyMenu1, 1);
  left->addWidget(logo);
  left->addWidget(maker);

  PageListClient = new QStackedWidget(central);
  PageListClient->setObjectName("PageListClient");
  // The order gives each page its index, which ShowPage and PageListClientChange use as the page
  // number.
  PageListClient->addWidget(BuildImagesPage());
  PageListClient->addWidget(BuildOptionsPage());
  PageListClient->addWidget(BuildAboutPage());
  // Connected after the pages are added: adding the first page already changes the current index,
  // and the handler uses buttons that are created further down.
  connect(PageListClient, &QStackedWidget::currentChanged, this, [this] { PageListClientChange(); });

  QFont bold = font();
  bold.setBold(true);
  btPageBack = new QPushButton(Q(TranslateText("< Back")), central);
  btPageBack->setObjectName("btPageBack");
  btPageNext = new QPushButton(Q(TranslateText("Next >")), central);
  btPageNext->setObjectName("btPageNext");
  btPageNext->setFont(bold);
  btOk = new QPushButton(Q(TranslateText("Process")), central);
  btOk->setObjectName("btOk");
  btOk->setFont(bold);
  puOkBtn = new QMenu(btOk);
  puOkBtn->setObjectName("puOkBtn");
  puOkBtn->addAction(Q(TranslateText("Export Batch File")), this, [] {
    if (Hooks().ExportBatchFile) Hooks().ExportBatchFile();
  });
  // Right-clicking the Process button opens the menu with the batch file export; a normal click
  // starts the run.
  btOk->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(btOk, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { puOkBtn->popup(btOk->mapToGlobal(at)); });
  connect(btOk, &QPushButton::clicked, this, [this] { btOKClick(); });
  connect(btPageBack, &QPushButton::clicked, this, [this] { ShowPage(pgImages); });
  connect(btPageNext, &QPushButton::clicked, this, [this] { ShowPage(pgOptions); });
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(btPageBack);
  bottom->addWidget(btPageNext);
  bottom->addWidget(btOk);

  auto* right = new QVBoxLayout;
  right->addWidget(PageListClient, 1);
  right->addLayout(bottom);
  auto* layout = new QHBoxLayout(central);
  layout->addLayout(left);
  layout->addLayout(right, 1);
  setCentralWidget(central);
  // The base value resizeEvent starts from when it adds room for the scroll bar.
  FFormMinWidth = kMinWidth;
}

// Builds the file list with its toolbar. The view and sort groups made here are the source that
// ViewIndex, SortIndex and SortDirIndex read and that the settings are saved from.
QWidget* TfrmMain::BuildImagesPage() {
  auto* page = new QWidget;
  page->setObjectName("pgImages");
  auto* title = PlainLabel(Q(TranslateText("Images")), page);
  title->setObjectName("lbImages");
  QFont heading = title->font();
  heading.setBold(true);
  title->setFont(heading);
  fFileList = new TZefExplorerListview(page);
  fFileList->setObjectName("lvFiles");
  fFileList->Items().ShowHidden = foundation::ExplorerShowsHiddenFiles();
  fFileList->DetailsView()->header()->setFixedHeight(1);
  fFileList->DetailsView()->header()->setSectionResizeMode(QHeaderView::Fixed);
  btClearFiles = new QPushButton(Q(TranslateText("Clear")), page);
  btClearFiles->setObjectName("btClearFiles");
  btClearFiles->setEnabled(false);
  connect(btClearFiles, &QPushButton::clicked, this, [this] { ClearFiles(); });
  btClearFiles->setToolTip(Q(TranslateText("Clear Files")));
  const auto pageButton = [page](const char* name, const char* caption, const char* hint) {
    auto* button = new QPushButton(Q(TranslateText(caption)), page);
    button->setObjectName(name);
    button->setToolTip(Q(TranslateText(hint)));
    return button;
  };
  QPushButton* btAddFiles = pageButton("btAddFiles", "Files...", "Add Files");
  connect(btAddFiles, &QPushButton::clicked, this, [this] { AddFilesDialog(); });
  QPushButton* btAddFolder = pageButton("btAddFolder", "Folder...", "Add Folder");
  connect(btAddFolder, &QPushButton::clicked, this, [this] { AddFolderDialog(); });
  QPushButton* btRemove = pageButton("btRemoveFiles", "Remove", "Remove File");
  actRemove = new QAction(Q(TranslateText("Remove")), this);
  actRemove->setEnabled(false);
  connect(actRemove, &QAction::triggered, this, [this] { RemoveSelectedFiles(); });
  // The button follows the action: it copies the enabled state and, when clicked, triggers it.
  // Code that enables or disables removal therefore has to change actRemove, not the button.
  connect(actRemove, &QAction::changed, btRemove, [this, btRemove] { btRemove->setEnabled(actRemove->isEnabled()); });
  btRemove->setEnabled(false);
  connect(btRemove, &QPushButton::clicked, actRemove, &QAction::trigger);

  // The file list's view and sort choices, each a group of checkable actions in a menu.
  const auto addGroup = [this](QMenu* menu, std::initializer_list<const char*> captions) {
    auto* group = new QActionGroup(menu);
    for (const char* caption : captions) {
      QAction* action = menu->addAction(Q(TranslateText(caption)));
      action->setCheckable(true);
      group->addAction(action);
    }
    return group;
  };
  const auto menuButton = [page](const char* name, const char* caption) {
    auto* button = new QToolButton(page);
    button->setObjectName(name);
    button->setText(Q(TranslateText(caption)));
    button->setMenu(new QMenu(button));
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
  };
  QToolButton* btView = menuButton("btView", "View");
  // The index of the ticked entry is passed straight to the file list's SetView, so this order
  // must match the list's own numbering of views.
  fViewGroup = addGroup(btView->menu(), {"Icons", "Small Thumbnails", "Large Thumbnails", "List", "List with preview"});
  connect(fViewGroup, &QActionGroup::triggered, this,
          [this] { fFileList->SetView(ViewIndex()); });
  QToolButton* btSort = menuButton("btSort", "Sort");
  btSort->setToolTip(Q(TranslateText("Change sort")));
  fSortGroup = addGroup(btSort->menu(), {"(No sort)", "Name", "Type", "Size", "Date"});
  btSort->menu()->addSeparator();
  fSortDirGroup = addGroup(btSort->menu(), {"Ascending", "Descending"});

  auto* toolbar = new QHBoxLayout;
  toolbar->addWidget(btAddFiles);
  toolbar->addWidget(btAddFolder);
  toolbar->addWidget(btRemove);
  toolbar->addWidget(btClearFiles);
  toolbar->addStretch(1);
  toolbar->addWidget(btSort);
  toolbar->addWidget(btView);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(title);
  layout->addLayout(toolbar);
  layout->addWidget(fFileList, 1);
  // Called last, when the list, the remove action and the menu groups exist.
  SetUpFileList();
  return page;
}

// Builds the scrollable options page with the profile box. BuildWindow runs it before the
// constructor calls FillProfileList, which needs the box.
QWidget* TfrmMain::BuildOptionsPage() {
  fOptionsScroll = new QScrollArea;
  fOptionsScroll->setObjectName("pgOptions");
  fOptionsScroll->setWidgetResizable(true);
  auto* inner = new QWidget;
  ContainerAdvanced = new QWidget(inner);
  ContainerAdvanced->setObjectName("ContainerAdvanced");
  // Also the width changeEvent gives the area when the window is maximised: twice 420, so 840 at a
  // scaling of 1.
  ContainerAdvanced->setMaximumWidth(2 * ScaleForDpi(kOptionsDesignWidth));
  lbProfile = PlainLabel(Q(TranslateText("Profile:")), ContainerAdvanced);
  lbProfile->setObjectName("lbProfile");
  cddProfile = new QComboBox(ContainerAdvanced);
  cddProfile->setObjectName("cddProfile");
  cddProfile->setMinimumWidth(ScaleForDpi(220));
  // activated is sent for choices by the user, not for changes made in code, so refilling the box
  // does not alter FProfile. A text that matches no profile leaves the current one in place.
  connect(cddProfile, &QComboBox::activated, this, [this](int index) {
    if (auto* profile = FProfiles->GetProfileByName(cddProfile->itemText(index).toStdString())) FProfile = profile;
  });
  auto* row = new QHBoxLayout(ContainerAdvanced);
  row->addWidget(lbProfile);
  row->addWidget(cddProfile, 1);
  auto* layout = new QVBoxLayout(inner);
  layout->addWidget(ContainerAdvanced);
  layout->addStretch(1);
  fOptionsScroll->setWidget(inner);
  return fOptionsScroll;
}

QWidget* TfrmMain::BuildAboutPage() {
  auto* page = new QWidget;
  page->setObjectName("pgAbout");
  auto* name = PlainLabel(kProductName, page);
  name->setObjectName("lbProductName");
  QFont big = name->font();
  big.setBold(true);
  big.setPointSizeF(std::max(1.0, big.pointSizeF()) + 6);
  name->setFont(big);
  auto* version = PlainLabel(Q(TranslateText("Version") + " " + foundation::GetFileVersionString({})), page);
  version->setObjectName("lbVersion");
  lbWebsiteLink = new QLabel(page);
  lbWebsiteLink->setObjectName("lbWebsiteLink");
  const QString url = Q(foundation::HomepageUrl());
  lbWebsiteLink->setTextFormat(Qt::RichText);
  // This label is the exception to PlainLabel: it shows markup, so the address is escaped both in
  // the link and in the visible text.
  lbWebsiteLink->setText("<a href=\"" + url.toHtmlEscaped() + "\">" + url.toHtmlEscaped() + "</a>");
  connect(lbWebsiteLink, &QLabel::linkActivated, this,
          [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
  // Without a homepage address there is nothing to click, and the label is hidden.
  lbWebsiteLink->setVisible(!url.isEmpty());
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(name);
  layout->addWidget(version);
  layout->addWidget(lbWebsiteLink);
  layout->addStretch(1);
  return page;
}

// Starts from the default size and centred position and replaces each with the saved one if that
// passes its test. The two are judged separately, so a saved size can be used with a centred
// position.
void TfrmMain::RestoreGeometry() {
  resize(kDefaultWidth, kDefaultHeight);
  FFormDefaultPos = true;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen ? screen->geometry() : QRect(0, 0, kDefaultWidth, kDefaultHeight);
  const foundation::TVorpexSettings& s = *fSettings;
  if (s.SaveWindowSize) {
    // Both sides must reach the minimum; a saved 800 by 400 is dropped as a whole, and the default
    // 760 by 540 stays.
    if (s.MainFormWidth != -1 && s.MainFormHeight != -1 && s.MainFormWidth >= kMinWidth &&
        s.MainFormHeight >= kMinHeight)
      resize(s.MainFormWidth, s.MainFormHeight);
    // The top left corner must lie inside the primary screen, its edges excluded: on a screen 1920
    // wide, 1 to 1919 is accepted from the left, while 0 leads to the centred position.
    if (s.MainFormTop > 0 && s.MainFormTop < desktop.height() && s.MainFormLeft > 0 &&
        s.MainFormLeft < desktop.width()) {
      move(s.MainFormLeft, s.MainFormTop);
      FFormDefaultPos = false;
    }
  }
  // Centred within the area free of task bars, using the size set above, so this has to come after
  // the resizing.
  if (FFormDefaultPos && screen) move(screen->availableGeometry().center() - rect().center());
  // Maximised last, so that the size and position set before are the ones the window returns to.
  if (s.SaveWindowSize && s.MainFormMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

int TfrmMain::Page() const { return PageListClient->currentIndex(); }

// The stack sends no change signal when asked for the page it already shows, so the handler is
// called directly. The constructor relies on this for the first page, which would otherwise start
// with the wrong buttons.
void TfrmMain::ShowPage(int page) {
  if (page == Page()) return PageListClientChange();
  PageListClient->setCurrentIndex(page);
}

// Brings menu, buttons and scroll position in line with the current page. It can be called
// repeatedly, and MenuClicked does so just to correct the highlighted row.
void TfrmMain::PageListClientChange() {
  const int page = Page();
  // The first two pages have the same numbers as their menu rows; About is page 2 but row 4 and
  // needs the translation. Setting the row does not send itemClicked, so this does not lead back
  // to MenuClicked.
  AdvPolyMenu1->setCurrentRow(page == pgAbout ? kMenuAbout : page);
  if (page == pgOptions) {
    fOptionsScroll->verticalScrollBar()->setValue(0);
    // The Process button stays disabled for 200 ms after the options page opens, so the second
    // click of a double-click on Next does not start a run. NextTimer enables it again.
    btOk->setEnabled(false);
    NextTimer.start();
  }
  btPageBack->setVisible(page == pgOptions);
  btPageNext->setVisible(page == pgImages);
  btOk->setVisible(page == pgOptions);
}

// Items with a page return through ShowPage. Preview and Settings open something else over the
// current page, so their click must not leave their own row highlighted.
void TfrmMain::MenuClicked(int row) {
  switch (row) {
    case kMenuImages: return ShowPage(pgImages);
    case kMenuOptions: return ShowPage(pgOptions);
    case kMenuPreview:
      if (Hooks().ShowPreview) Hooks().ShowPreview();
      break;
    case kMenuSettings: ShowSettings(0); break;
    case kMenuAbout: return ShowPage(pgAbout);
    default: break;
  }
  PageListClientChange();  // the menu keeps showing the page's item
}

void TfrmMain::ShowSettings(int page) {
  if (Hooks().ShowSettings) Hooks().ShowSettings(page);
}

// Runs through the hook set in the constructor whenever a change in the file count is reported. It
// needs the menu and both pages' widgets, so the hook is set after BuildWindow.
void TfrmMain::UpdateFileCount() {
  const int count = int(fFileList->Items().Count());
  btClearFiles->setEnabled(count > 0);
  QListWidgetItem* images = AdvPolyMenu1->item(kMenuImages);
  images->setData(kCountRole, count);
  const int needed = TMenuDelegate::ItemWidth(*AdvPolyMenu1, *images) + 2 * AdvPolyMenu1->frameWidth();
  // The menu only grows here: going from 9 to 1000 files may widen it, and clearing the list
  // leaves it at that width, so the layout does not jump back and forth.
  if (needed > AdvPolyMenu1->width()) AdvPolyMenu1->setFixedWidth(needed);
  AdvPolyMenu1->viewport()->update();
}

// Reads the number back from the menu item, so it is what the bubble shows; before the first count
// it is 0.
int TfrmMain::FileCountBubble() const { return AdvPolyMenu1->item(kMenuImages)->data(kCountRole).toInt(); }

namespace {

// The position of the ticked action in its group, or 0 when none is ticked yet.
int CheckedIndex(const QActionGroup* group) {
  const QList<QAction*> actions = group->actions();
  for (int i = 0; i < actions.size(); ++i)
    if (actions[i]->isChecked()) return i;
  return 0;
}

// A number outside the group, for instance from a damaged settings file, falls back to the first
// entry. The group must not be empty. trigger() is used instead of setChecked() so that the
// group's triggered signal is sent as for a click.
void CheckIndex(QActionGroup* group, int index) {
  const QList<QAction*> actions = group->actions();
  actions[index >= 0 && index < actions.size() ? index : 0]->trigger();
}

}  // namespace

// These six are the bridge between the menus and the settings: the constructor passes the saved
// numbers to the setters, and FormClose stores what the getters return.
int TfrmMain::ViewIndex() const { return CheckedIndex(fViewGroup); }
int TfrmMain::SortIndex() const { return CheckedIndex(fSortGroup); }
int TfrmMain::SortDirIndex() const { return CheckedIndex(fSortDirGroup); }
void TfrmMain::SetView(int index) { CheckIndex(fViewGroup, index); }
void TfrmMain::SetSort(int index) { CheckIndex(fSortGroup, index); }
void TfrmMain::SetSortDir(int index) { CheckIndex(fSortDirGroup, index); }

}  // namespace app
