// The destination menu and field of the options page, the Browse button and the digital
// frames: entries and profiles rebuilt from the removable media whenever the mount table changes.
#include "app/options/DestinationMenu.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStorageInfo>
#include <QStyle>
#include <QStyleOption>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/options/BrowseFolder.h"
#include "app/mainwindow/MainFormLink.h"
#include "app/options/OptionsPage.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductModule.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/strings/TextUtils.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/ini/IniDocument.h"
#include "foundation/ini/UnicodeIniFile.h"
#include "foundation/profiles/VorpexProfile.h"
#include "foundation/profiles/VorpexProfileList.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using foundation::TranslateText;

// A click on the field's arrow while the menu is open closes the menu first and then triggers the
// arrow. Within this time after closing, edDestinationClickBtn ignores the click, or the menu
// would open again at once.
constexpr auto kReopenGuard = std::chrono::milliseconds(200);
constexpr const char* kMountTable = "/proc/self/mounts";
// 4 << 20 is 4194304 bytes, the cap handed to the reader; a result other than Read yields no
// mounts.
constexpr int64_t kMaxMountTableSize = 4 << 20;
// Set on each digital frame's entry. Tags are dealt out anew on every rebuild, so the mount point
// is what identifies a frame from one rebuild to the next.
constexpr const char* kMountPointProperty = "mountPoint";
// Recent entries carry tag 0, which does not set them apart, so this property marks them for
// RecentItems.
constexpr const char* kRecentProperty = "recentDestination";

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool EndsWithText(const std::string& text, std::string_view ending) {
  // The length is tested first: with a shorter text the subtraction would wrap around and substr
  // would throw.
  return text.size() >= ending.size() && foundation::SameTextAscii(text.substr(text.size() - ending.size()), ending);
}

std::string FileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

// The drop-down button's picture: the style's down arrow.
QIcon DropDownIcon(const QWidget* widget) {
  const int size = widget->style()->pixelMetric(QStyle::PM_SmallIconSize);
  QPixmap pixmap(size, size);
  // A new pixmap's content is undefined until it is filled.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  QStyleOption option;
  option.initFrom(widget);
  // initFrom has just set the rectangle to the whole widget's, so the pixmap's must replace it
  // afterwards.
  option.rect = pixmap.rect();
  widget->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, widget);
  return QIcon(pixmap);
}

class TSystemRemovableMedia : public IRemovableMedia {
 public:
  // Reads the mount table afresh on each call and queries the storage only for entries that pass
  // the device test; volumes that are not valid and ready are left out.
  std::vector<TRemovableMount> RemovableMounts() override {
    std::string table;
    if (foundation::ReadFileCapped(kMountTable, kMaxMountTableSize, table) != foundation::TFileRead::Read) return {};
    std::vector<TRemovableMount> mounts;
    for (const TMountEntry& entry : ParseMountTable(table)) {
      if (!IsRemovableBlockDevice(entry.Device)) continue;
      const QStorageInfo storage(Q(entry.MountPoint));
      if (!storage.isValid() || !storage.isReady()) continue;
      mounts.push_back({entry.MountPoint, storage.name().toStdString(), storage.bytesAvailable(), entry.FileSystem});
    }
    return mounts;
  }
};

}  // namespace

std::unique_ptr<IRemovableMedia> SystemRemovableMedia() { return std::make_unique<TSystemRemovableMedia>(); }

