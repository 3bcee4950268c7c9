// The floating help panel: a tool window beside the main window showing one option's help
// page; its links act only through the owner (nothing is followed), except the one that
// switches automatic display.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/HelpPage.h"

class QLabel;
class QTextBrowser;

namespace dialogs {

class TfrmHelp : public QWidget {
 public:
  // mainWindow: the window the panel stands beside (and whose tool window it is).
  explicit TfrmHelp(QWidget* mainWindow);

  // ---- the page (see THelpHtml)
  void HtClear();
  void HtAdd(std::string_view text) { fHtml.HtAdd(text); }
  void HtAddLine(std::string_view line) { fHtml.HtAddLine(line); }
  void HtAddRow(const std::vector<std::string>& cells, std::string_view rowClass = {}) {
    fHtml.HtAddRow(cells, rowClass);
  }
  void HtOpenTable(std::string_view tableClass) { fHtml.HtOpenTable(tableClass); }
  void HtCloseTable() { fHtml.HtCloseTable(); }
  THelpHtml& Page() { return fHtml; }
  // Loads the page, with the automatic-display link when asked for.
  void HtDone(bool askAutoDisplay);

  // Loads the ready text and shows the panel as DisplayHelp(automatic) does.
  void DisplayHelp(const std::string& text, bool automatic);
  // Shows the panel without taking the focus; an automatic request does nothing while
  // automatic display is off. The panel counts as opened automatically only when the
  // request was automatic and it was not already visible.
  void DisplayHelp(bool automatic);
  // Hides the panel when it was opened automatically.
  void AutoLeave();
  // The status bar's text.
  void InitText();
  // Puts the panel on its side of the main window; it then follows the main window's moves
  // and sizes while it stays there.
  void UpdatePosition();
  // Snaps the panel moved near a side of the main window to that side (and it follows the
  // main window again); a panel moved elsewhere stands free, moved back onto the screen
  // where it sticks out.
  void SnapToMainWindow();
  bool Docked() const { return fDocked; }
  // Whether the window system lets the program place its windows (not under Wayland).
  static bool Snaps();

  E_HelpPosition DesiredPosition() const { return FDesiredPosition; }
  void SetDesiredPosition(E_HelpPosition position) { FDesiredPosition = position; }
  // Mirrored into the setting when one is bound (the main window's AutoDisplayHelp).
  bool AutoDisplay() const;
  void SetAutoDisplay(bool on);
  void BindAutoDisplaySetting(bool* setting);
  bool OpenedAutomatically() const { return FAuto; }

  // A link of the page other than the automatic-display link: its target as written.
  std::function<void(const std::string& target)> OnLinkClick;
  // The picture that "<img src=\"autowidth\">" shows.
  void SetAutoWidthPicture(const QPixmap& picture);

  QTextBrowser* Viewer() const { return HTMLViewer1; }
  // The status line under the page: its text wraps when the panel is narrow.
  QLabel* StatusBar() const { return StatusBar1; }
  // The link targets of the page shown, in their order (what a click would hand on).
  std::vector<std::string> LinkTargets() const;
  // Acts as a click on the link with that target.
  void ClickLink(const std::string& target);

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Load(const std::string& body);
  // Moves a free panel into the work area of its screen where it sticks out.
  void KeepOnScreen();

  QWidget* fMainWindow;
  QTextBrowser* HTMLViewer1 = nullptr;
  QLabel* StatusBar1 = nullptr;
  E_HelpPosition FDesiredPosition = HP_Right;
  THelpHtml fHtml;
  std::string fShownBody;  // the page without the automatic-display link
  bool fAskedAutoDisplay = false;
  bool FAuto = false;
  bool fShownOnce = false;
  bool FAutoDisplay = true;
  bool* fSetting = nullptr;
  bool fDocked = true;    // standing at its side of the main window
  bool fPlacing = false;  // the panel places itself
  int fWidth = 0;         // the width the user gave it
  QSize fPlacedSize;      // the size it gave itself when it took its place
  QTimer fSnapTimer;
};

}  // namespace dialogs
