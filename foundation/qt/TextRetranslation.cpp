// Giving the open windows' texts again in a new language: a text is recognised by what it
// read as before the change and replaced by the new translation of its English text.
#include "foundation/qt/TextRetranslation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QWidget>

#include "foundation/localiser/Localiser.h"

namespace foundation {
namespace {

// Each text replaced keeps its English text and what it was set to on its object, so the next
// change finds the English text without guessing, as long as nobody changed the text since.
class TRetranslator {
 public:
  explicit TRetranslator(const TShownTexts& before) : fBefore(before) {}

  void Walk(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) Widget(widget);
    if (auto* action = qobject_cast<QAction*>(object)) {
      Property(action, "text");
      Property(action, "toolTip");
    }
    for (QObject* child : object->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (!widget || !widget->isWindow()) Walk(child);  // windows are walked on their own
    }
  }
  int Replaced() const { return fReplaced; }

 private:
  // The text in the new language of one that shows a whole text of the program; empty when
  // it stays as it is. `slot` names the text on its object.
  QString Now(QObject* object, const QByteArray& slot, const QString& shown) {
    if (shown.isEmpty()) return {};
    const QByteArray memo = "tw_english_" + slot;
    const QStringList known = object->property(memo.constData()).toStringList();
    QString english;
    if (known.size() == 2 && known[1] == shown) {
      english = known[0];
    } else if (auto it = fBefore.constFind(shown); it != fBefore.constEnd()) {
      english = it.value();
    } else {
      return {};
    }
    const QString now = QString::fromStdString(TranslateText(english.toStdString()));
    object->setProperty(memo.constData(), QStringList{english, now});
    return now == shown ? QString() : now;
  }
  void Property(QObject* object, const char* name) {
    const QString now = Now(object, name, object->property(name).toString());
    if (now.isEmpty()) return;
    object->setProperty(name, now);
    ++fReplaced;
  }
  template <class TSet>
  void Item(QObject* object, const char* kind, int index, const QString& shown, TSet set) {
    const QString now = Now(object, QByteArray(kind) + QByteArray::number(index), shown);
    if (now.isEmpty()) return;
    set(now);
    ++fReplaced;
  }
  void Widget(QWidget* widget) {
    if (widget->isWindow()) Property(widget, "windowTitle");
    Property(widget, "toolTip");
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)) Property(widget, "text");
    if (qobject_cast<QGroupBox*>(widget) || qobject_cast<QMenu*>(widget)) Property(widget, "title");
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) Property(edit, "placeholderText");
    if (auto* tabs = qobject_cast<QTabWidget*>(widget))
      for (int i = 0; i < tabs->count(); ++i)
        Item(tabs, "tab", i, tabs->tabText(i), [&](const QString& now) { tabs->setTabText(i, now); });
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && !combo->isEditable())
      for (int i = 0; i < combo->count(); ++i)
        Item(combo, "item", i, combo->itemText(i), [&](const QString& now) { combo->setItemText(i, now); });
  }

  const TShownTexts& fBefore;
  int fReplaced = 0;
};

// What the retranslator reads back: the English text and the text it gave the slot.
QString Remember(QObject* object, const QByteArray& slot, std::string_view english) {
  const QString text = QString::fromUtf8(english.data(), qsizetype(english.size()));
  const QString now = QString::fromStdString(TranslateText(english));
  object->setProperty(("tw_english_" + slot).constData(), QStringList{text, now});
  return now;
}

}  // namespace

void SetTranslated(QObject* object, const char* property, std::string_view english) {
  object->setProperty(property, Remember(object, property, english));
}

void SetTranslatedTab(QTabWidget* tabs, int index, std::string_view english) {
  tabs->setTabText(index, Remember(tabs, "tab" + QByteArray::number(index), english));
}

void SetTranslatedItem(QComboBox* box, int index, std::string_view english) {
  box->setItemText(index, Remember(box, "item" + QByteArray::number(index), english));
}

TShownTexts CaptureShownTexts() {
  TShownTexts shown;
  auto add = [&shown](std::string_view english) {
    const QString text = QString::fromUtf8(english.data(), qsizetype(english.size()));
    const QString now = QString::fromStdString(TranslateText(english));
    // Where two texts read alike, the one whose English it is keeps it.
    if (now == text || !shown.contains(now)) shown.insert(now, text);
  };
  // The current localiser's in-code table; the program's texts without one.
  if (const TLocaliser* localiser = TLocaliser::Current()) {
    for (int i = 0; i < localiser->in_code.Count(); ++i) add(localiser->in_code.Item(i).original());
  } else {
    for (std::string_view english : StoredEnglishTexts()) add(english);
  }
  return shown;
}

int RetranslateShownTexts(const TShownTexts& before) {
  TRetranslator retranslator(before);
  for (QWidget* window : QApplication::topLevelWidgets()) retranslator.Walk(window);
  return retranslator.Replaced();
}

}  // namespace foundation