// The main window owns this object and the edit field owns the menu. The fixed entries and
// separators must exist before FillRecentDestinations runs, as it inserts in front of fSeparator2.
TDestinationMenu::TDestinationMenu(IMainFormLink& main, QLineEdit* edit, QPushButton* browse)
    : QObject(&main.Window()), fMain(main), edDestination(edit), btBrowse(browse), fMedia(SystemRemovableMedia()) {
  Now = [] { return std::chrono::steady_clock::now(); };
  puDestination = new QMenu(edit);
  puDestination->setObjectName("puDestination");
  fGroup = new QActionGroup(puDestination);
  fGroup->setExclusive(true);
  mnuSameAsOriginal = AddItem(Q(TranslateText("<Same Folder as Original>")), 1, nullptr);
  mnuDesktop = AddItem(Q(TranslateText("<Desktop>")), 2, nullptr);
  puDestination->addSeparator();
  // Recent destinations are inserted before this separator and digital frames before the next one,
  // so the order stays: fixed entries, recent ones, frames, Browse.
  fSeparator2 = puDestination->addSeparator();
  fSeparator3 = puDestination->addSeparator();
  mnuBrowse = puDestination->addAction(Q(TranslateText("Browse...")));
  mnuBrowse->setObjectName("mnuBrowse");
  connect(mnuBrowse, &QAction::triggered, this, [this] { btBrowseClick(); });
  connect(puDestination, &QMenu::aboutToHide, this, [this] { fMenuClosed = Now(); });
  FillRecentDestinations();

  fDropDown = edDestination->addAction(DropDownIcon(edDestination), QLineEdit::TrailingPosition);
  fDropDown->setObjectName("edDestinationDropDown");
  connect(fDropDown, &QAction::triggered, this, [this] { edDestinationClickBtn(); });
  // textEdited reports typing only, not setText, so code here that sets the text calls
  // edDestinationChange itself where the change has to count.
  connect(edDestination, &QLineEdit::textEdited, this, [this] { edDestinationChange(); });
  connect(edDestination, &QLineEdit::editingFinished, this, [this] { edDestinationExit(); });
  if (btBrowse) connect(btBrowse, &QPushButton::clicked, this, [this] { btBrowseClick(); });
  WatchMountTable();
}

TDestinationMenu::~TDestinationMenu() {
  // The notifier goes before the descriptor is closed, so that it never watches a closed or reused
  // number.
  delete fMountsNotifier;
  if (fMountsFd >= 0) ::close(fMountsFd);
}

// The tag is kept in the action's data and later becomes the main window's destination tag. A null
// before appends the entry at the end. Joining fGroup makes the entry share one check mark with
// the others.
QAction* TDestinationMenu::AddItem(const QString& caption, int tag, QAction* before) {
  auto* item = new QAction(caption, puDestination);
  item->setData(tag);
  item->setCheckable(true);
  fGroup->addAction(item);
  puDestination->insertAction(before, item);
  connect(item, &QAction::triggered, this, [this, item] { DestinationItemClick(item); });
  return item;
}

void TDestinationMenu::FillRecentDestinations() {
  // RecentItems returns its own vector, so deleting an action, which also takes it out of the
  // menu, does not disturb this loop.
  for (QAction* item : RecentItems()) delete item;
  const foundation::TVorpexSettings& s = fMain.Settings();
  for (const std::string* recent :
       {&s.RecentDestination1, &s.RecentDestination2, &s.RecentDestination3, &s.RecentDestination4}) {
    if (recent->empty()) continue;
    // Tag 0 is also what typed text gets, so a chosen recent destination is treated like one typed
    // in.
    QAction* item = AddItem(Q(*recent), 0, fSeparator2);
    item->setProperty(kRecentProperty, true);
    item->setIcon(RecentDestinationIcon(*recent));
  }
}

std::vector<QAction*> TDestinationMenu::RecentItems() const {
  std::vector<QAction*> items;
  for (QAction* item : puDestination->actions())
    if (item->property(kRecentProperty).toBool()) items.push_back(item);
  return items;
}

QIcon TDestinationMenu::RecentDestinationIcon(const std::string& destination) const {
  const QStyle* style = edDestination->style();
  const bool zip = IsZipDestination(destination), pdf = IsPdfDestination(destination);
  if (!zip && !pdf) return style->standardIcon(QStyle::SP_DirIcon);
  const QIcon themed = QIcon::fromTheme(zip ? "application-zip" : "application-pdf");
  if (!themed.isNull()) return themed;
  // Without an icon theme: the file picture with the kind written across its lower half.
  const int size = style->pixelMetric(QStyle::PM_SmallIconSize);
  QPixmap pixmap = style->standardIcon(QStyle::SP_FileIcon).pixmap(size, size);
  QPainter painter(&pixmap);
  // The subtraction gives the odd pixel to the band: size 16 makes a band of 8 from y = 8 with a
  // 7-pixel font, size 15 a band of 8 from y = 7.
  const QRect band(0, size / 2, size, size - size / 2);
  painter.fillRect(band, zip ? QColor(0x8a, 0x6d, 0x1f) : QColor(0xc4, 0x1e, 0x1e));
  QFont font = painter.font();
  font.setPixelSize(std::max(5, band.height() - 1));
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(band, Qt::AlignCenter, zip ? QStringLiteral("ZIP") : QStringLiteral("PDF"));
  painter.end();
  return QIcon(pixmap);
}

