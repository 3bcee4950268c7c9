// The main window's context help and support shortcuts, and the crash reporter's data.
#include "app/mainwindow/MainFormHelp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <ctime>

#include "app/shell/CrashReport.h"
#include "app/mainwindow/MainFormLink.h"
#include "app/run/ProgressForm.h"
#include "app/files/ZefExplorerListview.h"
#include "dialogs/Help.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/system/FileUtils.h"
#include "foundation/system/FolderPaths.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/system/OsVersion.h"
#include "foundation/product/ProductModule.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/system/SystemUtils.h"
#include "foundation/system/UnicodeUtils.h"
#include "foundation/profiles/VorpexProfile.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/qt/MessageBoxes.h"
#include "platform/CrashHandler.h"

namespace app {
namespace {

using foundation::kProductName;

// At each tick the data is composed again, but RefreshCrashData publishes a page only when the
// data or the log path has changed.
constexpr int kCrashDataRefreshMs = 1000;
constexpr const char* kAutoHelpControls[] = {"cbFilenameMask", "cbPolicy"};

// A function-local static is built on the first call, so hooks can be set or read before any main
// window exists.
TMainFormHelpHooks& Hooks() {
  static TMainFormHelpHooks hooks;
  return hooks;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(const char* text) { return Q(foundation::TranslateText(text)); }

// The box of the window that opens help by itself on entering, when the widget is in one.
QWidget* AutoHelpControl(QWidget* widget) {
  // Focus can land on an inner part of a box, such as the edit line of an editable combo box, so
  // the parents are tried as well. The climb stops before the window, whose own name is not
  // compared.
  for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
    for (const char* name : kAutoHelpControls)
      if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) return w;
  return nullptr;
}

// The folder of the crash logs (the application log's "Pemberlake" folder).
std::string CrashLogFolder() {
  return foundation::UnicodeExtractFilePath(foundation::ResolveSpecialPath(foundation::SP_APPDATA, "Pemberlake", "x"));
}

// The first file with the crash trigger wins. An empty result makes RefreshCrashData fall back to
// the default path.
std::string CrashLogOf(foundation::TCustomLog& log) {
  for (int i = 0; i < log.Files().Count(); ++i)
    if (log.Files()[i].trigger == foundation::LST_CRASH_LOG_FILE) return log.Files()[i].FqFileName();
  return {};
}

}  // namespace

// The whole set is replaced: to change one hook and keep the others, start from a copy of
// MainFormHelpHooks().
void SetMainFormHelpHooks(TMainFormHelpHooks hooks) { Hooks() = std::move(hooks); }

const TMainFormHelpHooks& MainFormHelpHooks() { return Hooks(); }

// No click handler is connected here. TMainFormHelp::eventFilter sees the mouse release and works
// out the target from the object name, so iconName must be one that HelpIconTarget knows.
QToolButton* NewHelpIcon(QWidget* parent, const char* iconName) {
  constexpr int kIconSize = 16;
  auto* icon = new QToolButton(parent);
  icon->setObjectName(iconName);
  icon->setIcon(icon->style()->standardIcon(QStyle::SP_MessageBoxQuestion));
  icon->setIconSize(QSize(kIconSize, kIconSize));
  icon->setAutoRaise(true);
  // If a click took the focus, FocusChanged would run and could end the automatic help of the box
  // being left.
  icon->setFocusPolicy(Qt::NoFocus);
  icon->setToolTip(T("Help"));
  return icon;
}

TMainFormHelp::TMainFormHelp(IMainFormLink& main) : QObject(&main.Window()), fMain(main) {
  // A filter on the application sees the events of every window, which is why the handlers ask
  // IsOwnWidget first.
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
  fCrashDataTimer.setInterval(kCrashDataRefreshMs);
  connect(&fCrashDataTimer, &QTimer::timeout, this, [this] { RefreshCrashData(); });
  // The hooks are copied, completed and put back whole. A DeleteOldCrashLogs that was set earlier
  // is kept.
  TMainFormHooks hooks = MainFormHooks();
  if (!hooks.DeleteOldCrashLogs) {
    hooks.DeleteOldCrashLogs = [](int days) { DeleteOldCrashLogs(CrashLogFolder(), days, std::time(nullptr)); };
    SetMainFormHooks(std::move(hooks));
  }
}

TMainFormHelp::~TMainFormHelp() {
  // Only StartCrashReports starts the timer, so a running timer means that the crash handler was
  // installed here.
  if (fCrashDataTimer.isActive()) platform::UninstallCrashHandler();
}

// ---- context help ---------------------------------------------------------------------------

bool TMainFormHelp::IsOwnWidget(const QObject* object) const {
  // A null object or one that is not a widget gives false. So does a widget in a separate
  // top-level window, even one parented to the main window.
  const auto* widget = qobject_cast<const QWidget*>(object);
  // The window is this object's parent: asked while the window is taken down, it still answers.
  return widget && widget->window() == parent();
}

// Describes a control for ComposeControlHelp. The lineage runs from the control outwards and
// leaves out the main window; a null control gives an empty subject, so a lookup of an unknown
// name needs no special case.
THelpSubject TMainFormHelp::SubjectOf(const QWidget* control) const {
  THelpSubject subject;
  if (!control) return subject;
  for (const QWidget* w = control; w && w != parent(); w = w->parentWidget())
    subject.Lineage.push_back(w->objectName().toStdString());
  subject.Hint = control->toolTip().toStdString();
  if (const auto* button = qobject_cast<const QAbstractButton*>(control))
    subject.Caption = button->text().remove('&').toStdString();
  else if (const auto* group = qobject_cast<const QGroupBox*>(control))
    subject.Caption = group->title().remove('&').toStdString();
  else if (const auto* label = qobject_cast<const QLabel*>(control))
    subject.Caption = label->text().remove('&').toStdString();
  // Tested apart from the chain above because a combo box has no caption: its entries are passed
  // on instead.
  if (const auto* box = qobject_cast<const QComboBox*>(control)) {
    subject.IsDropDown = true;
    for (int i = 0; i < box->count(); ++i) subject.Items.push_back(box->itemText(i).toStdString());
  }
  return subject;
}

QWidget* TMainFormHelp::FindComponent(const std::string& name) const {
  // Once set, the hook replaces the search entirely: when it returns null, the window's children
  // are not tried.
  if (Hooks().FindComponent) return Hooks().FindComponent(name);
  for (QWidget* widget : fMain.Window().findChildren<QWidget*>())
    if (widget->objectName().compare(Q(name), Qt::CaseInsensitive) == 0) return widget;
  return nullptr;
}

// Makes the panel on first use and returns whether there is one. After a failure fPanel stays
// null, so the next request tries again; only a request by the user reports the failure, since
// automatic help would bring the message up on mere focus changes.
bool TMainFormHelp::EnsurePanel(bool automatic) {
  if (fPanel) return true;
  try {
    fPanel = new dialogs::TfrmHelp(&fMain.Window());
  } catch (const std::exception&) {
    if (!automatic)
      foundation::ActiveMonitorMessageBox(T("Unable to display help."), kProductName, foundation::MB_ICONERROR);
    return false;
  }
  fPanel->BindAutoDisplaySetting(&fMain.Settings().AutoDisplayHelp);
  fPanel->OnLinkClick = [this](const std::string& target) { HelpLinkClick(target); };
  // The cast passes a null through, so without such a button the panel simply gets no picture.
  if (const auto* button = qobject_cast<const QAbstractButton*>(FindComponent("btAutoWidth")))
    fPanel->SetAutoWidthPicture(button->icon().pixmap(16, 16));
  fPanel->UpdatePosition();
  fPanel->InitText();
  return true;
}

void TMainFormHelp::ShowControlHelp(QWidget* control, bool automatic) {
  if (!EnsurePanel(automatic)) return;
  // A second request by the user for the same control closes the panel. Automatic requests skip
  // this, so entering a box again never hides its help.
  if (control == FHelpControl && fPanel->isVisible() && !automatic) {
    fPanel->hide();
    FHelpControl = nullptr;
    return;
  }
  FHelpControl = control;
  fPanel->HtClear();
  // Lets the composer describe other controls by name while it builds the page.
  const THelpLookup lookup = [this](std::string_view name) { return SubjectOf(FindComponent(std::string(name))); };
  const int files = fMain.FileList() ? int(fMain.FileList()->Items().Count()) : 0;
  const bool askAutoDisplay = ComposeControlHelp(SubjectOf(control), lookup, files, fPanel->Page());
  fPanel->HtDone(askAutoDisplay);
  fPanel->DisplayHelp(automatic);
}

void TMainFormHelp::HelpForPointerOrFocus() {
  QWidget* control = QApplication::widgetAt(QCursor::pos());
  // The pointer may be over another program, where widgetAt gives null, or over another window of
  // this one. In both cases the focused widget is tried, and if that is not in the main window
  // either, nothing happens.
  if (!IsOwnWidget(control)) control = QApplication::focusWidget();
  if (IsOwnWidget(control)) ShowControlHelp(control, false);
}

void TMainFormHelp::HelpLinkClick(const std::string& target) {
  // Mask tags are tested first, so a target that counts as a tag is never looked up as a control.
  // A name that matches no control is ignored.
  if (IsMaskTagLink(target)) {
    if (Hooks().InsertMaskTag)
      Hooks().InsertMaskTag(target);
    else
      fMain.InsertMaskTag(target);
    return;
  }
  if (QWidget* control = FindComponent(target)) ShowControlHelp(control, false);
}

void TMainFormHelp::FocusChanged(QWidget* old, QWidget* now) {
  if (!IsOwnWidget(now) && !IsOwnWidget(old)) return;
  QWidget* left = IsOwnWidget(old) ? AutoHelpControl(old) : nullptr;
  QWidget* entered = IsOwnWidget(now) ? AutoHelpControl(now) : nullptr;
  // Equal also when both are null. Moving between two ordinary controls, or between parts of one
  // box, therefore changes nothing.
  if (left == entered) return;
  // The box left is dealt with before the new one is shown: going from cbFilenameMask to cbPolicy
  // ends the first visit, then opens the second.
  if (left && fPanel) fPanel->AutoLeave();
  if (entered) ShowControlHelp(entered, true);
}

bool TMainFormHelp::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyRelease:
      // Returning true keeps a shortcut's key release from the widget. Mouse releases are passed
      // on, so buttons still get their clicks.
      if (IsOwnWidget(watched) && FormKeyUp(*static_cast<QKeyEvent*>(event))) return true;
      break;
    case QEvent::MouseButtonRelease:
      // The help icons beside the options.
      if (IsOwnWidget(watched)) {
        const std::string target = HelpIconTarget(watched->objectName().toStdString());
        if (!target.empty()) {
          QWidget* control = FindComponent(target);
          // When the target control is not found, the icon itself is the subject. The cast holds
          // because IsOwnWidget has shown that watched is a widget.
          ShowControlHelp(control ? control : static_cast<QWidget*>(watched), false);
        }
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void TMainFormHelp::RetranslatePanel() {
  if (!fPanel) return;
  fPanel->setWindowTitle(T("Help"));
  fPanel->InitText();
  if (fPanel->isVisible() && FHelpControl) {
    // The copy keeps the control across the reset below. FHelpControl is a QPointer and turns null
    // when its control is deleted, so the test above also rules out a vanished one.
    QWidget* control = FHelpControl;
    FHelpControl = nullptr;  // shown again, not toggled off
    ShowControlHelp(control, false);
  }
}

// ---- support shortcuts ----------------------------------------------------------------------

bool TMainFormHelp::FormKeyUp(const QKeyEvent& event) {
  // A held key can send repeated releases; only the final, real one counts.
  if (event.isAutoRepeat()) return false;
  if (event.key() == Qt::Key_F1) {
    HelpForPointerOrFocus();
    return true;
  }
  // Desktops take Ctrl+Alt+L for themselves: each shortcut also answers with Shift added.
  const Qt::KeyboardModifiers modifiers =
      event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
  // Shift is masked out before comparing: Ctrl+Alt+L and Ctrl+Alt+Shift+L both leave Ctrl+Alt and
  // pass, while Ctrl+Alt+Meta+L keeps Meta and is refused.
  if ((modifiers & ~Qt::ShiftModifier) != (Qt::ControlModifier | Qt::AltModifier)) return false;
  switch (event.key()) {
    case Qt::Key_D:
      ToggleDebugMode();
      return true;
    case Qt::Key_L:
      // The key counts as handled even when there is no progress window.
      if (TfrmProgress* progress = fMain.ProgressWindow()) progress->OpenLogFile(false);
      return true;
    case Qt::Key_F12:
      ManualException();
      return true;
    default:
      return false;
  }
}

void TMainFormHelp::ToggleDebugMode() {
  foundation::TVorpexSettings& settings = fMain.Settings();
  if (foundation::DebugInfo) {
    settings.DebugInfo = false;
    foundation::ActiveMonitorMessageBox(T("Debug mode disabled."), kProductName, foundation::MB_ICONINFORMATION);
    return;
  }
  settings.DebugInfo = true;
  // Saved before the window closes, so that the setting is stored by the time the new instance
  // starts.
  settings.Save();
  foundation::ActiveMonitorMessageBox(T("Debug mode enabled. Click OK to restart the application."), kProductName,
                                      foundation::MB_ICONINFORMATION);
  // The new instance starts only once this one really closes (closing may still be refused).
  fMain.Window().close();
  if (!fMain.Closed()) return;
  const QString program = Q(foundation::GetModuleFileNameLong());
  const QString folder = QFileInfo(program).absolutePath();
  if (Hooks().StartDetached)
    Hooks().StartDetached(program, folder);
  else
    QProcess::startDetached(program, {}, folder);
}

void TMainFormHelp::ManualException() {
  // The trace and the log are written and the page refreshed before the report is raised;
  // otherwise the data could be as old as the last timer tick.
  foundation::SaveDebugTrace();
  if (TfrmProgress* progress = fMain.ProgressWindow()) progress->Log().SaveFile(0);
  RefreshCrashData();
  platform::ReportException("Manual exception triggered");
}

// ---- crash reports --------------------------------------------------------------------------

void TMainFormHelp::StartCrashReports() {
  uint32_t checksum = 0;
  // Computed once, not at each tick. If the file can't be read, fChecksum stays unset and the
  // facts go without it.
  if (foundation::FileCRC32(foundation::GetModuleFileNameLong(), checksum)) fChecksum = checksum;
  platform::InstallCrashHandler();
  fCrashReports = true;
  fCrashData.clear();
  // Needed before the refresh below, which builds the page with these words.
  fCrashWords = CrashWords();
  RefreshCrashData();
  fCrashDataTimer.start();
}

void TMainFormHelp::RefreshCrashData() {
  TCrashFacts facts;
  facts.Checksum = fChecksum;
  facts.WinVer = foundation::OsDescription;
  facts.KernelVersion = foundation::KernelVersionText;
  facts.LaunchType = fMain.LaunchType();
  if (fMain.FileList()) facts.ImageCount = int(fMain.FileList()->Items().Count());
  facts.Extensions = fMain.FileExts();
  if (const foundation::TVorpexProfile* profile = fMain.EditedProfile()) {
    facts.ProfileName = profile->DisplayName();
    facts.Action = profile->Action;
  }
  facts.Settings = &fMain.Settings();
  std::string data = CrashCustomData(facts);
  TfrmProgress* progress = fMain.ProgressWindow();
  std::string crashLog = progress ? CrashLogOf(progress->Log()) : std::string();
  if (crashLog.empty()) crashLog = CrashLogFolder() + "/Tarnowell_crash.log";
  // The words are not part of this comparison, so RetranslateCrashReports has to clear fCrashData
  // to get past it.
  if (data == fCrashData && crashLog == fCrashLog) return;
  fCrashData = std::move(data);
  fCrashLog = std::move(crashLog);
  platform::SetCrashPage(CrashPageFor(fCrashLog, foundation::DebugTraceFileName(), fCrashData, fCrashWords));
}

void TMainFormHelp::RetranslateCrashReports() {
  if (!fCrashReports) return;
  TCrashWords words = CrashWords();
  // With the same words the published page still holds, so nothing is sent again.
  if (words == fCrashWords) return;
  fCrashWords = std::move(words);
  fCrashData.clear();  // publishes the page again
  RefreshCrashData();
}

}  // namespace app
