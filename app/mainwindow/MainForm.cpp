// The main window's life: creation with settings and profiles, the hand-over receiver, the
// first activation with the command line, the Process road and the end of a run.
#include "app/mainwindow/MainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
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
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "online/NetUpdater.h"
#include "online/OnlineAddresses.h"
#include "online/UsageStats.h"
#include "app/start/ActivationHooks.h"
#include "app/start/CommandLineSwitches.h"
#include "app/options/DestinationMenu.h"
#include "app/files/FileAdding.h"
#include "app/start/HandOver.h"
#include "app/shell/UpdateForm.h"
#include "app/files/LogicalSort.h"
#include "app/mainwindow/MainFormHelp.h"
#include "app/mainwindow/MainPictures.h"
#include "app/shell/SupportPopup.h"
#include "app/options/OptionsPage.h"
#include "app/mainwindow/MainPreview.h"
#include "app/options/PathCompletion.h"
#include "app/run/ProgressForm.h"
#include "app/run/QtRunHost.h"
#include "app/run/RunSummary.h"
#include "app/shell/ShellIntegration.h"
#include "app/mainwindow/WheelRouter.h"
#include "app/files/ZefExplorerListview.h"
#include "engine/AutoComplete.h"
#include "engine/PicVorpex.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/system/FileUtils.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductModule.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/profiles/ProfileSync.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/system/SystemUtils.h"
#include "foundation/product/MakerAddresses.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/FirstActivation.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/LocalisableProps.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "foundation/qt/QtTranslations.h"
#include "imageio/formats/PxFileFormats.h"
#include "platform/ScreenSize.h"

namespace app {
namespace {

using foundation::AddLog;
using foundation::DebugTrace;
using foundation::ScaleForDpi;
using foundation::TranslateText;
using foundation::TT;

using foundation::kProductName;
// The floor for the window's width and height. FitLeastWidth never goes below this width, and
// RestoreGeometry ignores a stored size when either side falls under these values.
constexpr int kMinWidth = 600;
constexpr int kMinHeight = 450;
constexpr int kDefaultWidth = 760;
constexpr int kDefaultHeight = 540;
constexpr int kListMinimumCharacters = 6;  // the options page's lists at their narrowest
constexpr int kShortTimerMs = 200;
constexpr int kPreviewTimerMs = 800;
constexpr int kPollTimerMs = 500;
constexpr int kMenuWidth = 150;
constexpr int kMinMenuWidth = 140;
constexpr int kOptionsDesignWidth = 420;
constexpr int kLargePicturesDpi = 140;
constexpr int kProfileItemHeight = 19;
// Button ids of the question in FormCloseQuery. The answer's Id is compared with kShowTutorial;
// another id, kQuit included, lets the closing go on.
constexpr int kShowTutorial = 100;
constexpr int kQuit = 101;
constexpr int kDefaultLogAgeDays = 30;
// Row numbers of the left menu. They must keep the order of the items array in BuildWindow,
// because MenuClicked switches on the clicked row. PageListClientChange also uses the Images and
// Options page numbers directly as rows, so those two must match the page stack as well.
enum TMenuItem { kMenuImages, kMenuOptions, kMenuPreview, kMenuSettings, kMenuAbout };
// Item data that makes TMenuDelegate draw a bubble. Only an item without this data goes without
// one: a stored 0 is valid data and is drawn as "0".
constexpr int kCountRole = Qt::UserRole + 1;

// The static is constructed on the first call, so hooks can be set before a window exists and
// whatever the order in which other statics are initialised.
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

// A toolbar button of the file page: as wide as the style makes captioned buttons while there
// is room, down to its whole caption and picture where there is not.
class TToolbarButton : public QPushButton {
 public:
  // A push button's usual horizontal policy takes its size hint as the least width. Preferred lets
  // the layout shrink the button down to minimumSizeHint instead.
  TToolbarButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
  }
  // Measures the caption and the picture itself, then lets the style add only its frame and
  // margins to that content. The result is capped by sizeHint, so the least width never exceeds
  // the preferred one.
  QSize minimumSizeHint() const override {
    QStyleOptionButton option;
    initStyleOption(&option);
    QSize content = fontMetrics().size(Qt::TextShowMnemonic, option.text);
    if (!option.icon.isNull()) content.rwidth() += option.iconSize.width() + 4;
    option.text.clear();  // the style's least width for a captioned button is not needed for it to show
    const int width = style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this).width();
    return {std::min(width, sizeHint().width()), sizeHint().height()};
  }
};

// The left menu's items; the Images item draws its count in a bubble at its right end.
class TMenuDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base class draws the item first and the bubble goes on top. The bubble is never narrower
  // than it is high, so short numbers sit in a circle: with a font height of 16 it is 18 high, and
  // a digit 7 wide (7 + 10 = 17) still gets 18, while digits 21 wide get 31. The painter is shared
  // with the items drawn later, hence save and restore.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant count = index.data(kCountRole);
    if (!count.isValid()) return;
    const QString text = QString::number(count.toInt());
    const QFontMetrics metrics(option.font);
    const int height = metrics.height() + 2;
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
    // Must stay in step with paint. The 26 covers the 10 that paint adds around the digits and its
    // gap of 6 at the right edge, with 10 left between caption and bubble. A caption of 50 with a
    // 24-pixel picture needs 98, and 47 more with a count 21 wide.
    const QFontMetrics metrics(menu.font());
    int width = metrics.horizontalAdvance(item.text()) + menu.iconSize().width() + 24;
    if (item.data(kCountRole).isValid())
      width += metrics.horizontalAdvance(QString::number(item.data(kCountRole).toInt())) + 26;
    return width;
  }
};
constexpr const char* kDesktopProfile = kDesktopProfileName;
constexpr const char* kOriginalProfile = kOriginalProfileName;

QString Q(const std::string& text) { return QString::fromStdString(text); }


// The destination field's tags of the two special choices, and the texts they show.
constexpr int kTagSameAsOriginal = 1;
// Values of fDestinationTag; 0 stands for a folder as written in the field. The field shows a
// translated text for the two choices, so the tag and not the text tells which one is meant.
constexpr int kTagDesktop = 2;
constexpr const char* kSameAsOriginal = "<Same Folder as Original>";
constexpr const char* kDesktop = "<Desktop>";
// The profile's destination values of the two choices (any case).
constexpr const char* kProfileOriginal = "<original>";
// These forms do not depend on the language, so a profile keeps its meaning when the program's
// language changes.
constexpr const char* kProfileDesktop = "<desktop>";

// The screen's size in device pixels: the X server's own numbers where there is one (scaled
// sizes do not turn back exactly), else the scaled size times the scale.
QSize ScreenPixels(const QScreen* screen) {
  // No screen gives an invalid QSize. On scaled sizes: 1366 pixels at a scale of 1.5 round to 911,
  // and 911 times 1.5 rounds to 1367, which is why the X server's own numbers are preferred.
  if (!screen) return {};
  if (QGuiApplication::platformName() == "xcb")
    if (const auto pixels = platform::XScreenPixels(screen->name().toStdString()))
      return {pixels->Width, pixels->Height};
  return screen->size() * screen->devicePixelRatio();
}

