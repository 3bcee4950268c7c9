// The main window's file list: what may enter it and by which road (dialogs, drops, the
// command line, the hand-over, list files), its order, its menus and its editing.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>
#include <filesystem>
#include <unordered_set>

#include "app/files/FileAdding.h"
#include "app/files/LogicalSort.h"
#include "app/mainwindow/MainForm.h"
#include "app/options/OptionsPage.h"
#include "app/files/ZefExplorerListview.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductModule.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "imageio/system/PxCameraRaw.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using foundation::DebugTrace;
using foundation::TranslateText;

using foundation::kProductName;
// FillExtensionFilter() appends this name to GetExeFolder() as plain text, adding no separator of
// its own.
constexpr const char* kCameraRawLibrary = "rawlib.so";
// The id of the "Include subfolders" button. DoAgainWithSubfolders() compares the answer with it,
// so it must differ from kPromptCancel.
constexpr int kIncludeSubfolders = 100;
constexpr int kPropertiesTimeoutMs = 3000;
// The row in AdvPolyMenu1 that FileListUpdated() enables and disables. It is a position, not a
// name, so it has to move when rows are put in before it.
constexpr int kMenuPreviewRow = 2;
constexpr int kFileDialogWidth = 860, kFileDialogHeight = 500;
// SortChanged() indexes this with SortIndex(), so the order here must match the order of the sort
// actions. Index 0 has to stay stCustom, which SortChanged() handles apart; index 2, for example,
// sorts by type.
constexpr TMySortType kSortTypes[] = {stCustom, stName, stType, stSize, stDate};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Reduces a 64-bit difference to -1, 0 or 1 for the int result of the comparer. Plain narrowing
// could turn the order round: a size difference of 3,000,000,000 does not fit a 32-bit int and
// would come out negative.
int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Gives the text after the last dot of the file name, without the dot and in its own case.
// "a.tar.gz" gives "gz" and "photo." gives nothing. ".png" gives "png", where std::filesystem's
// extension() would give nothing. Only the last path component is searched, so a dot in a folder
// name does not count.
std::string Extension(const std::string& fileName) {
  const std::string name = fs::path(fileName).filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The paths already listed while an add runs, so that no file comes twice; outside an add
// the list itself is asked.
struct TListed {
  // The number of TAddScope objects alive. Above zero, Paths stands in for the list in the
  // duplicate test.
  int Depth = 0;
  // Holds normalised paths. An entry in another form would not be recognised as a duplicate,
  // because the OnEnumFolder handler looks up the result of Normalised().
  std::unordered_set<std::string> Paths;
};
// One instance serves both TAddScope, which fills and empties it, and the OnEnumFolder handler,
// which has no scope object at hand to ask.
TListed& Listed() {
  static TListed listed;
  return listed;
}

// The hourglass, the list's update count and the listed paths for the length of an add;
// all come back also when the add raises.
class TAddScope {
 public:
  explicit TAddScope(TZefExplorerListview& list) : fList(list) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    fList.BeginUpdate();
    // Only the outermost scope copies the list's names. A nested scope that cleared the set would
    // forget the files accepted since the outer add began.
    if (Listed().Depth++ == 0) {
      Listed().Paths.clear();
      for (const std::string& path : fList.FileNames()) Listed().Paths.insert(path);
    }
  }
  ~TAddScope() {
    // The set is emptied and the cursor restored before EndUpdate(), the one call here that is
    // expected to raise, so that its error leaves neither of them behind.
    if (--Listed().Depth == 0) Listed().Paths.clear();
    QApplication::restoreOverrideCursor();
    try {
      fList.EndUpdate();
    } catch (...) {  // a handler's error must not end the program while another unwinds
    }
  }
  // A copy would run the destructor a second time and so lower Depth, the cursor stack and the
  // update count once too often.
  TAddScope(const TAddScope&) = delete;
  TAddScope& operator=(const TAddScope&) = delete;

 private:
  TZefExplorerListview& fList;
};

