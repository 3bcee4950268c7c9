// The main window's help panel and support shortcuts: context help by F1, help icons, focus
// and links; the crash reporter's data kept current; Ctrl+Alt+D, L and F12; old crash logs.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/mainwindow/ControlHelp.h"
#include "app/shell/CrashReport.h"

class QKeyEvent;
class QToolButton;
class QWidget;

namespace dialogs {
class TfrmHelp;
}

namespace app {

class IMainFormLink;

// What the options page and the tests plug in; each has a default until it is set.
struct TMainFormHelpHooks {
  // Puts the tag at the end of the mask field and focuses it (the mask topic's links).
  std::function<void(const std::string& tag)> InsertMaskTag;
  // The main window's control of that name (any case); unset: its descendant of that name.
  std::function<QWidget*(const std::string& name)> FindComponent;
  // Starts the program detached in the folder; unset: QProcess::startDetached.
  std::function<bool(const QString& program, const QString& folder)> StartDetached;
};
void SetMainFormHelpHooks(TMainFormHelpHooks hooks);
const TMainFormHelpHooks& MainFormHelpHooks();

// A small flat help icon named iconName ("imHelpMode"): clicking it shows the help of the
// control it stands for. It takes no focus.
QToolButton* NewHelpIcon(QWidget* parent, const char* iconName);

class TMainFormHelp : public QObject {
 public:
  // Attaches itself to the main window (and is freed with it).
  explicit TMainFormHelp(IMainFormLink& main);
  ~TMainFormHelp() override;

  // Composes and shows the control's help; asking again for the control shown hides it.
  void ShowControlHelp(QWidget* control, bool automatic);
  // F1: the control under the mouse pointer, else the focused one.
  void HelpForPointerOrFocus();
  // A link of a help page: a mask tag is inserted; a control's name shows its help.
  void HelpLinkClick(const std::string& target);
  dialogs::TfrmHelp* Panel() const { return fPanel; }
  QWidget* HelpControl() const { return FHelpControl; }

  // The key-release shortcuts; true when the key was one of them.
  bool FormKeyUp(const QKeyEvent& event);
  // Installs the crash reporter and keeps its data current from now on (until freed).
  void StartCrashReports();
  // The reporter's data from the window's state now.
  void RefreshCrashData();
  // The reporter's words in the current language (a change of language); nothing before
  // StartCrashReports.
  void RetranslateCrashReports();
  // The panel's own texts in the language now chosen, and the help it shows composed again.
  void RetranslatePanel();
  // The Ctrl+Alt+F12 report: the debug trace and the main log written, then the report.
  void ManualException();
  // Ctrl+Alt+D.
  void ToggleDebugMode();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool IsOwnWidget(const QObject* object) const;
  THelpSubject SubjectOf(const QWidget* control) const;
  QWidget* FindComponent(const std::string& name) const;
  void FocusChanged(QWidget* old, QWidget* now);
  bool EnsurePanel(bool automatic);

  IMainFormLink& fMain;
  dialogs::TfrmHelp* fPanel = nullptr;  // a child of the main window, made on first use
  QPointer<QWidget> FHelpControl;
  QTimer fCrashDataTimer;
  std::optional<uint32_t> fChecksum;
  std::string fCrashData;
  std::string fCrashLog;
  bool fCrashReports = false;  // StartCrashReports ran
  TCrashWords fCrashWords;
};

}  // namespace app