// The length is compared first, so the walk over b cannot run past its end. The casts are needed
// because tolower is undefined for negative char values. It works byte by byte, which is enough
// for the ASCII markers it is used with here.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Replaces the whole set at once. A hook left out of the new set becomes empty, and the window
// then takes its own way; callers therefore test a hook before they call it.
void SetMainFormHooks(TMainFormHooks hooks) { Hooks() = std::move(hooks); }
const TMainFormHooks& MainFormHooks() { return Hooks(); }

// The order matters: settings come first because profiles and widgets read them, the profile file
// is merged before it is loaded, and the widgets are built before the stored view, sort and
// geometry are applied. Files, command line and profile selection wait for AppEventsActivate,
// which the first activation calls.
TfrmMain::TfrmMain(TCommandLine commandLine) : fCommandLine(std::move(commandLine)) {
  DebugTrace("TfrmMain.FormCreate Begin");
  setObjectName("frmMain");
  setWindowTitle(kProductName);
  foundation::FitDropDownListsToTheirItems();
  setMinimumSize(kMinWidth, kMinHeight);
  // With the run switch the exit code starts as failed, so a window that closes before a run was
  // even started still reports failure to the caller.
  fExitCode = fCommandLine.Has("run") ? kExitRunFailed : kExitClean;

  fSettings = std::make_unique<foundation::TVorpexSettings>(
      foundation::PortableMode, foundation::DefaultSettingsIniFilename(),
      [](const std::string& caption, const std::string& text) {
        foundation::ActiveMonitorMessageBox(Q(text), Q(caption), foundation::MB_ICONERROR);
      });
  fSettings->LoadOrImport();
  InstallPathCompletion();

  // Every profile made from here on, the built-in ones and those loaded without a mask, starts
  // with the copy mask; the options page keeps it in the current language.
  foundation::SetProfileDefaultMask(DefaultCopyMask());
  foundation::TProfileListServices services;
  services.LogWarning = [](const std::string& text) { AddLog(foundation::LK_WARNING, text); };
  services.LogError = [](const std::string& text) { AddLog(foundation::LK_ERROR, text); };
  services.ProgramVersion = [] { return foundation::GetFileVersionString({}); };
  services.IsPortable = [] { return foundation::PortableMode; };
  FProfiles = std::make_unique<foundation::TVorpexProfileList>(std::move(services));
  // Set before Load fills the list. OnUpdate can fire while the profile box does not exist yet;
  // FillProfileList returns at once in that case, and the constructor calls it again after
  // BuildWindow.
  FProfiles->Sort = fSettings->SortProfiles;
  FProfiles->SortProc = LogicalCompare;
  FProfiles->OnUpdate = [this] { FillProfileList(); };

  fStockProfilesFile = foundation::GetExeFolder() + "profiles.ini";
  fProfilesFile = foundation::ProfilesFilePath(foundation::PortableMode, foundation::GetExeFolder(),
                                               foundation::GetAppDataFolder(), foundation::GetMyDocumentsFolder());
  // The merge has to be over before Load reads the same file, or its changes would not show until
  // the next start. A failure is only logged and the start goes on with the file as it is.
  try {
    foundation::TSyncServices sync;
    sync.LogInfo = [](const std::string& text) { AddLog(foundation::LK_INFO, text); };
    foundation::MergeStockProfiles(*fSettings, foundation::PortableMode, fStockProfilesFile, fProfilesFile,
                                   foundation::MD5HexOfFile, sync);
  } catch (const std::exception&) {
    AddLog(foundation::LK_WARNING, "Profile synchronization failed");
  }
  // Added before Load and before the quick profiles are collected, so the two special profiles
  // count in the checksum comparison below when their quick access is on.
  AddSpecialProfiles();
  FProfiles->Filename = fProfilesFile;
  try {
    FProfiles->Load();
  } catch (const std::exception&) {
    AddLog(foundation::LK_WARNING, "Loading of profiles failed.");
  }
  // Not done in portable mode, which leaves this registry value alone. A failed deletion is
  // swallowed because it must not stop the start.
  if (!foundation::PortableMode) {
    try {
      foundation::DeleteRegValue(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, "Profile");
    } catch (const std::exception&) {
    }
  }
  common::SetStatsEnabled(fSettings->CollectUsageInfo);
  {
    // The keys of the named quick-access profiles are hashed and compared with the checksum kept
    // in the settings. A difference means the registered ones are out of date; the flag is acted
    // on once the window is built.
    std::vector<std::string> quick;
    for (int i = 0; i < FProfiles->Count(); ++i)
      if (FProfiles->Item(i)->QuickAccess && !FProfiles->Item(i)->DisplayName().empty())
        quick.push_back(QuickProfileKey(*FProfiles->Item(i)));
    if (QuickProfilesHash(quick) != fSettings->QuickProfilesChecksum) fRefreshQuickProfiles = true;
  }

  FillExtensionFilter();
  BuildWindow();
  // The shell's submenu value in line with the setting, whether or not the quick profiles changed.
  if (fRefreshQuickProfiles)
    QuickProfilesToRegistry(false);
  else
    SetShellSubmenuQuietly();
  FillProfileList();
  // These three trigger the menu actions built by BuildWindow, so a restored choice takes the same
  // path as a click in the menu. A stored index outside the menu's range falls back to the first
  // entry.
  SetView(fSettings->View);
  SetSort(fSettings->Sort);
  SetSortDir(fSettings->SortDir);
  ShowPage(pgImages);
  RestoreGeometry();
  // The hook holds this window's address. The destructor must clear it, or a later count update
  // would call into a destroyed window.
  foundation::SetUpdateFileCountHook([this] { UpdateFileCount(); });

  // Only the intervals are set here; no timer is started. Timer1 and PollTimer repeat until they
  // are stopped, while LocTimer and NextTimer fire once per start.
  for (auto [timer, interval] : {std::pair{&PreviewTimer, kPreviewTimerMs}, {&LocTimer, kShortTimerMs},
                                 {&Timer1, kShortTimerMs}, {&NextTimer, kShortTimerMs}, {&PollTimer, kPollTimerMs}})
    timer->setInterval(interval);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(&PollTimer, &QTimer::timeout, this, [this] { PollTimerTimer(); });
  LocTimer.setSingleShot(true);
  connect(&LocTimer, &QTimer::timeout, this, [this] { LocTimerTimer(); });
  NextTimer.setSingleShot(true);
  // Second half of a short pause: PageListClientChange disables Process when the options page
  // appears, and this enables it again 200 ms later.
  connect(&NextTimer, &QTimer::timeout, this, [this] { btOk->setEnabled(true); });
  SetUpPreview();
  CreateNetUpdater();
  fFirstActivation = new foundation::TFirstActivation(this, [this] { AppEventsActivate(); });
  new TWheelRouter(this);
  SupportPopupUrl = foundation::SupportUrl();
  TutorialAddress = foundation::TutorialUrl();
  // Kept in a member so that it can be exchanged. FormCloseQuery tests it before the call, so it
  // may also be empty.
  OpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
  if (foundation::TLocaliser* localiser = foundation::TLocaliser::Current()) ConnectLocaliser(*localiser);
  // What the command line says until the activation knows of the shell and quick profiles.
  fLaunchType = app::LaunchType(fCommandLine, false, false, {});
  fMainHelp = new TMainFormHelp(*this);
  DebugTrace("TfrmMain.FormCreate End");
}