// Makes one spelling of a path for comparing: "/p/./x/../a/" becomes "/p/a". It works on the text
// after making the path absolute and does not resolve symbolic links, so a link and its target
// stay two different files. If the absolute path cannot be found the result is empty.
std::string Normalised(const std::string& path) {
  std::error_code ec;
  std::string normal = fs::absolute(path, ec).lexically_normal().string();
  // The length test keeps the root "/" whole and also guards back() against an empty string.
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// A file dialog through the prompter: without a person it is not shown (cancel).
bool ExecFileDialog(QFileDialog& dialog, const QString& title) {
  foundation::TPrompt describe;
  describe.Kind = foundation::TPrompt::TKind::Dialog;
  describe.Caption = kProductName;
  describe.Instruction = title;
  // True means accepted with at least one file, so callers may read selectedFiles() without
  // testing it again.
  return foundation::TPrompter::Instance().ExecDialogAccepted(dialog, describe) && !dialog.selectedFiles().isEmpty();
}

// The widget file dialog (where the platform offers none of its own) opens at a size that
// shows names, sizes, types and dates, and fits its columns to each folder it loads.
void FitFileDialogColumns(QFileDialog& dialog) {
  // expandedTo() takes the larger value of each dimension. At a scale of 1, a size hint of 700 x
  // 600 opens at 860 x 600.
  dialog.resize(dialog.sizeHint().expandedTo(QSize(foundation::ScaleForDpi(kFileDialogWidth),
                                                   foundation::ScaleForDpi(kFileDialogHeight))));
  auto* details = dialog.findChild<QTreeView*>("treeView");
  auto* model = dialog.findChild<QFileSystemModel*>();
  // Both are children of Qt's own widget dialog. With a platform dialog they may not exist, and
  // then the columns are left alone.
  if (!details || !model) return;
  // Naming the view as the context ends the connection with it, so the captured pointer is not
  // used after the dialog is gone.
  QObject::connect(model, &QFileSystemModel::directoryLoaded, details, [details] {
    QHeaderView* header = details->header();
    int others = 0;
    for (int column = 1; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      details->resizeColumnToContents(column);
      others += header->sectionSize(column);
    }
    // The cast is needed to compile: sizeHintForColumn() is public in QAbstractItemView but
    // protected in QTreeView. The override still runs, as the call is virtual.
    const int names = static_cast<QAbstractItemView*>(details)->sizeHintForColumn(0);
    // The name column takes the room the others leave, but not less than its contents need. With a
    // viewport of 800 and 300 for the others, names needing 420 get 500; names needing 620 get 620
    // and the view scrolls.
    header->resizeSection(0, std::max(names, details->viewport()->width() - others));
  });
}

}  // namespace

// ---- the extension test ------------------------------------------------------------------------

void TfrmMain::FillExtensionFilter() {
  if (!fSettings) return;
  // Raw files are read by the program's own decoder when it was built in, else only through
  // the camera-raw plug-in beside the program.
  fDcrawPresent = imageio::CameraRawAvailable() || fs::exists(foundation::GetExeFolder() + kCameraRawLibrary);
  // The extension test, the drop description and the dialog filters all read FExtFilter, so this
  // has to run before files are added or a dialog is opened.
  RegisterProgramExtensions(FExtFilter, {.AllFilesCaption = TranslateText("All supported image files"),
                                         .CameraRawCaption = TranslateText("Camera raw image files"),
                                         .CameraRawPresent = fDcrawPresent,
                                         .SystemDecoderExtensions = foundation::WicDecoderExtensions});
  // Built after the registration above, since it is made from the registered extensions.
  fOpenDialogFilter = FExtFilter.BuildExtFilter({}, fstBoth, kOpenDialogOptions);
}

// Judges by the name alone; the file is not opened. It also has a side effect: the lower-case
// extension of a supported file is noted once in fFileExts, so "A.JPG" and "b.jpg" leave a single
// "jpg".
bool TfrmMain::isSupportedFile(const std::string& fileName) {
  std::string extension = Extension(fileName);
  // The cast matters for bytes above 127: std::tolower() is undefined for negative values other
  // than EOF, and char may be signed.
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension.empty() || !FExtFilter.FindExtensionEntry(extension)) return false;
  if (std::find(fFileExts.begin(), fFileExts.end(), extension) == fFileExts.end()) fFileExts.push_back(extension);
  return true;
}