// Separators and Browse hold no data, which reads as 0, so only entries added with a frame's tag
// pass the test.
std::vector<QAction*> TDestinationMenu::FrameItems() const {
  std::vector<QAction*> items;
  for (QAction* item : puDestination->actions())
    if (item->data().toInt() >= kFirstFrameTag) items.push_back(item);
  return items;
}

// Only swaps the source; the menu keeps its entries until FillDestinationDrives runs again.
void TDestinationMenu::SetRemovableMedia(std::unique_ptr<IRemovableMedia> media) { fMedia = std::move(media); }

void TDestinationMenu::WatchMountTable() {
  // The mount table signals a change as an exceptional condition on its open file.
  fMountsFd = ::open(kMountTable, O_RDONLY | O_CLOEXEC);
  // Without the descriptor there is no notifier, and mount changes no longer trigger a rebuild by
  // themselves.
  if (fMountsFd < 0) return;
  fMountsNotifier = new QSocketNotifier(fMountsFd, QSocketNotifier::Exception);
  connect(fMountsNotifier, &QSocketNotifier::activated, this, [this] {
    // Reading the table to its end again arms the next notification.
    char buffer[4096];
    ::lseek(fMountsFd, 0, SEEK_SET);
    while (::read(fMountsFd, buffer, sizeof buffer) > 0) {
    }
    FillDestinationDrives();
  });
}

// The first source present answers: the hook, then the options page, then the edited profile, and
// AC_Copies when there is none of them. SetAction goes through its targets in the same order.
foundation::E_Action TDestinationMenu::CurrentAction() const {
  if (MainFormHooks().Action) return MainFormHooks().Action();
  if (const TOptionsPage* page = fMain.OptionsPage()) return page->Action();
  const foundation::TVorpexProfile* profile = fMain.EditedProfile();
  return profile ? profile->Action : foundation::AC_Copies;
}

void TDestinationMenu::SetAction(foundation::E_Action action) {
  if (MainFormHooks().SetAction) return MainFormHooks().SetAction(action);
  if (TOptionsPage* page = fMain.OptionsPage()) return page->SelectAction(action);
  if (foundation::TVorpexProfile* profile = fMain.EditedProfile()) profile->Action = action;
}

void TDestinationMenu::EnableActionList(bool enable) {
  if (MainFormHooks().EnableActionList) return MainFormHooks().EnableActionList(enable);
  if (TOptionsPage* page = fMain.OptionsPage()) page->EnableActionList(enable);
}

void TDestinationMenu::edDestinationClickBtn() {
  if (Now() - fMenuClosed < kReopenGuard) return;
  // The text may have changed since the menu was last open, so the check mark is matched to it
  // before the menu shows.
  CheckDestinationMenu();
  const QPoint corner = edDestination->mapToGlobal(edDestination->rect().bottomRight());
  // Aligns the menu's right edge with the field's: a corner at x = 500 and a menu 180 wide put its
  // left edge at 320.
  puDestination->popup(corner - QPoint(puDestination->sizeHint().width(), 0));
}

// Recent destinations and frames are not translated, so they are left alone. CheckDestinationMenu
// compares captions with the field's text, so it matches against the new wording from here on.
void TDestinationMenu::RetranslateFixedItems() {
  mnuSameAsOriginal->setText(Q(TranslateText("<Same Folder as Original>")));
  mnuDesktop->setText(Q(TranslateText("<Desktop>")));
  mnuBrowse->setText(Q(TranslateText("Browse...")));
}

