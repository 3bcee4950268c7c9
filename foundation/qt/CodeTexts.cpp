// Texts given in code, kept in English on their controls and written again on a change of
// language.
#include "foundation/qt/CodeTexts.h"

#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include "foundation/localiser/Localiser.h"

namespace foundation {
namespace {

// An object's texts: property name -> {English, pattern, what was written last}.
constexpr const char* kTextsProperty = "twCodeTexts";
// Writes translated texts to controls and stores the English source with them, so
// RetranslateCodeTexts can produce them again in another language. The setters leave their records
// in a dynamic property, a combo item role or the tab data, and the walk over the object tree
// reads them back.
constexpr int kEnglishRole = Qt::UserRole + 40;

QString Translated(const QString& english) { return QString::fromStdString(TranslateText(english.toStdString())); }

// The text to write, or nothing when a text someone else wrote is to stay.
bool Retranslation(const QString& english, const QString& shown, const QString& last, QString& text) {
  text = Translated(english);
  // A text changed by other code stays only if the translation equals the English: with "Open" it
  // is kept, with "Ouvrir" it is overwritten.
  return shown == last || text != english;
}

void RetranslateProperties(QObject& object) {
  QVariantMap texts = object.property(kTextsProperty).toMap();
  if (texts.isEmpty()) return;
  for (auto it = texts.begin(); it != texts.end(); ++it) {
    QStringList entry = it.value().toStringList();  // English, pattern, last
    if (entry.size() != 3) continue;
    const QByteArray property = it.key().toUtf8();
    const QString shown = object.property(property.constData()).toString();
    QString text;
    if (!Retranslation(entry[0], shown, entry[2], text)) continue;
    // The pattern's %1 takes the text, so "%1:" and "Name" give "Name:".
    object.setProperty(property.constData(), entry[1].arg(text));
    // Read back from the control, which may alter what it is given; the next comparison needs the
    // text as shown.
    entry[2] = object.property(property.constData()).toString();
    it.value() = entry;
  }
  // The map is a copy, so the new entries must be stored again.
  object.setProperty(kTextsProperty, texts);
}

}  // namespace

void SetCodeText(QObject* object, const char* property, const char* english, const QString& pattern) {
  if (!object) return;
  object->setProperty(property, pattern.arg(Translated(QString::fromUtf8(english))));
  QVariantMap texts = object->property(kTextsProperty).toMap();
  // A second call for the same property replaces its record.
  texts.insert(QString::fromUtf8(property),
               QStringList{QString::fromUtf8(english), pattern, object->property(property).toString()});
  object->setProperty(kTextsProperty, texts);
}

void SetCodeItemText(QComboBox* box, int index, const char* english) {
  if (!box || index < 0 || index >= box->count()) return;
  // Combo box items have no mnemonics and would show the ampersand.
  box->setItemText(index, Translated(QString::fromUtf8(english)).remove('&'));
  box->setItemData(index, QString::fromUtf8(english), kEnglishRole);
}

void SetCodeTabText(QTabWidget* tabs, int index, const char* english) {
  if (!tabs || index < 0 || index >= tabs->count()) return;
  tabs->setTabText(index, Translated(QString::fromUtf8(english)));
  // Occupies the tab's data slot: any other data put there would later be taken as English text.
  tabs->tabBar()->setTabData(index, QString::fromUtf8(english));
}

void RetranslateCodeTexts(QWidget* root) {
  if (!root) return;
  // The root is added by hand because findChildren returns only its descendants.
  QList<QObject*> objects{root};
  for (QObject* child : root->findChildren<QObject*>()) objects.push_back(child);
  for (QObject* object : objects) {
    RetranslateProperties(*object);
    if (auto* box = qobject_cast<QComboBox*>(object)) {
      for (int i = 0; i < box->count(); ++i)
        if (const QVariant english = box->itemData(i, kEnglishRole); english.isValid())
          box->setItemText(i, Translated(english.toString()).remove('&'));
    } else if (auto* tabs = qobject_cast<QTabWidget*>(object)) {
      for (int i = 0; i < tabs->count(); ++i)
        if (const QVariant english = tabs->tabBar()->tabData(i); english.isValid())
          tabs->setTabText(i, Translated(english.toString()));
    }
  }
}

}  // namespace foundation