// What calls into the window is cut off first, then what it owns is released in order of use. The
// worker was given raw pointers to the profile and the settings as well as the run host, so these
// three may go only after FreeWorker.
TfrmMain::~TfrmMain() {
  DebugTrace("TfrmMain.FormDestroy Begin");
  // The field loses its focus while the children go; nothing of this window may hear it.
  if (edDestination) edDestination->disconnect();
  foundation::SetUpdateFileCountHook({});
  NetUpdater1.reset();  // aborts a running check before the handlers' window goes
  foundation::UseQtTranslations(0);  // Qt's texts go with the program's language
  // The handlers belong to this window while the localiser may live on, so they are taken out
  // before the window is gone.
  if (fLocaliser) {
    fLocaliser->OnLocaleFileChanged = nullptr;
    fLocaliser->OnLocaleFileChanging = nullptr;
    fLocaliser->OnAutoLoadFailed = nullptr;
  }
  fPreview.reset();
  // The worker goes before the run host it calls; it cancels and waits for its tasks.
  FreeWorker();
  fHost.reset();
  FProfiles.reset();
  fSettings.reset();
  DebugTrace("TfrmMain.FormDestroy End");
}

// Until this was called btOKClick does nothing, since a run needs the host. It must not be called
// during a run: the host would be replaced under the worker that still calls it.
void TfrmMain::SetProgressWindow(TfrmProgress* progress) {
  fProgress = progress;
  fHost = std::make_unique<TQtRunHost>(progress);
  if (progress) progress->SetMainWindow(this);
}

std::vector<std::string> TfrmMain::ImageFiles() const {
  return fFileList->FileNames();
}

// Takes one path handed to this window. It is refused as busy for as long as a worker object
// exists. Before the first activation the path is only queued in FFilesToAdd, which
// AppEventsActivate empties into the list; later it is added directly.
int TfrmMain::WMCopyData(const std::string& path) {
  if (fPicVorpex) return kHandOverBusy;
  if (FInitialized)
    AddPathList({path});
  else
    FFilesToAdd.push_back(path);
  if (!isActiveWindow() && isVisible()) {
    DebugTrace("SwitchToThisWindow()");
    raise();
    activateWindow();
  }
  return kHandOverTaken;
}

// With the setting off, neither profile is added and the later size update has nothing to fill.
// The two pointers refer to entries owned by FProfiles. CanSave is off, so the quick-access flags
// are taken from the settings and not from the profile itself.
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

// Can be called again when the screen changes, as it rewrites the values each time. The desktop
// profile takes the primary screen's device pixels; the other one is set to 100 by 100 percent,
// which leaves a picture's size unchanged.
void TfrmMain::SetDesktopProfileSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (FProfileDesktop) {
    const QSize size = ScreenPixels(screen);
    FProfileDesktop->Width = size.width();
    FProfileDesktop->Height = size.height();
  }
  if (FProfileOriginal) {
    FProfileOriginal->ResUnit = foundation::RU_Percent;
    FProfileOriginal->Width = 100;
    FProfileOriginal->Height = 100;
  }
}

// Rebuilds the box and selects the former text again, because clear drops the selection. Headers
// are rows too, and recent profiles appear a second time in the full list: two recent names and
// five profiles make two headers and seven entries. A row is therefore not a profile index, and
// each item is given its position in names separately.
void TfrmMain::FillProfileList() {
  if (!cddProfile) return;
  const QString text = cddProfile->currentText();
  cddProfile->clear();
  const std::string* recent[] = {&fSettings->RecentProfile1, &fSettings->RecentProfile2, &fSettings->RecentProfile3,
                                 &fSettings->RecentProfile4};
  // A name made of blanks only counts as unused, so such settings bring up no headers.
  const bool anyRecent = std::any_of(std::begin(recent), std::end(recent), [](const std::string* name) {
    return name->find_first_not_of(' ') != std::string::npos;
  });
  std::vector<std::string> names;
  GetProfileList(names);
  // The position in the full list, also for an entry shown in the recent block; names.size() when
  // the name is not listed.
  const auto indexOf = [&](const std::string& name) {
    return int(std::find(names.begin(), names.end(), name) - names.begin());
  };
  if (fSettings->ShowRecentProfiles && anyRecent) {
    AddProfileHeader(foundation::TT("Recently Used Profiles"));
    for (const std::string* name : recent)
      if (!name->empty() && FProfiles->GetProfileByName(*name)) AddProfileItem(*name, indexOf(*name));
    AddProfileHeader(foundation::TT("All Profiles"));
  }
  for (size_t i = 0; i < names.size(); ++i) AddProfileItem(names[i], int(i));
  cddProfile->setCurrentIndex(cddProfile->FindProfileItem(text));
}

// Fills the caller's list and returns that same list. Without a profile list it stays as it was
// passed in.
std::vector<std::string>& TfrmMain::GetProfileList(std::vector<std::string>& list) const {
  if (FProfiles) list = FProfiles->ProfileList();
  return list;
}

// A row of the box, headers included, and -1 while the box does not exist. It cannot be used as an
// index into the profile list.
int TfrmMain::GetSelectedProfileIndex() const { return cddProfile ? cddProfile->currentIndex() : -1; }

// An unknown name changes nothing and returns false, which the caller uses to fall back to another
// profile. ShowProfile is called directly because a combo box sends no change signal when it
// already stands on that row.
bool TfrmMain::SelectProfile(const std::string& name) {
  if (!FProfiles->GetProfileByName(name)) return false;
  cddProfile->setCurrentIndex(cddProfile->FindProfileItem(Q(name)));
  ShowProfile();
  return true;
}

// The part of the start that needs a visible window. Shell input and queued files come in first,
// then a profile is chosen, and the command line is applied last so that it works on a filled list
// and a selected profile. When TakeCommandLine returns false the rest is skipped.
void TfrmMain::AppEventsActivate() {
  DebugTrace("TfrmMain.AppEventsActivate Begin");
  // From here on WMCopyData adds paths directly. What was queued before is taken with exchange
  // below, which leaves the queue empty so that nothing is added twice.
  FInitialized = true;
  foundation::InitialiseLocaliserWindows();
  LocalizerLocaleFileChanged(nullptr);
  if (ActivationHooks().TakeShellInput)
    ActivationHooks().TakeShellInput();
  else
    TakeOverShellInput();
  AddPathList(std::exchange(FFilesToAdd, {}));
  PrepareActivationServices();
  // A quick profile or a digital frame destination keeps its own choice. Otherwise the stored name
  // is tried; an empty one is not looked up at all, and an unknown one ends at the first profile
  // too.
  if (!FQuickProfile && !IsDigitalFrameDestination() &&
      (fSettings->ProfileStr.empty() || !SelectProfile(fSettings->ProfileStr))) {
    SelectProfileIndex(0);  // the first profile item, below any header
  }
  if (!TakeCommandLine()) return;
  FinishActivation();
  LocTimer.start();  // the texts once more, now that the localiser is up
  DebugTrace("TfrmMain.AppEventsActivate End");
}

