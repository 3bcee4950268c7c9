// The page is fetched with the common HTTP client; the window only shows it.
#include "app/shell/UpdateForm.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <future>
#include <stdexcept>
#include <thread>

#include "online/HttpClient.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/qt/Prompter.h"
#include "platform/CrashHandler.h"

namespace app {
namespace {

// Shows the news page of a new version and passes every address the user picks to one replaceable
// function. Execute fetches the page, puts it into the view and runs the dialog through the
// prompter, but an empty page ends it before anything is shown. The fetch runs on a helper thread
// while a local event loop keeps the windows painted. The download address is kept in the form and
// read only when the button is clicked.
QString TT(const char* text) { return QString::fromStdString(foundation::TranslateText(text)); }

}  // namespace

// The empty answer holds for every resource type, so a page has to come in as text through
// setHtml; setSource also loads through this method and would get nothing.
QVariant TNewsBrowser::loadResource(int, const QUrl&) { return {}; }

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  SetClickable(true);
}

void TLinkLabel::SetClickable(bool clickable) {
  fClickable = clickable;
  QFont f = font();
  f.setUnderline(clickable);
  setFont(f);
  setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QPalette colours = palette();
  // Only the WindowText role is replaced, so the palette's Link colour survives and the label can
  // be switched back and forth.
  colours.setColor(QPalette::WindowText, clickable ? palette().color(QPalette::Link) : QColor(Qt::gray));
  setPalette(colours);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Pressing on the label and releasing outside it cancels the click. OnClick is tested as well
  // because calling an empty std::function throws.
  if (fClickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
    OnClick();
}

TfrmUpdate::TfrmUpdate(QWidget* parent) : QDialog(parent) {
  setObjectName("frmUpdate");
  setWindowTitle(TT("Update"));
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  lbTitle = new QLabel(TT("An updated version is available:"), this);
  lbTitle->setObjectName("lbTitle");
  HTMLViewer1 = new TNewsBrowser(this);
  HTMLViewer1->setObjectName("HTMLViewer1");
  // Otherwise the view would navigate to a clicked link itself and replace the news; anchorClicked
  // is still emitted.
  HTMLViewer1->setOpenLinks(false);
  connect(HTMLViewer1, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { OpenUrl(url.toString()); });
  btDownload = new QPushButton(TT("Download"), this);
  btDownload->setObjectName("btDownload");
  btDownload->setDefault(true);
  connect(btDownload, &QPushButton::clicked, this, [this] { OpenUrl(QString::fromStdString(FDownloadUrl)); });
  btClose = new QPushButton(TT("Close"), this);
  btClose->setObjectName("btClose");
  connect(btClose, &QPushButton::clicked, this, &QDialog::close);
  // Setting this after the connections is fine, since both handlers look the member up at click
  // time; a later replacement therefore takes effect too.
  OpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btDownload);
  buttons->addWidget(btClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbTitle);
  layout->addWidget(HTMLViewer1, 1);
  layout->addLayout(buttons);
  resize(560, 420);
}

std::string TfrmUpdate::FetchPage(const std::string& url) {
  common::THttpRequest request;
  request.Url = url;
  request.Cookies = true;
  request.ConnectTimeoutMs = 10000;
  request.TransferTimeoutMs = request.TotalTimeoutMs = 30000;
  request.Headers = {"Accept: text/html, */*", "User-Agent: Mozilla/3.0 (compatible; Indy Library)"};
  // The GUI keeps serving events while a helper thread waits for the server.
  std::packaged_task<common::THttpResponse()> task([request] {
    platform::KeepThreadCrashStack();
    return common::HttpGet(request);
  });
  // The future has to be taken before the task is moved into the thread.
  std::future<common::THttpResponse> result = task.get_future();
  // The task owns a copy of the request, so the detached thread uses nothing of this stack frame.
  std::thread(std::move(task)).detach();
  QEventLoop loop;
  // Each round waits up to 20 ms and then serves pending events; user input stays queued, so no
  // click is handled in the middle of the fetch.
  while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    loop.processEvents(QEventLoop::ExcludeUserInputEvents);
  // An exception thrown inside the task is rethrown here, on the calling thread.
  const common::THttpResponse response = result.get();
  if (!response.Completed) throw std::runtime_error(response.Error);
  if (response.Status != 200) throw std::runtime_error(response.StatusLine);
  return response.Body;
}

void TfrmUpdate::SetPage(const std::string& html, const std::string& downloadUrl) {
  FDownloadUrl = downloadUrl;
  HTMLViewer1->setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
}

void TfrmUpdate::Execute(const std::string& newsUrl, const std::string& downloadUrl) {
  // Stored before the fetch, so DownloadUrl gives the new address even when the fetch throws or
  // the page is empty.
  FDownloadUrl = downloadUrl;
  const std::string page = FetchPage(newsUrl);
  if (page.empty()) return;
  SetPage(page, downloadUrl);
  foundation::TPrompt describe;
  describe.Kind = foundation::TPrompt::TKind::Dialog;
  describe.Caption = windowTitle();
  describe.Instruction = lbTitle->text();
  describe.Buttons = {{btDownload->text(), {}, 100}, {btClose->text(), {}, 101}};
  // The buttons act on their own (download, close); the answer itself says nothing more.
  foundation::TPrompter::Instance().ExecDialogAnswer(*this, describe);
}

void TfrmUpdate::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  HTMLViewer1->setFocus();
}

}  // namespace app