// Callers ask again for each add instead of keeping the answer, because DoAgainWithSubfolders()
// can change the setting or the one-time flag between two attempts.
bool TfrmMain::IncludeSubfolders() const {
  return IncludeSubfoldersDecision(fSettings->IncludeSubfolders, fIncludeSubfoldersOnce,
                                   fCommandLine.Switch("subfolders"), fCommandLine.Bare("subfolders"));
}

// ---- adding ------------------------------------------------------------------------------------

void TfrmMain::AddPath(const std::string& path) {
  // A path that comes too early is dropped, not queued; the caller gets no sign of it.
  if (!FInitialized) {
    DebugTrace("not initialized yet");
    return;
  }
  // Nothing is tested here for support or duplicates. The OnEnumFolder handler set in
  // SetUpFileList() decides both.
  fFileList->AddCustomPIDL(path, IncludeSubfolders());
}

void TfrmMain::AddPathList(const std::vector<std::string>& paths) {
  {
    // The inner block ends the scope before UpdateFileCount(), so the count is taken after the
    // list's update has closed. Sorting once at the end, still inside the scope, spares a sort for
    // each path.
    TAddScope scope(*fFileList);
    for (const std::string& path : paths) AddPath(path);
    SortIfChosen();
  }
  UpdateFileCount();
}

void TfrmMain::AddFolderFiles(const std::string& path, bool recursive) {
  {
    TAddScope scope(*fFileList);
    // The app:: is needed: inside this class the plain name finds the member function, not the
    // free one that walks the folder.
    app::AddFolderFiles(path, recursive, fFileList->Items().ShowHidden, [this](const std::string& file) { AddPath(file); });
    SortIfChosen();
  }
  UpdateFileCount();
}

void TfrmMain::AddPaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::error_code ec;
  {
    TAddScope scope(*fFileList);
    for (const std::string& path : paths) {
      // What exists is taken as it stands, even with a '*' in its name. Only otherwise is a '*'
      // read as a pattern and expanded. A path that is neither, such as a deleted file, is passed
      // over without a message.
      if (fs::is_regular_file(path, ec) || fs::is_directory(path, ec))
        AddPath(path);
      else if (path.find('*') != std::string::npos)
        app::AddFolderFiles(path, IncludeSubfolders(), fFileList->Items().ShowHidden,
                            [this](const std::string& file) { AddPath(file); });
    }
    SortIfChosen();
  }
  UpdateFileCount();
}

void TfrmMain::LoadFileListFile(const std::string& path) {
  // Kept for later: FinishActivation() hands FShellExt to LaunchType().
  FShellExt = IsShellExtListFile(path);
  const std::vector<std::string> lines = ReadFileListFile(path);
  // An empty list file skips only the add; the follow-up below still runs.
  if (!lines.empty()) AddPathList(lines);
  // The shell's follow-up: a quick profile waiting in the registry is chosen (and may start).
  FilesLoaded();
}

// metBefore is fSupportedFilesMet as read before the first attempt. True means only that the user
// now wants subfolders; the caller must repeat the add itself. If the counter went from 12 to 13
// because of a picture already listed, nothing is asked, although the list did not grow.
bool TfrmMain::DoAgainWithSubfolders(int64_t metBefore) {
  // Asking makes no sense when the add met pictures (new or listed already) or when
  // subfolders were already part of it.
  if (fSupportedFilesMet != metBefore || IncludeSubfolders()) return false;
  foundation::TPrompt prompt;
  prompt.Kind = foundation::TPrompt::TKind::TaskDialog;
  prompt.Caption = kProductName;
  prompt.Flags = foundation::MB_ICONQUESTION;
  prompt.Instruction = Q(TranslateText("No supported files found in selected folder"));
  prompt.Content = Q(TranslateText("Subfolders are ignored at the moment. Do you want to include them?"));
  prompt.Buttons = {{Q(TranslateText("Include subfolders")), {}, kIncludeSubfolders},
                    {Q(TranslateText("Cancel")), {}, foundation::kPromptCancel}};
  prompt.Verification = Q(TranslateText("Do not ask again"));
  const foundation::TPromptAnswer answer = foundation::TPrompter::Instance().TaskDialog(prompt);
  if (answer.Id != kIncludeSubfolders) return false;
  // Ticked, the choice becomes the saved setting. Unticked, it lasts for the add in progress:
  // AddFolder() and DropPaths() both clear the one-time flag when they finish.
  if (answer.Verified) {
    fSettings->IncludeSubfolders = true;
    fSettings->Save();
  } else {
    fIncludeSubfoldersOnce = true;
  }
  return true;
}