// Shows "name=value", or the name alone when the value is empty: name "View" with value "9" gives
// "View=9". The same text is logged before the window is closed.
void TfrmMain::InvalidParameter(const std::string& name, const std::string& value) {
  const std::string text = value.empty() ? name : name + "=" + value;
  const std::string invalid = TranslateText("Invalid parameter or value:");
  foundation::ActiveMonitorMessageBox(Q(invalid + "\n" + text), kProductName, foundation::MB_ICONINFORMATION);
  AddLog(foundation::LK_INFO, invalid + " " + text);
  CloseRefused();
}

// Polls every 200 ms until the activation is through. The timer is stopped before btOKClick,
// because that can open dialogs whose event loop would let a running timer press Process again.
void TfrmMain::Timer1Timer() {
  if (!FAppEventsDone) return;
  Timer1.stop();
  btOKClick();
}

// Ends a start that should have processed at once but was refused. It closes only when prompts are
// non-interactive, where nobody could correct the input and the program would wait for ever;
// otherwise the window stays open for the user.
void TfrmMain::StartEndedEarly() {
  if (FStartImmediately && foundation::TPrompter::Instance().NonInteractive()) close();
}

void TfrmMain::ProfileToDestination(const foundation::TVorpexProfile& profile) {
  StoredDestinationToField(profile.Destination);
}

// Shows a stored destination and sets the tag that goes with it. setText does not emit textEdited,
// so the handler that clears the tag on typing leaves it alone here.
void TfrmMain::StoredDestinationToField(const std::string& stored) {
  if (SameText(stored, kProfileOriginal)) {
    fDestinationTag = kTagSameAsOriginal;
    edDestination->setText(Q(TranslateText(kSameAsOriginal)));
  } else if (SameText(stored, kProfileDesktop)) {
    fDestinationTag = kTagDesktop;
    edDestination->setText(Q(TranslateText(kDesktop)));
  } else {
    fDestinationTag = 0;
    edDestination->setText(Q(stored));
  }
}

// The way back from StoredDestinationToField. The tag is asked before the text, since the shown
// text is translated. A stored "<ORIGINAL>" comes back in lower case as "<original>".
std::string TfrmMain::DestinationOfField() const {
  if (fDestinationTag == kTagSameAsOriginal) return kProfileOriginal;
  if (fDestinationTag == kTagDesktop) return kProfileDesktop;
  return edDestination->text().toStdString();
}

void TfrmMain::CheckDestinationMenu() {
  if (fDestinationMenu) fDestinationMenu->CheckDestinationMenu();
}

void TfrmMain::EnableDestination(bool field, bool specialEntries) {
  edDestination->setEnabled(field);
  if (fDestinationMenu) fDestinationMenu->EnableChoices(field, specialEntries);
}

// To be called before a profile is deleted: FProfile does not own what it points to. With no
// profile left, btOKClick makes a temporary one.
void TfrmMain::ForgetEditedProfile(const foundation::TVorpexProfile* profile) {
  if (FProfile == profile) FProfile = nullptr;
}

void TfrmMain::InsertMaskTag(const std::string& tag) {
  if (fOptionsPage) fOptionsPage->InsertMaskTag(tag);
}

void TfrmMain::ShowControlHelp(QWidget* control, bool automatic) { fMainHelp->ShowControlHelp(control, automatic); }

// Reads the state without changing it. Values come from the profile first, then the controls
// override destination, profile text and action. For the two tagged choices Destination holds the
// translated caption, so Choice must be looked at before it is used as a path. The tag wins over
// the digital frame, and a plain folder is what remains.
TProcessOptions TfrmMain::CurrentOptions() const {
  TProcessOptions options =
      FProfile ? OptionsFromProfile(*FProfile, fSettings->PdfPageSizeUnit) : TProcessOptions{};
  const foundation::TVorpexSettings& s = *fSettings;
  options.MaskItems = {s.RecentMask1, s.RecentMask2, s.RecentMask3, s.RecentMask4};
  options.Destination = edDestination->text().toStdString();
  options.Choice = fDestinationTag == kTagSameAsOriginal ? TDestinationChoice::dcSameAsOriginal
                   : fDestinationTag == kTagDesktop     ? TDestinationChoice::dcDesktop
                   : IsDigitalFrameDestination()         ? TDestinationChoice::dcDigitalFrame
                                                         : TDestinationChoice::dcFolder;
  options.ProfileText = cddProfile->currentText().toStdString();
  if (fOptionsPage) options.Action = fOptionsPage->Action();
  return options;
}

// The file list and the destination belong to this window; other fields are passed to the options
// page, which leaves control null so that nothing is focused twice.
void TfrmMain::FocusField(TProcessField field) {
  QWidget* control = nullptr;
  switch (field) {
    case TProcessField::pfFileList: control = fFileList; break;
    case TProcessField::pfDestination: control = edDestination; break;
    default:
      if (fOptionsPage) fOptionsPage->FocusField(field);
      break;
  }
  if (control) foundation::FocusControlOnPage(control);
}