void TDestinationMenu::edDestinationChange() {
  // Edited text no longer stands for a menu entry until CheckDestinationMenu or
  // DestinationItemClick says so.
  fMain.SetDestinationTag(0);
  const std::string text = edDestination->text().toStdString();
  const bool zip = IsZipDestination(text), pdf = IsPdfDestination(text);
  // Only a ZIP or PDF name changes the action; any other text leaves the action as it was, even if
  // an earlier name had switched it.
  if (zip || pdf) {
    mnuSameAsOriginal->setChecked(false);
    SetAction(zip ? foundation::AC_Zip : foundation::AC_Pdf);
  }
  fMain.SetSettingsModified();
}

// Makes the check mark and the destination tag follow the field's text. The tag is reset first, so
// text without an entry ends with 0; the first entry whose caption equals the text wins.
void TDestinationMenu::CheckDestinationMenu() {
  fMain.SetDestinationTag(0);
  const QString text = edDestination->text();
  QAction* match = nullptr;
  for (QAction* item : puDestination->actions()) {
    // A separator's caption is empty and would otherwise match an empty field; Browse is a
    // command, not a destination.
    if (item->isSeparator() || item == mnuBrowse) continue;
    const int tag = item->data().toInt();
    // The field holds a frame's display name, not its full menu caption, so the caption is reduced
    // to that name before comparing.
    const QString caption = tag >= kFirstFrameTag ? Q(DisplayNameOfCaption(item->text().toStdString())) : item->text();
    if (caption == text) {
      match = item;
      break;
    }
  }
  if (!match) {
    // No entry stands for the text: none keeps its check mark.
    fGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    if (QAction* checked = fGroup->checkedAction()) checked->setChecked(false);
    fGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    return;
  }
  match->setChecked(true);
  puDestination->setDefaultAction(match);
  fMain.SetDestinationTag(match->data().toInt());
}

void TDestinationMenu::EnableChoices(bool browse, bool specialEntries) {
  if (btBrowse) btBrowse->setEnabled(browse);
  mnuSameAsOriginal->setEnabled(specialEntries);
  mnuDesktop->setEnabled(specialEntries);
}

// A frame entry locks the action list, forces the copy action and selects the frame's profile,
// without going through edDestinationChange. Any other entry unlocks the list and is then handled
// like typed text. Either way the tag is set last.
void TDestinationMenu::DestinationItemClick(QAction* item) {
  if (!item) return;
  item->setChecked(true);
  const int tag = item->data().toInt();
  if (tag >= kFirstFrameTag) {
    EnableActionList(false);
    SetAction(foundation::AC_Copies);
    const std::string name = DisplayNameOfCaption(item->text().toStdString());
    fMain.SelectProfile(DigitalFrameProfileName(name));
    // Written after the profile is selected, so the field ends up with the frame's name whatever
    // the selection put there.
    edDestination->setText(Q(name));
  } else {
    EnableActionList(true);
    edDestination->setText(item->text());
    // A chosen entry is a change of the text as a typed one is: a ZIP or PDF name switches
    // the action, and the profile is changed.
    edDestinationChange();
    item->setChecked(true);
  }
  // edDestinationChange has set the tag to 0, so this must follow it: choosing the desktop entry
  // would otherwise leave 0 instead of 2.
  fMain.SetDestinationTag(tag);
  edDestination->selectAll();
}

// Answers the chosen path, or an empty string when the dialog is cancelled. A SaveDialog function,
// when set, replaces the Qt dialog altogether.
std::string TDestinationMenu::RunSaveDialog(const TSaveDialogRequest& request) {
  if (SaveDialog) return SaveDialog(request);
  const auto bar = request.Filter.find('|');
  QFileDialog dialog(&fMain.Window());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDirectory(request.StartFolder.empty() ? foundation::UserStartFolder() : Q(request.StartFolder));
  dialog.selectFile(Q(request.ProposedName));
  // Qt takes only the part before the bar: "JPEG (*.jpg)|*.jpg" becomes "JPEG (*.jpg)". A filter
  // without a bar is used whole, as substr accepts npos as a length.
  dialog.setNameFilter(Q(request.Filter.substr(0, bar)));
  return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
             ? dialog.selectedFiles().front().toStdString()
             : std::string();
}

