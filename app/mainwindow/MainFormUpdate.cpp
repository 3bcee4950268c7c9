// The main window's side of the update check: the updater it owns, the three handlers,
// the About page's link and the update window.
#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <stdexcept>

#include "online/NetUpdater.h"
#include "online/OnlineAddresses.h"
#include "app/mainwindow/MainForm.h"
#include "app/shell/UpdateForm.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"

namespace app {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Kept in the updater's Tag to tell who asked for the check. The handlers decide by it whether to
// touch the cursor and report to the user, and set it back to automatic when a check from the link
// ends.
enum : int { kTagAutomatic = 0, kTagLink = 1 };

}  // namespace

void TfrmMain::CreateNetUpdater() {
  // Calls handed over by the updater are queued to this window's event loop, so they run in its
  // thread and not inside the updater's own call. Those still waiting when the window is destroyed
  // are dropped by Qt.
  NetUpdater1 = std::make_unique<common::TNetUpdater>(
      [this](std::function<void()> call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); });
  common::TNetUpdater& updater = *NetUpdater1;
  updater.DownloadPage = common::UpdateDownloadUrl();
  updater.WebBaseForUpdateFiles = common::UpdateBaseUrl();
  updater.ControlFile = "tarnowell5.htm";
  updater.DaysBetweenCheck = 1;
  updater.SaveKey = "\\" + std::string(foundation::kRegistrySettingsKey);
  updater.OnUpdateCheckRequest = [this](common::TNetUpdater&, bool& canUpdate) {
    NetUpdater1UpdateCheckRequest(canUpdate);
  };
  updater.OnUpdateCheckReport = [this](common::TNetUpdater&, bool updateAvail) {
    NetUpdater1UpdateCheckReport(updateAvail);
  };
  updater.OnUpdateCheckFailure = [this](common::TNetUpdater&, const std::string& reason, int code) {
    NetUpdater1UpdateCheckFailure(reason, code);
  };
  updater.AskYesNo = [](const std::string& text) {
    // Just an explicit Yes agrees; closing the box any other way counts as No.
    return foundation::TPrompter::Instance().MessageBox(
               Q(text), foundation::kProductName, foundation::MB_YESNO | foundation::MB_ICONQUESTION) ==
           foundation::IDYES;
  };
  updater.ShowMessage = [](const std::string& text) {
    foundation::TPrompter::Instance().MessageBox(Q(text), foundation::kProductName, foundation::MB_ICONINFORMATION);
  };
}

// Needs CreateNetUpdater to have run. The first start and a start with the run switch make no
// check; otherwise the request handler still decides by the user's setting.
void TfrmMain::StartAutomaticUpdateCheck() {
  if (fSettings->FirstRun || fCommandLine.Has("run")) return;
  NetUpdater1->CheckUpdate(false);
}

void TfrmMain::CheckUpdateLinkClick() {
  if (NetUpdater1->Checking()) return;
  // Set before CheckUpdate, because the request handler reads it to let the check through. The
  // busy cursor is taken off again by the report or failure handler, which recognises this check
  // by the same tag.
  NetUpdater1->Tag = kTagLink;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  NetUpdater1->CheckUpdate(true);
  if (!NetUpdater1->Checking()) {  // nothing started: nothing will restore the cursor
    NetUpdater1->Tag = kTagAutomatic;
    QApplication::restoreOverrideCursor();
  }
}

bool TfrmMain::WriteUpdateFile() { return NetUpdater1->WriteUpdateFile(); }

void TfrmMain::NetUpdater1UpdateCheckRequest(bool& canUpdate) {
  // A click on the link is permission enough, even when automatic checks are switched off.
  canUpdate = NetUpdater1->Tag == kTagLink || (fSettings && fSettings->CheckForUpdates);
}

void TfrmMain::NetUpdater1UpdateCheckFailure(const std::string& reason, int) {
  const std::string text = foundation::FormatTranslated("Update check failed: %s", reason);
  foundation::AddLog(foundation::LK_WARNING, text);
  // An automatic check fails quietly, with just the log entry. For the link, the tag and the
  // cursor are put back before the box opens, since it waits for the user and would otherwise
  // stand under a busy cursor.
  if (NetUpdater1->Tag != kTagLink) return;
  NetUpdater1->Tag = kTagAutomatic;
  QApplication::restoreOverrideCursor();
  foundation::TPrompter::Instance().MessageBox(Q(text), foundation::kProductName, foundation::MB_ICONWARNING);
}

void TfrmMain::NetUpdater1UpdateCheckReport(bool updateAvail) {
  if (NetUpdater1->Tag != kTagAutomatic) {
    NetUpdater1->Tag = kTagAutomatic;
    QApplication::restoreOverrideCursor();
    if (!updateAvail && lbCheckUpdate) {
      lbCheckUpdate->setText(Q(foundation::TranslateText("You have the latest version.")));
      // The link turns into plain text, so the answer stays readable and cannot start another
      // check.
      lbCheckUpdate->SetClickable(false);
    }
  }
  if (!updateAvail) return;
  const std::string news = common::UpdateNewsUrl();
  // Without a news address there is nothing for the update window to load, so a plain question
  // takes its place. The program window closes only if the user agrees and the download page could
  // be opened.
  if (news.empty()) {
    const int answer = foundation::TPrompter::Instance().MessageBox(
        Q(foundation::TranslateText("A new version is available. Would you like to download it?")),
        foundation::kProductName, foundation::MB_YESNO | foundation::MB_ICONQUESTION);
    if (answer == foundation::IDYES && NetUpdater1->JumpToUpdateSite()) close();
    return;
  }
  // Created at the first need and used again afterwards; as its parent, the main window deletes
  // it.
  if (!frmUpdate) frmUpdate = new TfrmUpdate(this);
  frmUpdate->Execute(news, NetUpdater1->DownloadPage);
}

}  // namespace app