void TfrmMain::ShowStartHints(QWidget* control) {
  if (fOptionsPage) fOptionsPage->ShowStartHints(control);
}

QString TfrmMain::AddFilesStartFolder() const {
  // The first folder that still exists wins, so a remembered folder that was deleted or unmounted
  // falls through to the pictures folder, then to the documents.
  for (const QString& folder : {Q(fSettings->LastPath), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)})
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  return foundation::UserStartFolder();
}

QStringList TfrmMain::OpenDialogNameFilters() const {
  std::vector<TFileTypeItem> items;
  FExtFilter.BuildExtFilterforVistaDlg({}, fstBoth, foIncludeAll | foCompactByGroup, nullptr, items);
  QStringList filters;
  for (const TFileTypeItem& item : items) filters << Q(QtNameFilter(item));
  return filters;
}

bool TfrmMain::AddFilesDialog() {
  std::vector<std::string> files;
  const QString folder = AddFilesStartFolder();
  // When PickFiles is set it replaces the dialog; everything after this branch is the same for
  // both.
  if (PickFiles) {
    files = PickFiles(folder);
  } else {
    const QString title = Q(TranslateText("Select images..."));
    QFileDialog dialog(this, title, folder);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    FitFileDialogColumns(dialog);
    dialog.setNameFilters(OpenDialogNameFilters());
    if (ExecFileDialog(dialog, title))
      for (const QString& file : dialog.selectedFiles()) files.push_back(file.toStdString());
  }
  // A cancelled choice ends here, before LastPath is touched, so the next dialog starts where this
  // one did.
  if (files.empty()) return false;
  fSettings->LastPath = fs::path(files.front()).parent_path().string();
  AddPathList(files);
  // Asks the list and not the chosen files, since all of them may have been refused as
  // unsupported.
  if (fFileList->Items().Count() > 0) ShowStartHints(btPageNext);
  return true;
}

void TfrmMain::AddFolderDialog() {
  std::string folder;
  if (PickFolder) {
    folder = PickFolder();
  } else {
    // A cancel clears the name, so nothing the dialog may have left in it is taken for a choice.
    if (!BrowseForFolder(this, Q(TranslateText("Please select a folder with images to add:")), folder)) folder.clear();
  }
  if (folder.empty()) return;
  AddFolder(folder);
  if (fFileList->Items().Count() > 0) ShowStartHints(btPageNext);
}

void TfrmMain::AddFolder(const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  {
    TAddScope scope(*fFileList);
    // Clears the one-time flag however the block is left, also by an exception, so that a "yes"
    // for this folder does not reach the next add.
    struct TOnce {
      bool& Flag;
      ~TOnce() { Flag = false; }
    } once{fIncludeSubfoldersOnce};
    // The folder is normalised first, so "/pics" and "/pics/" lead to the same root.
    FOriginalRoot = OriginalRootAfterFolderAdd(FOriginalRoot, Normalised(folder));
    // Must be read before the first attempt, as DoAgainWithSubfolders() looks for a change since
    // then.
    const int64_t met = fSupportedFilesMet;
    fFileList->AddCustomPIDL(folder, IncludeSubfolders());
    // IncludeSubfolders() is asked afresh here and now takes the user's answer into account.
    if (DoAgainWithSubfolders(met)) fFileList->AddCustomPIDL(folder, IncludeSubfolders());
    SortIfChosen();
  }
  UpdateFileCount();
}