std::string TDestinationMenu::RunPickFolder(const std::string& title, const std::string& start) {
  if (PickFolder) return PickFolder(title, start);
  std::string folder = start;
  // The start folder is handed in through the same variable that brings the choice back, so it
  // counts as an answer only when the call returns true.
  return BrowseForFolder(&fMain.Window(), Q(title), folder) ? folder : std::string();
}

// The current action decides the dialog: ZIP, PDF and collage each write one file and ask for its
// name, the others ask for a folder. Cancelling either dialog leaves the field and the action
// untouched.
void TDestinationMenu::btBrowseClick() {
  const std::string destination = edDestination->text().toStdString();
  std::error_code ec;
  const foundation::E_Action action = CurrentAction();
  if (action == foundation::AC_Zip || action == foundation::AC_Pdf || action == foundation::AC_Collage) {
    TSaveDialogRequest request;
    // For "/out/trip.zip" the text itself is no folder, so "/out" is tried. If that fails too, the
    // start folder stays empty and RunSaveDialog falls back to the user's. The error_code
    // overloads answer false where the others would throw.
    if (fs::is_directory(destination, ec))
      request.StartFolder = destination;
    else if (const std::string folder = fs::path(destination).parent_path().string();
             !folder.empty() && fs::is_directory(folder, ec))
      request.StartFolder = folder;
    // Keeps the current file name only if it fits the action: "/out/trip.zip" proposes "trip.zip"
    // for a ZIP, but the fallback name for a PDF.
    const auto propose = [&](std::string_view ending, const std::string& fallback) {
      return EndsWithText(destination, ending) ? FileNameOf(destination) : fallback;
    };
    if (action == foundation::AC_Zip) {
      request.ProposedName = propose(".zip", TranslateText("Resized Images.zip"));
      request.Filter = TranslateText("ZIP Archive") + " (*.zip)|*.zip";
    } else if (action == foundation::AC_Pdf) {
      request.ProposedName = propose(".pdf", TranslateText("Output.pdf"));
      request.Filter = TranslateText("PDF Document") + " (*.pdf)|*.pdf";
    } else {
      request.ProposedName = propose(".jpg", DefaultOutputFileName());
      request.Filter = "JPEG (*.jpg)|*.jpg";
    }
    std::string chosen;
    // An exception from the dialog is shown as a message, and the field keeps its text.
    try {
      chosen = RunSaveDialog(request);
    } catch (const std::exception& error) {
      foundation::ActiveMonitorMessageBox(Q(error.what()), QApplication::applicationName(), foundation::MB_ICONERROR);
      return;
    }
    if (chosen.empty()) return;
    edDestination->setText(Q(chosen));
  } else {
    // Text that is no existing folder, such as "<Desktop>" or a file name, gives an empty start.
    const std::string start = fs::is_directory(destination, ec) ? destination : std::string();
    const std::string folder = RunPickFolder(TranslateText("Please select the destination folder:"), start);
    if (folder.empty()) return;
    edDestination->setText(Q(foundation::AddTrailingBackslash(folder)));
  }
  // setText does not raise textEdited, so the change is reported by hand. CheckDestinationMenu
  // comes second because the first call resets the tag, which a matching entry then sets again.
  edDestinationChange();
  CheckDestinationMenu();
}

