// The update window: the news of a new version in an HTML view that loads nothing beyond
// the page itself, "Download" and "Close". Links of the page open in the browser.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTextBrowser>
#include <functional>
#include <string>

class QPushButton;

namespace app {

// An HTML view that never fetches a resource (images, style sheets) of its own.
class TNewsBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  QVariant loadResource(int type, const QUrl& name) override;
};

// A plain-text label that acts as a link (underlined, hand cursor) while clickable.
class TLinkLabel : public QLabel {
 public:
  TLinkLabel(const QString& text, QWidget* parent);
  // Clickable: underlined, hand cursor, OnClick on a click; else plain grey text.
  void SetClickable(bool clickable);
  bool Clickable() const { return fClickable; }
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool fClickable = false;
};

class TfrmUpdate : public QDialog {
 public:
  explicit TfrmUpdate(QWidget* parent = nullptr);

  // Fetches the news page (on a helper thread while this one keeps serving events) and,
  // when it is not empty, shows it modally. A failed fetch raises std::runtime_error.
  void Execute(const std::string& newsUrl, const std::string& downloadUrl);
  // The news page's text; raises std::runtime_error when it cannot be had.
  static std::string FetchPage(const std::string& url);
  // Puts a page into the view (Execute does this before showing).
  void SetPage(const std::string& html, const std::string& downloadUrl);

  const std::string& DownloadUrl() const { return FDownloadUrl; }
  QTextBrowser* HtmlView() const { return HTMLViewer1; }
  QPushButton* DownloadButton() const { return btDownload; }
  QPushButton* CloseButton() const { return btClose; }
  // How URLs are opened (the browser by default; tests record them).
  std::function<void(const QString& url)> OpenUrl;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string FDownloadUrl;
  QLabel* lbTitle = nullptr;
  TNewsBrowser* HTMLViewer1 = nullptr;
  QPushButton* btDownload = nullptr;
  QPushButton* btClose = nullptr;
};

}  // namespace app