// ---- drops ---------------------------------------------------------------------------------------

QString TfrmMain::DropDescription(const std::vector<std::string>& paths) {
  // Counts what could be added. A folder counts as one without a look inside, so a folder dragged
  // together with an unsupported file reads "Add file". The filter is asked directly and not
  // through isSupportedFile(), so merely dragging over the list notes nothing in fFileExts.
  int count = 0;
  std::error_code ec;
  for (const std::string& path : paths) {
    std::string extension = Extension(path);
    if (fs::is_directory(path, ec) || (!extension.empty() && FExtFilter.FindExtensionEntry(extension))) ++count;
  }
  if (count == 0) return {};
  return Q(TranslateText(count == 1 ? foundation::TT("Add file") : foundation::TT("Add files")));
}

void TfrmMain::DropPaths(const std::vector<std::string>& paths) {
  DebugTrace("TfrmMain.lvFilesOLEDragDrop Begin");
  // Next stays off while the drop is worked on, because the subfolder question can be open in the
  // middle of it.
  btPageNext->setEnabled(false);
  try {
    const int count = int(fFileList->Items().Count());
    const int64_t met = fSupportedFilesMet;
    {
      TAddScope scope(*fFileList);
      DebugTrace("AddCustomShellIDList()");
      fFileList->AddCustomShellIDList(paths, IncludeSubfolders());
      DebugTrace("DoAgainWithSubfolders()");
      if (DoAgainWithSubfolders(met)) fFileList->AddCustomShellIDList(paths, IncludeSubfolders());
      SortIfChosen();
    }
    DebugTrace("UpdateFileCount()");
    UpdateFileCount();
    // The root follows only a drop that changed the list. Dropping files that are all listed
    // already leaves it as it was.
    if (int(fFileList->Items().Count()) != count) FOriginalRoot = OriginalRootAfterDrop(FOriginalRoot, paths);
  } catch (const std::exception& e) {
    foundation::ActiveMonitorMessageBox(Q(TranslateText("Drag & drop operation failed:  ") + e.what()), kProductName,
                                        foundation::MB_ICONERROR);
    DebugTrace("lvFilesOLEDragDrop failed");
  }
  // Stands after the handler, so a drop that failed with a caught error also gives up the one-time
  // answer and gets Next back.
  fIncludeSubfoldersOnce = false;
  btPageNext->setEnabled(true);
  DebugTrace("TfrmMain.lvFilesOLEDragDrop End");
}

// ---- editing -------------------------------------------------------------------------------------

void TfrmMain::RemoveSelectedFiles() {
  fFileList->RemoveSelectedItems();
  UpdateFileCount();
}

void TfrmMain::ClearFiles() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  fFileList->Clear();
  // isSupportedFile() collects these anew as files are added again.
  fFileExts.clear();
  // An empty list has no added folder: the next one added is the root's again.
  FOriginalRoot.clear();
  QApplication::restoreOverrideCursor();
  UpdateFileCount();
}

void TfrmMain::ShowFileProperties() {
  std::vector<TItemPtr> selected;
  for (int row : fFileList->SelectedRows()) selected.push_back(fFileList->Items()[size_t(row)]);
  if (selected.empty()) return;
  QStringList uris;
  for (const TItemPtr& item : selected) uris << QUrl::fromLocalFile(Q(item->Path)).toString();
  // The file manager's own properties window, where one answers on the session bus.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItemProperties");
    call << uris << QString();
    // Waits at most three seconds. Anything but a proper reply, such as an error or a timeout,
    // falls through to the program's own message box below.
    if (bus.call(call, QDBus::Block, kPropertiesTimeoutMs).type() == QDBusMessage::ReplyMessage) return;
  }
  QString text;
  for (const TItemPtr& item : selected) {
    if (!text.isEmpty()) text += "\n\n";
    text += Q(TranslateText("Name:")) + " " + Q(item->Name) + "\n" + Q(TranslateText("Type:")) + " " +
            Q(fFileList->Items().TypeNameOf(*item)) + "\n" + Q(TranslateText("Size:")) + " " +
            QLocale().formattedDataSize(item->Size) + "\n" + Q(TranslateText("Date:")) + " " +
            QLocale().toString(QDateTime::fromSecsSinceEpoch(item->Modified), QLocale::ShortFormat);
  }
  foundation::ActiveMonitorMessageBox(text, Q(TranslateText("Properties")), foundation::MB_ICONINFORMATION);
}