// Rebuilds everything about digital frames from scratch: drops their profiles and entries, scans
// the media, adds them anew and, where one qualifies, selects a frame. It does nothing before the
// main window is initialized or while the search is switched off.
void TDestinationMenu::FillDestinationDrives(const std::string& target) {
  if (!fMain.Initialized() || !fMain.Settings().SearchDigitalFrames) return;
  foundation::TVorpexProfileList& profiles = fMain.Profiles();
  // Counting down keeps the remaining indexes right while profiles are taken out of the list.
  for (int i = profiles.Count() - 1; i >= 0; --i) {
    foundation::TVorpexProfile* profile = profiles.Item(i);
    if (!profile->DigitalFrame) continue;
    // The main window lets go of the profile before it leaves the list, so it does not go on
    // editing one that is no longer there.
    fMain.ForgetEditedProfile(profile);
    profiles.Extract(*profile);
  }
  std::string wanted;
  for (QAction* item : FrameItems()) {
    // The selected frame is remembered by mount point before its entry is deleted. The field is
    // emptied because the frame may be gone; if it is found again, the click at the end fills the
    // field once more.
    if (item->isChecked()) {
      wanted = item->property(kMountPointProperty).toString().toStdString();
      edDestination->clear();
      fMain.SetDestinationTag(0);
    }
    delete item;
  }
  // A target given by the caller outranks the frame that was selected before.
  if (!target.empty()) wanted = target;

  const std::vector<TDigitalFrame> frames = DiscoverDigitalFrames(*fMedia);
  QAction* toClick = nullptr;
  int tag = kFirstFrameTag;
  profiles.BeginUpdate();
  for (const TDigitalFrame& frame : frames) {
    QAction* item = AddItem(Q(DigitalFrameCaption(frame)), tag, fSeparator3);
    item->setProperty(kMountPointProperty, Q(frame.MountPoint));
    item->setIcon(edDestination->style()->standardIcon(QStyle::SP_DriveFDIcon));
    // A profile already in the list under this name is kept rather than added twice; the entry
    // itself is still made.
    if (!profiles.GetProfileByName(DigitalFrameProfileName(frame.DisplayName))) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      // FDigitalFrameData is shared and overwritten by each frame loaded here, which is why
      // DigitalFrameOutput reads the file again before using it.
      FDigitalFrameData.LoadFromFile(frame.SettingsFile());
      MakeDigitalFrameProfile(profiles.Add(false), FDigitalFrameData, frame.DisplayName, tag);
      QApplication::restoreOverrideCursor();
    }
    const bool named = !wanted.empty() && TargetNamesFrame(wanted, frame);
    // With frames A and B: nothing wanted selects A, the first; wanting B selects B; wanting a
    // frame that is not there selects none, and the field stays as it is.
    if (named || (wanted.empty() && !toClick)) toClick = item;
    ++tag;
  }
  profiles.EndUpdate();
  // Clicked only after the update has ended, as the click selects the frame's profile by name and
  // needs the list complete.
  if (toClick) DestinationItemClick(toClick);
}

// Finds the selected frame's mount point, reads its settings file anew and answers the output
// folder. On failure it shows the options page and a message, points focus at the destination
// field and returns false, leaving outputFolder untouched.
bool TDestinationMenu::DigitalFrameOutput(std::string& outputFolder, TProcessField& focus) {
  std::string mountPoint;
  for (QAction* item : FrameItems())
    if (item->data().toInt() == fMain.DestinationTag())
      mountPoint = item->property(kMountPointProperty).toString().toStdString();
  // With no entry carrying the current tag, for instance when the name was typed and the tag is 0,
  // the mount point is looked up from the field's text.
  if (mountPoint.empty()) mountPoint = MountPointOfDisplayName(edDestination->text().toStdString());
  const std::string file = mountPoint + "/" + kDigitalFrameFile;
  std::error_code ec;
  // The empty mount point is tested first: the path would otherwise point into the root folder.
  // LoadFromFile runs last, only on a regular file.
  if (mountPoint.empty() || !fs::is_regular_file(file, ec) || !FDigitalFrameData.LoadFromFile(file)) {
    fMain.ShowPage(pgOptions);
    foundation::ActiveMonitorMessageBox(
        Q(foundation::SafeFormat(TranslateText("Unable to load config file \"%s\"."), {file})),
        foundation::kProductName, foundation::MB_ICONWARNING);
    focus = TProcessField::pfDestination;
    return false;
  }
  outputFolder = FDigitalFrameData.GetOutputPath();
  foundation::AddLog(foundation::LK_INFO, "Digital frame mode");
  const std::string fileSystem = QStorageInfo(Q(mountPoint)).fileSystemType().toStdString();
  // A FAT file system only raises the log level to a warning; the run goes on.
  foundation::AddLog(IsFatFileSystem(fileSystem) ? foundation::LK_WARNING : foundation::LK_INFO,
                     foundation::SafeFormat("File system on destination: %s", {fileSystem}));
  return true;
}

}  // namespace app