// Runs in stages: the controls are written to the profile, CheckProcess judges the options built
// from it, and only then is the worker created and filled. A refusal before that point leaves no
// worker behind, so Process can be pressed again. FollowRun comes last, when the worker has its
// settings.
void TfrmMain::btOKClick() {
  // An open suggestion list of a path field is only closed.
  if (engine::HideAutoSuggestDropdown(true)) return;
  // An existing worker means a run is not yet cleared away, so a second press is ignored.
  if (fPicVorpex || !fHost) return;
  // Without a selected profile the settings go into a temporary one named after the box's text
  // without angle brackets: "<Custom>" becomes "Custom". FProfile then points into fTmpProfile,
  // which must live as long as it is used.
  if (!FProfile) {
    fTmpProfile = std::make_unique<foundation::TVorpexProfile>();
    std::string name = cddProfile->currentText().toStdString();
    std::erase_if(name, [](char c) { return c == '<' || c == '>'; });
    fTmpProfile->SetDisplayName(name);
    FProfile = fTmpProfile.get();
  }
  if (Hooks().ComponentsToProfile)
    Hooks().ComponentsToProfile();
  else
    ControlsToProfile(*FProfile);
  // Stored as the marker or the path, not as the caption shown. The controls have to reach the
  // profile before CurrentOptions, which starts from the profile's values.
  FProfile->Destination = DestinationOfField();

  TProcessOptions options = CurrentOptions();
  TProcessInputs inputs;
  inputs.Files = ImageFiles();
  if (!inputs.Files.empty()) inputs.FirstGroupFirstItem = inputs.Files.front();
  inputs.StartImmediately = FStartImmediately;
  inputs.ForceDest = fCommandLine.Has("ForceDest");
  // A hook set from outside goes before the window's own function. The own resolution check is
  // added only when the options page exists.
  TProcessServices services;
  services.ValidateResolution = Hooks().ValidateResolution;
  services.CheckDestinationMenu = Hooks().CheckDestinationMenu;
  if (!services.CheckDestinationMenu) services.CheckDestinationMenu = [this] { fDestinationMenu->CheckDestinationMenu(); };
  services.DigitalFrameOutput = [this](std::string& folder, TProcessField& focus) {
    return fDestinationMenu->DigitalFrameOutput(folder, focus);
  };
  if (!services.ValidateResolution && fOptionsPage)
    services.ValidateResolution = [this] { return fOptionsPage->ValidateResolution(); };
  services.AskSaveProfile = [this] { return AskSaveProfile(); };
  services.ShowPage = [this](TProcessPage page) { ShowPage(page == TProcessPage::ppImages ? pgImages : pgOptions); };
  services.Beep = [] { QApplication::beep(); };
  const TProcessCheck check = CheckProcess(options, *fSettings, inputs, services);
  // The check may correct options. They are written back to the profile and the page before Go is
  // looked at, so the user sees the corrected values after a refusal too.
  if (check.OptionsChanged) OptionsToProfile(options, *FProfile);
  if (check.OptionsChanged && fOptionsPage) fOptionsPage->ProfileToComponents(*FProfile);
  if (!check.Go) {
    FocusField(check.Focus);
    return StartEndedEarly();
  }

  // The destination just used is among the recent ones now.
  if (fDestinationMenu) {
    fDestinationMenu->FillRecentDestinations();
    fDestinationMenu->CheckDestinationMenu();
  }
  ClosePreview();
  // The worker gets a bare pointer to the current profile, so the selection is locked from here. A
  // collage that was not completed has to unlock it again.
  cddProfile->setEnabled(false);
  if (FProfile->Action == foundation::AC_Collage && !RunCollage()) {
    cddProfile->setEnabled(true);
    return StartEndedEarly();
  }
  // From this line the window counts as running: WMCopyData answers busy, and closing the window
  // sets the exit code to failed.
  fPicVorpex = std::make_unique<engine::TPicVorpex>(*fHost, fSettings.get());
  fPicVorpexFinished = false;
  engine::TPicVorpex& worker = *fPicVorpex;
  worker.Files = inputs.Files;
  // The collage picture is moved, not copied, so fCollageBmp no longer holds it after this. The
  // next collage run has to make a new one.
  if (FProfile->Action == foundation::AC_Collage) worker.SetCollageBmp(std::move(fCollageBmp));
  worker.ConfirmedReplace = check.ConfirmedReplace;
  // Needs at least one file, so a passed check must imply a filled list. The first file's ending
  // stands for the whole run: "Photo.JPG" with eleven more files is counted as ".jpg" with 12.
  common::TrackStatsEvent("FileExt", QFileInfo(Q(worker.Files.front())).suffix().toLower().prepend('.').toStdString(),
                          int64_t(worker.Files.size()));
  worker.RecreateFolderStruct = fSettings->RecreateFolderStruct;
  // The added folder's parent keeps that folder's name in the recreated tree.
  if (!FOriginalRoot.empty() && AllBelow(inputs.Files, FOriginalRoot)) worker.OriginalRoot = FOriginalRoot;
  worker.PreviewEnabled = fSettings->ShowPreview;
  worker.BackupOnOverwrite = fSettings->BackupOnOverwrite;
  worker.Multithread = fSettings->Multithread;
  // The size is looked at only with Multithread on, so the warning appears just when it changes
  // something. The setting itself is untouched; only this worker is switched.
  if (worker.Multithread && IsVeryLargeOutput(*FProfile)) {
    worker.Multithread = false;
    AddLog(foundation::LK_WARNING, "Very large output, Multithread disabled");
  }
  worker.Threads = fSettings->ThreadCount();
  worker.Profile = FProfile;
  worker.OutputPath = check.OutputFolder;
  worker.SamePath = options.Choice == TDestinationChoice::dcSameAsOriginal;
  worker.Action = options.Action;
  worker.GlobalUseWIC = fSettings->UseWIC;
  worker.UseGdiPTextRenderer = fSettings->GdiPTextRendering;
  // The thumbnails are made to fit the progress window's box.
  if (fProgress) {
    const QSize box = fProgress->ThumbnailSize();
    worker.PreviewSize = {box.width(), box.height()};
    fProgress->ShowPreview = worker.PreviewEnabled;
  }
  worker.ReplacementColor = fSettings->ReplacementColor;
  // Set as soon as a run starts, whatever its outcome. FormCloseQuery then no longer offers the
  // tutorial.
  fSomethingProcessed = true;
  FollowRun();
}

// Refusing the event keeps the window open. fClosing makes a repeated close event skip both the
// questions and FormClose, so settings are saved only once. The progress window is closed too, and
// the event loop is ended explicitly.
void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!fClosing && !fCloseWithoutQuestions && !FormCloseQuery()) {
    event->ignore();
    return;
  }
  if (!fClosing) {
    fClosing = true;
    // A run still going when the window closes did not complete.
    if (fPicVorpex) fExitCode = kExitRunFailed;
    FormClose();
  }
  event->accept();
  if (fProgress) fProgress->close();
  QCoreApplication::quit();
}

// True when the window may close. Choosing the tutorial keeps it open; other answers go on to the
// question about unsaved profile changes, whose result decides. The check mark is honoured with
// either button, and the changed setting is written when FormClose saves.
bool TfrmMain::FormCloseQuery() {
  // Without a tutorial to show there is nothing to offer.
  if (!fSomethingProcessed && !fCommandLine.Has("co") && !fCommandLine.Has("autoclose") && fSettings->TutorialPrompt &&
      !TutorialAddress.empty()) {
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
    if (answer.Verified) fSettings->TutorialPrompt = false;
    if (answer.Id == kShowTutorial) {
      if (OpenUrl) OpenUrl(Q(TutorialAddress));
      common::TrackStatsEvent("TutorialPrompt", "Show_Tutorial", 0);
      // Statistics are sent out at once here and below, because the program may end soon after the
      // answer.
      common::FlushStatsEvents();
      return false;
    }
    common::TrackStatsEvent("TutorialPrompt", "Quit", 0);
    common::FlushStatsEvents();
  }
  return AskSaveProfile();
}