// ---- order, menus and updates ----------------------------------------------------------------

void TfrmMain::SetUpFileList() {
  // The gate for files entering the list: it refuses unsupported names first, then those already
  // listed.
  fFileList->Items().OnEnumFolder = [this](const std::string& path, bool& allow) {
    if (!isSupportedFile(path)) {
      allow = false;
      return;
    }
    // Counted before the duplicate test, so DoAgainWithSubfolders() can tell a folder without
    // pictures from one whose pictures are all listed.
    ++fSupportedFilesMet;
    const std::string normal = Normalised(path);
    // insert() tests and records in one step: its second value is false for a path already in the
    // set. Within one add, "/p/a.jpg" is let in and "/p/./a.jpg" after it is refused.
    allow = Listed().Depth > 0 ? Listed().Paths.insert(normal).second : !fFileList->Contains(normal);
  };
  fFileList->Items().OnItemCompare = [this](const TMyExplorerItem& a, const TMyExplorerItem& b, bool& doDefault,
                                            int& result) {
    const TMySortManager& sort = fFileList->Sort();
    switch (sort.SortType) {
      case stName: result = LogicalCompare(a.Name, b.Name); break;
      case stType: result = LogicalCompare(a.TypeName, b.TypeName); break;
      case stSize: result = Sign(a.Size - b.Size); break;
      case stDate: result = Sign(a.Modified - b.Modified); break;
      default: return;  // no sort: the list's own order
    }
    // Turning the sign round leaves 0 as it is, so equal items stay equal in both directions.
    if (sort.SortDirection == esdDescending) result = -result;
    doDefault = false;
  };
  fFileList->OnEndUpdate = [this] { FileListUpdated(); };
  // Thumbnails come from the decoders a run would use.
  fFileList->SystemDecodersAllowed = [this] { return fSettings->UseWIC; };
  fFileList->OnDragDescription = [this](const std::vector<std::string>& paths) { return DropDescription(paths); };
  fFileList->OnDropPaths = [this](const std::vector<std::string>& paths) { DropPaths(paths); };
  fFileList->OnDeleteKey = [this] { RemoveSelectedFiles(); };
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(fFileList->CellView()),
                                  static_cast<QAbstractItemView*>(fFileList->DetailsView())}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling view Qt gives the position in viewport coordinates, so the viewport has to
    // map it; the view itself would be off by its frame and header.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { ShowFileListMenu(view->viewport()->mapToGlobal(at)); });
    connect(view, &QAbstractItemView::doubleClicked, this, [this] {
      if (CurrentOptions().Action == foundation::AC_Collage) return;
      PreviewTimer.stop();
      ShowPreview(false);
    });
  }
  // Keeps a right click on the header from being passed up to the view, which would open the file
  // menu there.
  fFileList->DetailsView()->header()->setContextMenuPolicy(Qt::PreventContextMenu);
  connect(fFileList->SelectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const std::vector<int> rows = fFileList->SelectedRows();
    actRemove->setEnabled(!rows.empty());
    FLastSelection = rows.empty() ? -1 : rows.front();
  });
  // SortChanged() must be able to uncheck both directions, which a strictly exclusive group would
  // not allow. The price is that a click on the checked direction unchecks it; the handler below
  // checks it again.
  fSortDirGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  connect(fSortGroup, &QActionGroup::triggered, this, [this] { SortChanged(); });
  connect(fSortDirGroup, &QActionGroup::triggered, this, [this](QAction* action) {
    // setChecked() emits toggled() but not triggered(), so this does not call the handler again.
    if (!action->isChecked()) action->setChecked(true);  // one direction stays chosen
    fFileList->Sort().SortDirection = SortDirIndex() == 1 ? esdDescending : esdAscending;
    SortIfChosen();
  });
  FileListUpdated();
}

