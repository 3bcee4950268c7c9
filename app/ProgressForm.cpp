// A status line over a read-only log view; the log's lines reach the view on the main thread.
#include "app/ProgressForm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "foundation/Localiser.h"
#include "foundation/ProductModule.h"
#include "foundation/log/ApplicationLog.h"
#include "foundation/qt/LogWindowLink.h"

namespace app {

namespace {
constexpr int kWidth = 560;
constexpr int kHeight = 380;
}  // namespace

// The log is configured first, then linked to the view, and only then told that it is loaded, so
// the link is already in place when Loaded runs. A folder problem found on the way is kept for
// LogFolderProblem and not shown here.
TfrmProgress::TfrmProgress() : fLog(std::make_unique<foundation::TCustomLog>()) {
  setObjectName("frmProgress");
  setWindowTitle(QString::fromStdString(foundation::TranslateText("Processing Images")));
  resize(kWidth, kHeight);
  fStatus = new QLabel(this);
  fStatus->setObjectName("lbStatus");
  // Profile names and summaries are shown literally; a "<" in them is not taken for markup.
  fStatus->setTextFormat(Qt::PlainText);
  fStatus->setWordWrap(true);
  fLogView = new QPlainTextEdit(this);
  fLogView->setObjectName("memLog");
  fLogView->setReadOnly(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fStatus);
  layout->addWidget(fLogView, 1);

  fLogFolderProblem = foundation::ConfigureApplicationLog(*fLog, foundation::LogPath);
  fLink = std::make_unique<foundation::TLogWindowLink>(
      *fLog, [this](foundation::TCustomLog&, const foundation::TLogRecord& record) {
        // A record without a translated text falls back to its unlocalised one, so no line appears
        // blank merely for lack of a translation.
        fLogView->appendPlainText(QString::fromStdString(record.localised.empty() ? record.Unlocalised : record.localised));
      });
  fLog->Loaded();
}

TfrmProgress::~TfrmProgress() {
  // The link refers to the log and its callback writes to the view, so it goes before the log is
  // stopped.
  fLink.reset();
  fLog->Stop();
}

void TfrmProgress::ShowRun(const QString& profileName) {
  fStatus->setText(profileName);
  show();
}

void TfrmProgress::ShowSummary(const QString& summary) {
  fStatus->setText(summary);
}

QString TfrmProgress::StatusText() const { return fStatus->text(); }

}  // namespace app