// The timers lose their handlers first, so none fires while the window is being taken down. The
// settings are gathered before the single Save; a value changed after it would be lost.
void TfrmMain::FormClose() {
  DebugTrace("TfrmMain.FormClose Begin");
  if (fSettings->FirstRun) fSettings->FirstRun = false;
  PreviewTimer.disconnect();
  LocTimer.disconnect();
  Timer1.disconnect();
  Timer1.stop();
  // A run started at once keeps its destination out of the settings, so the user's remembered one
  // survives it.
  if (!FStartImmediately) DestinationToSettings(CurrentOptions(), *fSettings);
  fSettings->View = ViewIndex();
  fSettings->Sort = SortIndex();
  fSettings->SortDir = SortDirIndex();
  if (fSettings->SaveWindowSize) {
    fSettings->MainFormMaximized = isMaximized();
    // A maximised window stores only that fact, which keeps the last normal size for the next
    // start. While FFormDefaultPos is set the stored position is left as it was.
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
  DeleteOldCrashLogs();
  ShowSupportPopup(SupportPopupUrl, foundation::GetModuleFileNameLong(), foundation::GetTempFolder());
  DebugTrace("TfrmMain.FormClose End");
}

// The age comes from the registry, 30 days when there is no value or reading fails. Zero or a
// negative number switches the deletion off.
void TfrmMain::DeleteOldCrashLogs() {
  int32_t days = kDefaultLogAgeDays;
  try {
    days = foundation::ReadRegInteger(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, "DeleteOldLogs", false,
                                      kDefaultLogAgeDays);
  } catch (const std::exception&) {
  }
  if (days > 0 && Hooks().DeleteOldCrashLogs) Hooks().DeleteOldCrashLogs(days);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FitLeastWidth();
  // Remembers the normal width for the way back. Both conditions are needed: after a restore
  // isMaximized is already false while FWasMaximized stays set until changeEvent has dealt with
  // it, and a resize in between must not overwrite the value.
  if (!isMaximized() && !FWasMaximized) FOldContainerAdvancedWidth = ContainerAdvanced->width();
}

// The scroll area gets its least width first, because the window's minimumSizeHint is then
// computed from it. With a content of 560, a frame of 1 and a scroll bar of 16 that is 578. The
// window's own minimum stays at 600 or more. Widths are set only when they differ: setting one
// causes a new LayoutRequest, which leads back here and would otherwise not come to rest.
void TfrmMain::FitLeastWidth() {
  // Maximised, the options take their widest on purpose: the width they need is the one from
  // before.
  if (!isMaximized() && !FWasMaximized) {
    const int options = fOptionsScroll->widget()->minimumSizeHint().width() + 2 * fOptionsScroll->frameWidth() +
                        fOptionsScroll->verticalScrollBar()->sizeHint().width();
    if (fOptionsScroll->minimumWidth() != options) fOptionsScroll->setMinimumWidth(options);
    FFormMinWidth = std::max(kMinWidth, minimumSizeHint().width());
  }
  // The options' least width already holds their vertical scroll bar: the window keeps its
  // least width on every page, scroll bar or not.
  if (minimumWidth() != FFormMinWidth) setMinimumWidth(FFormMinWidth);
}

// The base class handles the event first, so the hints read afterwards are up to date.
// fOptionsScroll is tested because events can arrive before the page is built.
bool TfrmMain::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // A caption or a control that changed its size: the least width follows.
  if (event->type() == QEvent::LayoutRequest && fOptionsScroll) FitLeastWidth();
  return handled;
}

// A scroll area does not pass its content's least width on to the window, so the content is
// watched directly. The event is not consumed and still reaches the content.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::LayoutRequest && fOptionsScroll && watched == fOptionsScroll->widget()) FitLeastWidth();
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) FillExtensionFilter();
  if (event->type() != QEvent::WindowStateChange) return;
  // Maximised, the advanced options take their widest; back to normal, the width they had.
  if (isMaximized()) {
    FWasMaximized = true;
    // Raising the minimum to the maximum, twice the scaled design width, forces the widest layout.
    // On the way back the minimum must be dropped before the resize, or it would block the smaller
    // width.
    ContainerAdvanced->setMinimumWidth(ContainerAdvanced->maximumWidth());
  } else if (FWasMaximized) {
    FWasMaximized = false;
    ContainerAdvanced->setMinimumWidth(0);
    if (FOldContainerAdvancedWidth > 0) ContainerAdvanced->resize(FOldContainerAdvancedWidth, ContainerAdvanced->height());
  }
}

// Creates the widgets that the rest of the class uses without null checks, so it has to run before
// view, sort or page are set.
void TfrmMain::BuildWindow() {
  auto* central = new QWidget(this);
  AdvPolyMenu1 = new QListWidget(central);
  AdvPolyMenu1->setObjectName("AdvPolyMenu1");
  AdvPolyMenu1->setItemDelegate(new TMenuDelegate(AdvPolyMenu1));
  AdvPolyMenu1->setIconSize(QSize(MenuPictureSize(), MenuPictureSize()));
  AdvPolyMenu1->setSpacing(ScaleForDpi(2));
  QFont menuFont = font();
  // pointSizeF is -1 for a font given in pixels. The lower bound keeps the size positive, as
  // setPointSizeF requires.
  menuFont.setPointSizeF(std::max(1.0, font().pointSizeF()) + 2);
  AdvPolyMenu1->setFont(menuFont);
  const std::pair<const char*, const char*> items[] = {
      {TT("Images"), "images"}, {TT("Options"), "options"}, {TT("Preview"), "preview"},
      {TT("Settings"), "settings"}, {TT("About"), "info"}};
  // The English caption stays with the item next to the shown translation, so the text can be
  // translated anew from its source.
  for (const auto& [caption, picture] : items)
    (new QListWidgetItem(MenuPicture(picture), Q(TranslateText(caption)), AdvPolyMenu1))
        ->setData(kMenuEnglishRole, QString(caption));
  AdvPolyMenu1->setFixedWidth(ScaleForDpi(kMenuWidth));
  connect(AdvPolyMenu1, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { MenuClicked(AdvPolyMenu1->row(item)); });

  // The logo area at the bottom of the menu: the product above, the maker at the very bottom;
  // the pictures are shown at their own size (a missing one leaves the name as text).
  const auto logoLabel = [central](const char* name, const char* resource, const char* text) {
    auto* label = PlainLabel(text, central);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    const QPixmap picture = LogoPicture(resource);
    if (!picture.isNull()) label->setPixmap(picture);
    label->setScaledContents(false);
    return label;
  };
  QLabel* logo = logoLabel("imgLogo", "TNWLOGO", kProductName);
  QLabel* maker = logoLabel("imgMakerLogo", "PMBKLOGO", "Pemberlake");
  auto* left = new QVBoxLayout;
  left->addWidget(AdvPolyMenu1, 1);
  left->addWidget(logo);
  left->addWidget(maker);

  PageListClient = new QStackedWidget(central);
  PageListClient->setObjectName("PageListClient");
  // The order in which the pages are added is their index, and must agree with pgImages, pgOptions
  // and pgAbout.
  PageListClient->addWidget(BuildImagesPage());
  PageListClient->addWidget(BuildOptionsPage());
  PageListClient->addWidget(BuildAboutPage());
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
  puOkBtn->addAction(Q(TranslateText("Export Batch File")), this, [this] { ExportBatchFile(); });
  btOk->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(btOk, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { puOkBtn->popup(btOk->mapToGlobal(at)); });
  connect(btOk, &QPushButton::clicked, this, [this] { btOKClick(); });
  connect(btPageBack, &QPushButton::clicked, this, [this] { ShowPage(pgImages); });
  connect(btPageNext, &QPushButton::clicked, this, [this] {
    // Without files the add-files dialog comes first; the options follow once files came.
    if (fFileList->Items().Count() == 0 && !AddFilesDialog()) return;
    ShowPage(pgOptions);
  });
  // Normally hidden; when shown it closes the window.
  btCancel = new QPushButton(Q(TranslateText("Cancel")), central);
  btCancel->setObjectName("btCancel");
  btCancel->setVisible(false);
  connect(btCancel, &QPushButton::clicked, this, [this] { close(); });
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(btCancel);
  bottom->addWidget(btPageBack);
  bottom->addWidget(btPageNext);
  bottom->addWidget(btOk);

  auto* right = new QVBoxLayout;
  right->addWidget(BuildFontNotice(central));
  right->addWidget(PageListClient, 1);
  right->addLayout(bottom);
  auto* layout = new QHBoxLayout(central);
  layout->addLayout(left);
  layout->addLayout(right, 1);
  setCentralWidget(central);
  FFormMinWidth = kMinWidth;
}