void TfrmMain::SortChanged() {
  const int index = SortIndex();
  // A direction means nothing in the list's own order, so its actions are disabled at index 0.
  for (QAction* action : fSortDirGroup->actions()) action->setEnabled(index != 0);
  if (index == 0) {
    for (QAction* action : fSortDirGroup->actions()) action->setChecked(false);
    fFileList->Sort().SortType = stCustom;  // the items stay where they are
    return;
  }
  // Coming from the custom order no direction is checked, so the first one is chosen;
  // SortDirIndex() below then has something to report.
  if (!fSortDirGroup->checkedAction()) fSortDirGroup->actions().front()->setChecked(true);
  fFileList->Sort().SortType = kSortTypes[index];
  // Type and direction are both set before sorting, because the comparer reads them from Sort() at
  // each comparison.
  fFileList->Sort().SortDirection = SortDirIndex() == 1 ? esdDescending : esdAscending;
  SortIfChosen();
}

void TfrmMain::SortIfChosen() {
  const TMySortType type = fFileList->Sort().SortType;
  // In the custom order nothing is moved, so the adding methods can call this without a test of
  // their own.
  if (type == stCustom) return;
  // The result is dropped on purpose: the call is made so that each item has its TypeName, which
  // the comparer reads directly, before sorting starts.
  if (type == stType)
    for (const TItemPtr& item : fFileList->Items().Items()) fFileList->Items().TypeNameOf(*item);
  fFileList->SetSortType(type);
}

void TfrmMain::FileListUpdated() {
  const bool any = fFileList->Items().Count() > 0;
  // An emptied list drops its selection without a word: Remove follows the list itself.
  if (actRemove) actRemove->setEnabled(any && !fFileList->SelectedRows().empty());
  // Only the enabled bit changes; the row's other flags are kept.
  if (QListWidgetItem* preview = AdvPolyMenu1->item(kMenuPreviewRow))
    preview->setFlags(any ? preview->flags() | Qt::ItemIsEnabled : preview->flags() & ~Qt::ItemIsEnabled);
  QFont font = fFileList->font();
  font.setPointSize(any ? 8 : 10);
  QPalette palette = fFileList->palette();
  // The colours come from the list's own palette and are set on its two views. The source is not
  // altered, so the normal colour is found again when files arrive. An empty list shows its text
  // larger and in the placeholder colour.
  palette.setColor(QPalette::Text, palette.color(any ? QPalette::WindowText : QPalette::PlaceholderText));
  for (QWidget* view : {static_cast<QWidget*>(fFileList->CellView()), static_cast<QWidget*>(fFileList->DetailsView())}) {
    view->setFont(font);
    view->setPalette(palette);
  }
}

void TfrmMain::ShowFileListMenu(const QPoint& globalPos) {
  const bool selected = !fFileList->SelectedRows().empty();
  // popup() returns at once, so the menu has to outlive this method; it deletes itself on closing.
  auto* menu = new QMenu(this);
  menu->setObjectName("puFiles");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (selected) {
    menu->addAction(Q(TranslateText("Preview")), this, [this] { ShowPreview(false); });
    menu->addAction(Q(TranslateText("Properties")), this, [this] { ShowFileProperties(); });
    // This action and those of the groups below belong to the window. QMenu does not take
    // ownership of an action added this way, so they survive the menu and show the same checked
    // and enabled state everywhere.
    menu->addAction(actRemove);
  }
  if (fFileList->Items().Count() > 0)
    menu->addAction(Q(TranslateText("Select All")), this, [this] { fFileList->CurrentView()->selectAll(); });
  menu->addSeparator();
  menu->addAction(Q(TranslateText("Add")), this, [this] { AddFilesDialog(); });
  QMenu* view = menu->addMenu(Q(TranslateText("View")));
  view->addActions(fViewGroup->actions());
  QMenu* sort = menu->addMenu(Q(TranslateText("Sort by")));
  sort->addActions(fSortGroup->actions());
  sort->addSeparator();
  sort->addActions(fSortDirGroup->actions());
  menu->popup(globalPos);
}

}  // namespace app
