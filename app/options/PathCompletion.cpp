// QCompleter over a QFileSystemModel per edit box; the suggestion lists are found among the
// application's top-level windows by their object name.
#include "app/options/PathCompletion.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QThread>

#include "engine/AutoComplete.h"

namespace app {

namespace {

int EnableCompletion(void* edit, unsigned flags) {
  auto* line = qobject_cast<QLineEdit*>(static_cast<QObject*>(edit));
  if (!line) return 0;
  auto* model = new QFileSystemModel(line);
  const bool foldersOnly = flags & engine::SHACF_FILESYS_DIRS;
  model->setFilter(foldersOnly ? QDir::Dirs | QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives
                               : QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Drives);
  model->setRootPath(QString());
  // The folder being typed in is read at once (in the background), so its names are offered
  // as soon as they are known.
  QObject::connect(line, &QLineEdit::textEdited, model, [model](const QString& text) {
    const qsizetype slash = text.lastIndexOf('/');
    if (slash < 0) return;
    const QModelIndex folder = model->index(text.left(slash + 1));
    if (folder.isValid() && model->canFetchMore(folder)) model->fetchMore(folder);
  });
  auto* completer = new QCompleter(model, line);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->popup()->setObjectName(kAutoSuggestDropdown);
  line->setCompleter(completer);
  return 0;
}

bool HideDropdown(bool hide) {
  if (!qApp || QThread::currentThread() != qApp->thread()) return false;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() != kAutoSuggestDropdown || !window->isVisible()) continue;
    if (hide) window->hide();
    return true;
  }
  return false;
}

}  // namespace

void InstallPathCompletion() { engine::BindAutoComplete({EnableCompletion, HideDropdown}); }

}  // namespace app