// Builds the page and hands it to the caller, whose stack takes ownership. SetUpFileList comes at
// the end, when the list, the buttons and the menu groups exist.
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
  fFileList->SetEmptyCaption(Q(TranslateText(kEmptyListCaption)));
  fFileList->Items().ShowHidden = foundation::ExplorerShowsHiddenFiles();
  fFileList->DetailsView()->header()->setFixedHeight(1);
  fFileList->DetailsView()->header()->setSectionResizeMode(QHeaderView::Fixed);
  btClearFiles = new TToolbarButton(Q(TranslateText("Clear")), page);
  btClearFiles->setObjectName("btClearFiles");
  btClearFiles->setEnabled(false);
  // The toolbar's pictures: the 16-pixel set, the 24-pixel one from 140 dpi on; each button at
  // least the small-icon size plus 6 high, and as wide as its picture and whole caption (which
  // is more than the small-icon size plus 7): the window's least width leaves room for them.
  const QSize pictureSize(ImageListSize(), ImageListSize());
  const int smallIcon = style()->pixelMetric(QStyle::PM_SmallIconSize);
  const int buttonMinHeight = smallIcon + 6;
  btClearFiles->setIcon(ToolbarPicture("clear"));
  btClearFiles->setIconSize(pictureSize);
  btClearFiles->setMinimumHeight(buttonMinHeight);
  connect(btClearFiles, &QPushButton::clicked, this, [this] { ClearFiles(); });
  btClearFiles->setToolTip(Q(TranslateText("Clear Files")));
  const auto pageButton = [page](const char* name, const char* caption, const char* hint) {
    auto* button = new TToolbarButton(Q(TranslateText(caption)), page);
    button->setObjectName(name);
    button->setToolTip(Q(TranslateText(hint)));
    return button;
  };
  QPushButton* btAddFiles = pageButton("btAddFiles", foundation::TT("Files..."), foundation::TT("Add Files"));
  connect(btAddFiles, &QPushButton::clicked, this, [this] { AddFilesDialog(); });
  QPushButton* btAddFolder = pageButton("btAddFolder", foundation::TT("Folder..."), foundation::TT("Add Folder"));
  connect(btAddFolder, &QPushButton::clicked, this, [this] { AddFolderDialog(); });
  QPushButton* btRemove = pageButton("btRemoveFiles", foundation::TT("Remove"), foundation::TT("Remove File"));
  actRemove = new QAction(Q(TranslateText("Remove")), this);
  actRemove->setEnabled(false);
  connect(actRemove, &QAction::triggered, this, [this] { RemoveSelectedFiles(); });
  // The action holds the state and the button follows it, so code enables or disables only
  // actRemove. A click on the button goes through the action too.
  connect(actRemove, &QAction::changed, btRemove, [this, btRemove] { btRemove->setEnabled(actRemove->isEnabled()); });
  // Set by hand, because the action was disabled before the connection was made and no change
  // signal reached the button.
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
  const auto menuButton = [page, pictureSize, buttonMinHeight](const char* name, const char* caption,
                                                             const char* picture) {
    auto* button = new QToolButton(page);
    button->setObjectName(name);
    button->setText(Q(TranslateText(caption)));
    button->setIcon(ToolbarPicture(picture));
    button->setIconSize(pictureSize);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setMinimumHeight(buttonMinHeight);
    button->setMenu(new QMenu(button));
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
  };
  QToolButton* btView = menuButton("btView", foundation::TT("View"), "view");
  fViewGroup = addGroup(btView->menu(), {foundation::TT("Icons"), foundation::TT("Small Thumbnails"),
                                               foundation::TT("Large Thumbnails"), foundation::TT("List"),
                                               foundation::TT("List with preview")});
  connect(fViewGroup, &QActionGroup::triggered, this,
          [this] { fFileList->SetView(ViewIndex()); });
  QToolButton* btSort = menuButton("btSort", foundation::TT("Sort"), "sort");
  fSortGroup = addGroup(btSort->menu(), {foundation::TT("(No sort)"), foundation::TT("Name"), foundation::TT("Type"),
                                               foundation::TT("Size"), foundation::TT("Date")});
  btSort->setToolTip(Q(TranslateText("Change sort")));
  btSort->menu()->addSeparator();
  // A second group in the same menu, so that the direction is checked independently of the sort
  // key.
  fSortDirGroup = addGroup(btSort->menu(), {foundation::TT("Ascending"), foundation::TT("Descending")});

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
  SetUpFileList();
  return page;
}

// Only the scroll area is returned; the content goes into it through setWidget, which takes
// ownership. The width limit set here is what changeEvent uses as the widest layout.
QWidget* TfrmMain::BuildOptionsPage() {
  fOptionsScroll = new QScrollArea;
  fOptionsScroll->setObjectName("pgOptions");
  fOptionsScroll->setWidgetResizable(true);
  auto* inner = new QWidget;
  ContainerAdvanced = new QWidget(inner);
  ContainerAdvanced->setObjectName("ContainerAdvanced");
  ContainerAdvanced->setMaximumWidth(2 * ScaleForDpi(kOptionsDesignWidth));
  lbProfile = PlainLabel(Q(TranslateText("Profile:")), ContainerAdvanced);
  lbProfile->setObjectName("lbProfile");
  auto* lbDestination = PlainLabel(Q(TranslateText("Destination:")), ContainerAdvanced);
  lbDestination->setObjectName("lbDestination");
  edDestination = new QLineEdit(ContainerAdvanced);
  edDestination->setObjectName("edDestination");
  engine::SHAutoComplete(edDestination, engine::SHACF_FILESYS_DIRS);  // folders only
  // textEdited comes only from the user's typing, not from setText. Typing over one of the two
  // special captions thus turns the field back into a plain folder.
  connect(edDestination, &QLineEdit::textEdited, this, [this] { fDestinationTag = 0; });
  lbDestination->setBuddy(edDestination);
  auto* btBrowse = new QPushButton(Q(TranslateText("Browse...")), ContainerAdvanced);
  btBrowse->setObjectName("btBrowse");
  fDestinationMenu = new TDestinationMenu(*this, edDestination, btBrowse);
  auto* row = new QGridLayout(ContainerAdvanced);
  row->addWidget(lbProfile, 0, 0);
  row->addWidget(BuildProfileBar(ContainerAdvanced), 0, 1, 1, 3);  // over the help icons' column too
  row->addWidget(lbDestination, 1, 0);
  row->addWidget(edDestination, 1, 1);
  row->addWidget(btBrowse, 1, 2);
  row->addWidget(NewHelpIcon(ContainerAdvanced, "imHelpDestination"), 1, 3);
  row->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(inner);
  layout->addWidget(ContainerAdvanced);
  fOptionsPage = new TOptionsPage(*this, inner);
  // A changed option shows in the preview once the page's delay ran out.
  fOptionsPage->PreviewDue = [this] {
    if (fPreview) fPreview->Reload();
  };
  layout->addWidget(fOptionsPage);
  layout->addStretch(1);
  // Lists take the width the page gives them, not that of their longest entry (a long recent
  // folder or profile name): the page fits the window's least width without scrolling sideways.
  for (QComboBox* box : inner->findChildren<QComboBox*>()) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(kListMinimumCharacters);
  }
  fOptionsScroll->setWidget(inner);
  inner->installEventFilter(this);  // its least width is the page's (FitLeastWidth)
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
  // The label reads its text as markup, so the address is escaped; an ampersand in it would
  // otherwise be taken for an entity.
  lbWebsiteLink->setText("<a href=\"" + url.toHtmlEscaped() + "\">" + url.toHtmlEscaped() + "</a>");
  connect(lbWebsiteLink, &QLabel::linkActivated, this,
          [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
  lbWebsiteLink->setVisible(!url.isEmpty());
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(name);
  layout->addWidget(version);
  layout->addWidget(lbWebsiteLink);
  lbCheckUpdate = new TLinkLabel(Q(TranslateText("Check for Update")), page);
  lbCheckUpdate->setObjectName("lbCheckUpdate");
  lbCheckUpdate->OnClick = [this] { CheckUpdateLinkClick(); };
  lbCheckUpdate->setVisible(!common::UpdateBaseUrl().empty());
  layout->addWidget(lbCheckUpdate);
  layout->addStretch(1);
  return page;
}

// Starts from the default size and the centre, and replaces them only by usable stored values.
// Both sides must reach the minimum: a stored 580 by 700 is dropped and 760 by 540 stays. A
// position counts when both coordinates are above 0 and inside the primary screen. Maximising
// comes last, so the normal size lies beneath it.
void TfrmMain::RestoreGeometry() {
  resize(kDefaultWidth, kDefaultHeight);
  FFormDefaultPos = true;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen ? screen->geometry() : QRect(0, 0, kDefaultWidth, kDefaultHeight);
  const foundation::TVorpexSettings& s = *fSettings;
  if (s.SaveWindowSize) {
    if (s.MainFormWidth != -1 && s.MainFormHeight != -1 && s.MainFormWidth >= kMinWidth &&
        s.MainFormHeight >= kMinHeight)
      resize(s.MainFormWidth, s.MainFormHeight);
    if (s.MainFormTop > 0 && s.MainFormTop < desktop.height() && s.MainFormLeft > 0 &&
        s.MainFormLeft < desktop.width()) {
      move(s.MainFormLeft, s.MainFormTop);
      FFormDefaultPos = false;
    }
  }
  if (FFormDefaultPos && screen) move(screen->availableGeometry().center() - rect().center());
  if (s.SaveWindowSize && s.MainFormMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

int TfrmMain::Page() const { return PageListClient->currentIndex(); }

// A stack sends no change signal when the page is already the current one. Calling the handler
// directly still brings menu and buttons into line, which the constructor relies on for the first
// page.
void TfrmMain::ShowPage(int page) {
  if (page == Page()) return PageListClientChange();
  PageListClient->setCurrentIndex(page);
}

void TfrmMain::PageListClientChange() {
  const int page = Page();
  // Preview and Settings are rows without a page, so the About page's index differs from its row
  // and has to be mapped.
  AdvPolyMenu1->setCurrentRow(page == pgAbout ? kMenuAbout : page);
  if (page == pgOptions) {
    fOptionsScroll->verticalScrollBar()->setValue(0);
    // Process appears where Next was in the row of buttons. Disabled for 200 ms, it does not take
    // the second click of a double click on Next.
    btOk->setEnabled(false);
    NextTimer.start();
  }
  btPageBack->setVisible(page == pgOptions);
  btPageNext->setVisible(page == pgImages);
  btOk->setVisible(page == pgOptions);
}

// A click has already moved the menu's selection. The page cases correct it through ShowPage,
// while Preview, Settings and a collage that was not completed leave the switch and set it back to
// the current page.
void TfrmMain::MenuClicked(int row) {
  switch (row) {
    case kMenuImages: return ShowPage(pgImages);
    case kMenuOptions: return ShowPage(pgOptions);
    case kMenuPreview:
      if (CurrentOptions().Action == foundation::AC_Collage && !RunCollage()) break;
      ShowPreview(true);
      break;
    case kMenuSettings: ShowSettings(0); break;
    case kMenuAbout: return ShowPage(pgAbout);
    default: break;
  }
  PageListClientChange();  // the menu keeps showing the page's item
}

void TfrmMain::ShowSettings(int page) {
  if (Hooks().ShowSettings)
    Hooks().ShowSettings(page);
  else
    ShowSettingsDialog(*this, page);
}

// Reached through the update hook set in the constructor. The count is stored even when it is 0,
// and the viewport is repainted because the bubble is drawn from that data.
void TfrmMain::UpdateFileCount() {
  const int count = int(fFileList->Items().Count());
  btClearFiles->setEnabled(count > 0);
  QListWidgetItem* images = AdvPolyMenu1->item(kMenuImages);
  images->setData(kCountRole, count);
  AdjustMenuWidth(false);
  // What the list's content decides (a list emptied at once updates nothing by itself).
  FileListUpdated();
  AdvPolyMenu1->viewport()->update();
}

// With allItems the width is set to what the widest row needs, larger or smaller. Otherwise only
// the Images row is measured and the menu can only grow, so it does not jump back when the count
// falls: at a width of 150, a need of 132 is raised to 140 and changes nothing, while 160 widens
// it.
void TfrmMain::AdjustMenuWidth(bool allItems) {
  int needed = 0;
  for (int row = 0; row < AdvPolyMenu1->count(); ++row)
    if (allItems || row == kMenuImages)
      needed = std::max(needed, TMenuDelegate::ItemWidth(*AdvPolyMenu1, *AdvPolyMenu1->item(row)));
  needed = std::max(needed + 2 * AdvPolyMenu1->frameWidth(), ScaleForDpi(kMinMenuWidth));
  if (allItems || needed > AdvPolyMenu1->width()) AdvPolyMenu1->setFixedWidth(needed);
}

// 0 also before the first count was stored, since missing data converts to 0.
int TfrmMain::FileCountBubble() const { return AdvPolyMenu1->item(kMenuImages)->data(kCountRole).toInt(); }

namespace {

// With no entry checked yet the first one counts as chosen.
int CheckedIndex(const QActionGroup* group) {
  const QList<QAction*> actions = group->actions();
  for (int i = 0; i < actions.size(); ++i)
    if (actions[i]->isChecked()) return i;
  return 0;
}

// An index outside the group, such as -1 or 7 in the five views, selects the first entry. trigger
// is needed and not setChecked, because only trigger makes the group emit the triggered signal
// that applies the choice.
void CheckIndex(QActionGroup* group, int index) {
  const QList<QAction*> actions = group->actions();
  actions[index >= 0 && index < actions.size() ? index : 0]->trigger();
}

}  // namespace

int TfrmMain::ViewIndex() const { return CheckedIndex(fViewGroup); }
int TfrmMain::SortIndex() const { return CheckedIndex(fSortGroup); }
int TfrmMain::SortDirIndex() const { return CheckedIndex(fSortDirGroup); }
void TfrmMain::SetView(int index) { CheckIndex(fViewGroup, index); }
void TfrmMain::SetSort(int index) { CheckIndex(fSortGroup, index); }
void TfrmMain::SetSortDir(int index) { CheckIndex(fSortDirGroup, index); }

}  // namespace app
