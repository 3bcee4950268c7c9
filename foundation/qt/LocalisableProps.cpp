// Window texts through Qt's property system: which property a rule name stands for,
// reading it as text, writing a translation as plain text, and linking the entries.
#include "foundation/qt/LocalisableProps.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <utility>
#include <memory>

#include "foundation/localiser/PublishedProps.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/TextRetranslation.h"

namespace foundation {
namespace {

// Connects the localiser's entries with the texts of live Qt objects. A walk over the object tree
// reads the values that the accepted rules name, finds or creates an entry under a key made of
// window, object, property and perhaps index, and attaches a link to the object; a translation
// comes back through that link to ApplyText. Reading and writing both go through Bind, so a
// property name means the same in both directions. Objects held by properties and the columns of
// views are reached through the published property adapters. InstallLocaliserWindows has to run
// before InitialiseLocaliserWindows has anything to start.
constexpr int kKeptObsoleteMark = 11;  // a list line whose data is 11 keeps an obsolete entry
constexpr int kMaxSectionWidth = 10000;  // column widths come from language files: bounded

// The kind chooses the reader in OriginalValue and the writer in ApplyText, so a new kind needs a
// case in both, and in KindAccepts to be taken by a rule at all.
enum class TBindKind { None, Text, Items, Lines, Font, Columns, Generic };

// Property holds the Qt name for Text, Font and Generic. It stays empty for Items, Lines and
// Columns, which are reached through the widget's class instead of one property.
struct TBinding {
  TBindKind Kind = TBindKind::None;
  QByteArray Property;
};

// A popup is a window to Qt but counts here as part of the window that owns it: the walk goes down
// into it, and the paths of its children start with the owner's name.
bool IsFormWindow(const QObject* object) {
  auto* widget = qobject_cast<const QWidget*>(object);
  return widget && widget->isWindow() && widget->windowType() != Qt::Popup;
}

QMetaProperty FindProperty(const QObject* object, const char* name) {
  const QMetaObject* meta = object->metaObject();
  const int index = meta->indexOfProperty(name);
  return index >= 0 ? meta->property(index) : QMetaProperty();
}

bool HasTextProperty(const QObject* object, const char* name) {
  const QMetaProperty property = FindProperty(object, name);
  return property.isValid() && property.isWritable() && property.metaType().id() == QMetaType::QString;
}

// The order decides: a window gives its window title even when it has a title property of its own,
// and a title goes before a text. The text property counts only for labels, buttons and actions,
// because in an input field it is what the user typed and not a caption.
TBinding BindCaption(const QObject* object) {
  if (IsFormWindow(object)) return {TBindKind::Text, "windowTitle"};
  if (HasTextProperty(object, "title")) return {TBindKind::Text, "title"};
  const bool captioned = qobject_cast<const QLabel*>(object) || qobject_cast<const QAbstractButton*>(object) ||
                         qobject_cast<const QAction*>(object);
  if (captioned && HasTextProperty(object, "text")) return {TBindKind::Text, "text"};
  return {};
}

// The header whose sections are the columns of a tree or table view.
QHeaderView* ColumnHeader(const QObject* object) {
  if (auto* tree = qobject_cast<const QTreeView*>(object)) return tree->header();
  if (auto* table = qobject_cast<const QTableView*>(object)) return table->horizontalHeader();
  return nullptr;
}

// The Qt property a property name of the program stands for on this object.
TBinding Bind(const QObject* object, std::string_view name) {
  if (name == "Caption") return BindCaption(object);
  if (name == "Text") return qobject_cast<const QLineEdit*>(object) ? TBinding{TBindKind::Text, "text"} : TBinding{};
  if (name == "EmptyText")
    return HasTextProperty(object, "placeholderText") ? TBinding{TBindKind::Text, "placeholderText"} : TBinding{};
  if (name == "Hint") return HasTextProperty(object, "toolTip") ? TBinding{TBindKind::Text, "toolTip"} : TBinding{};
  if (name == "Items")
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QListWidget*>(object)
               ? TBinding{TBindKind::Items, {}}
               : TBinding{};
  if (name == "Lines")
    return qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QTextEdit*>(object)
               ? TBinding{TBindKind::Lines, {}}
               : TBinding{};
  if (name == "Font") return qobject_cast<const QWidget*>(object) ? TBinding{TBindKind::Font, "font"} : TBinding{};
  if (name == "Columns") return ColumnHeader(object) ? TBinding{TBindKind::Columns, {}} : TBinding{};
  // A name that is none of the above is taken as the Qt property's own name. The copy is needed
  // because a string view need not end in a zero, which the lookup by C string relies on.
  const QByteArray property(name.data(), qsizetype(name.size()));
  return FindProperty(object, property.constData()).isValid() ? TBinding{TBindKind::Generic, property} : TBinding{};
}

// Flag types come out true here as well, since Qt reports them as enum types too. KindAccepts
// takes them out again for PROP_ORDINAL, while PassesCheck compares them by their number.
bool IsOrdinal(const QMetaProperty& property) {
  switch (property.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Bool: case QMetaType::Char: case QMetaType::QChar:
      return true;
    default:
      return property.isEnumType();
  }
}

bool IsObjectProperty(const QMetaProperty& property) {
  return property.isValid() && (property.metaType().flags() & QMetaType::PointerToQObject);
}

QString GenericText(const QObject* object, const QMetaProperty& property);
bool SetGeneric(QObject* object, const QMetaProperty& property, const QString& text);

// One section of a header (a column of a view) with the published properties Caption (its
// header text) and Width (its size in pixels).
class THeaderSection : public TPublishedObject {
 public:
  THeaderSection(QHeaderView* header, int section) : fHeader(header), fSection(section) {}

  int PropertyCount() const override { return int(kProps.size()); }
  std::string PropertyName(int index) const override { return InRange(index) ? kProps[size_t(index)].Name : ""; }
  TTypeKind PropertyKind(int index) const override {
    return InRange(index) ? kProps[size_t(index)].Kind : tkUString;
  }
  std::string GetPropText(int index) const override {
    if (!Live() || !InRange(index)) return {};
    if (index == kWidth) return std::to_string(fHeader->sectionSize(fSection));
    const QAbstractItemModel* model = fHeader->model();
    return model ? model->headerData(fSection, fHeader->orientation()).toString().toStdString() : std::string();
  }
  bool SetPropText(int index, std::string_view text) override {
    if (!Live() || !InRange(index)) return false;
    if (index == kWidth) {
      int width = -1;
      // The whole text has to be a number: "120" sets the width, while "120px", an empty text,
      // "-5" and "10001" are refused and leave the section as it was.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), width);
      if (error != std::errc() || end != text.data() + text.size() || width < 0 || width > kMaxSectionWidth)
        return false;
      fHeader->resizeSection(fSection, width);
      return true;
    }
    QAbstractItemModel* model = fHeader->model();
    return model && model->setHeaderData(fSection, fHeader->orientation(),
                                         QString::fromUtf8(text.data(), qsizetype(text.size())));
  }

 private:
  struct TProp {
    const char* Name;
    TTypeKind Kind;
  };
  static constexpr std::array<TProp, 2> kProps{{{"Caption", tkUString}, {"Width", tkInteger}}};
  static constexpr int kWidth = 1;

  static bool InRange(int index) { return index >= 0 && index < int(kProps.size()); }
  // The header may be destroyed or lose columns while this object is still held, so the section is
  // checked again at each read or write of a text.
  bool Live() const { return fHeader && fSection < fHeader->count(); }

  QPointer<QHeaderView> fHeader;
  int fSection;
};

// A QObject's Qt properties as published properties, in declaration order; a property
// holding a QObject pointer holds an object. A header view is also the collection of its
// sections.
class TQtPublishedObject : public TPublishedObject {
 public:
  explicit TQtPublishedObject(QObject* object) : fObject(object) {}

  int PropertyCount() const override { return fObject ? fObject->metaObject()->propertyCount() : 0; }
  std::string PropertyName(int index) const override { return Property(index).name(); }
  TTypeKind PropertyKind(int index) const override {
    const QMetaProperty property = Property(index);
    if (IsObjectProperty(property)) return tkClass;
    // Asked before the enum test, which is true for flag types as well and would report a set as a
    // plain enumeration.
    if (property.isFlagType()) return tkSet;
    if (property.isEnumType()) return tkEnumeration;
    switch (property.metaType().id()) {
      case QMetaType::Int: case QMetaType::UInt: return tkInteger;
      case QMetaType::LongLong: case QMetaType::ULongLong: return tkInt64;
      case QMetaType::Bool: return tkEnumeration;
      case QMetaType::Double: case QMetaType::Float: return tkFloat;
      case QMetaType::QChar: return tkWChar;
      case QMetaType::QString: return tkUString;
      default: return tkVariant;
    }
  }
  std::string GetPropText(int index) const override {
    const QMetaProperty property = Property(index);
    return IsObjectProperty(property) ? std::string() : GenericText(fObject, property).toStdString();
  }
  bool SetPropText(int index, std::string_view text) override {
    const QMetaProperty property = Property(index);
    return fObject && !IsObjectProperty(property) &&
           SetGeneric(fObject, property, QString::fromUtf8(text.data(), qsizetype(text.size())));
  }
  TPublishedObject* PropObject(int index) const override {
    const QMetaProperty property = Property(index);
    QObject* held = IsObjectProperty(property) ? property.read(fObject).value<QObject*>() : nullptr;
    if (!held) return nullptr;
    // The adapter is made anew at each call and stored in fHeld, so the caller gets a plain
    // pointer that it must not delete.
    fHeld.push_back(std::make_unique<TQtPublishedObject>(held));
    return fHeld.back().get();
  }

  bool IsCollection() const override { return Header() != nullptr; }
  int ItemCount() const override { return Header() ? Header()->count() : 0; }
  TPublishedObject* CollectionItem(int index) const override {
    QHeaderView* header = Header();
    if (!header || index < 0 || index >= header->count()) return nullptr;
    fHeld.push_back(std::make_unique<THeaderSection>(header, index));
    return fHeld.back().get();
  }

 private:
  QHeaderView* Header() const { return qobject_cast<QHeaderView*>(fObject.data()); }
  QMetaProperty Property(int index) const {
    return fObject && index >= 0 && index < PropertyCount() ? fObject->metaObject()->property(index)
                                                            : QMetaProperty();
  }
  QPointer<QObject> fObject;
  // Owns what PropObject and CollectionItem return; those pointers are valid as long as this
  // object lives. The list only grows, so an adapter is meant for one short pass and not for
  // keeping. It is mutable because both methods are const.
  mutable std::vector<std::unique_ptr<TPublishedObject>> fHeld;
};

// The object a Qt property of the component holds, as published properties.
std::unique_ptr<TQtPublishedObject> HeldObject(const QObject* component, const QByteArray& name) {
  // The result is null both when the property is not an object pointer and when it holds no object
  // at the moment; callers treat the two alike.
  const QMetaProperty property = FindProperty(component, name.constData());
  QObject* held = IsObjectProperty(property) ? property.read(component).value<QObject*>() : nullptr;
  return held ? std::make_unique<TQtPublishedObject>(held) : nullptr;
}

// The collection the property stands for: a view's columns, or a collection a Qt property holds.
std::unique_ptr<TQtPublishedObject> CollectionOf(const QObject* component, std::string_view propName) {
  const TBinding binding = Bind(component, propName);
  std::unique_ptr<TQtPublishedObject> collection;
  if (binding.Kind == TBindKind::Columns) collection = std::make_unique<TQtPublishedObject>(ColumnHeader(component));
  if (binding.Kind == TBindKind::Generic) collection = HeldObject(component, binding.Property);
  // Of the held objects only a header view counts as a collection, so a property that holds
  // another kind of object gives null here.
  return collection && collection->IsCollection() ? std::move(collection) : nullptr;
}

// Whether a property of the object's own type fits the rule's kind.
bool KindAccepts(const Tsaved_prop& rule, const TBinding& binding, const QObject* object) {
  const TPropKind kind = rule.kind;
  switch (binding.Kind) {
    case TBindKind::None: return false;
    case TBindKind::Text: return kind == PROP_TEXT;
    case TBindKind::Items:
    case TBindKind::Lines: return kind == PROP_STRINGS || kind == PROP_STRINGS_ASSTRING;
    case TBindKind::Font: return kind == PROP_FONT;
    case TBindKind::Columns: return kind == PROP_COLLECTION;
    case TBindKind::Generic: break;
  }
  const QMetaProperty property = FindProperty(object, binding.Property.constData());
  if (IsObjectProperty(property)) {
    // The object's type is judged by what the property holds now, not by its declared type, so the
    // same rule can be refused while the property is empty and fit once an object is there.
    const std::unique_ptr<TQtPublishedObject> held = HeldObject(object, binding.Property);
    return ObjectFitsRule(kind, rule.SubPropNames, held.get());
  }
  const int type = property.metaType().id();
  switch (kind) {
    case PROP_TEXT: return type == QMetaType::QString || type == QMetaType::QChar;
    case PROP_ORDINAL: return IsOrdinal(property) && !property.isFlagType();
    case PROP_FLOAT: return type == QMetaType::Double || type == QMetaType::Float;
    case PROP_SET: return property.isFlagType();
    case PROP_STRINGS:
    case PROP_STRINGS_ASSTRING: return type == QMetaType::QStringList;
    case PROP_FONT: return type == QMetaType::QFont;
    default: return false;  // objects and collections are held through QObject pointers
  }
}

// The condition property: "ParentFont" is whether the widget follows its parent's font.
bool PassesCheck(const Tsaved_prop& rule, const QObject* object) {
  if (rule.CheckName.empty()) return true;
  if (rule.CheckName == "ParentFont") {
    auto* widget = qobject_cast<const QWidget*>(object);
    // Qt sets WA_SetFont once a widget has a font of its own, so the attribute is the reverse of
    // "ParentFont": a widget with its own font counts as 0 and passes only a rule whose CheckValue
    // is 0. An object that is not a widget passes.
    return !widget || (widget->testAttribute(Qt::WA_SetFont) ? 0 : 1) == rule.CheckValue;
  }
  const QMetaProperty property = FindProperty(object, rule.CheckName.c_str());
  if (!property.isValid()) return true;  // a component without the property skips the test
  return IsOrdinal(property) && property.read(object).toInt() == rule.CheckValue;
}

// "a\r\nb" and "a\nb" both give two lines. Empty lines are kept, so that line numbers agree with
// the source: an empty text gives one empty line, and a final line break gives an empty last one.
QStringList SplitLines(const QString& text) {
  QString unified = text;
  unified.replace("\r\n", "\n");
  return unified.split('\n');
}

// A bold font of 9 points gives "Name=Sans|Size=9|Style=fsBold". Qt reports -1 as the point size
// of a font set in pixels; FontFromText passes over such a size, so the text can still be read
// back.
QString FontText(const QFont& font) {
  QStringList style;
  if (font.bold()) style << "fsBold";
  if (font.italic()) style << "fsItalic";
  if (font.underline()) style << "fsUnderline";
  if (font.strikeOut()) style << "fsStrikeOut";
  return QString("Name=%1|Size=%2|Style=%3").arg(font.family()).arg(font.pointSize()).arg(style.join(","));
}

// "path=value" pieces joined by "|"; pieces the font does not have are passed over.
QFont FontFromText(QFont font, const QString& text) {
  for (const QString& piece : text.split('|')) {
    const qsizetype eq = piece.indexOf('=');
    if (eq < 0) continue;
    const QString name = piece.left(eq).trimmed(), value = piece.mid(eq + 1);
    if (name.compare("Name", Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
      font.setFamily(value);
    } else if (name.compare("Size", Qt::CaseInsensitive) == 0) {
      bool ok = false;
      const int size = value.toInt(&ok);
      if (ok && size > 0 && size <= 1000) font.setPointSize(size);
    } else if (name.compare("Style", Qt::CaseInsensitive) == 0) {
      const QStringList styles = value.split(',', Qt::SkipEmptyParts);
      // A Style piece states the whole style: names it does not list are switched off, and
      // "Style=" alone clears all four. Without a Style piece the font keeps the style it had.
      font.setBold(styles.contains("fsBold"));
      font.setItalic(styles.contains("fsItalic"));
      font.setUnderline(styles.contains("fsUnderline"));
      font.setStrikeOut(styles.contains("fsStrikeOut"));
    }
  }
  return font;
}

QString GenericText(const QObject* object, const QMetaProperty& property) {
  const QVariant value = property.read(object);
  // Flags are written as their key names joined by "|", which SetGeneric reads back; the flag test
  // has to come before the enum test, as flag types answer to both.
  if (property.isFlagType()) return QString::fromLatin1(property.enumerator().valueToKeys(value.toInt()));
  if (property.isEnumType()) return QString::fromLatin1(property.enumerator().valueToKey(value.toInt()));
  if (value.metaType().id() == QMetaType::QStringList) return value.toStringList().join('\n');
  return value.toString();
}

bool SetGeneric(QObject* object, const QMetaProperty& property, const QString& text) {
  if (property.isFlagType()) {
    bool ok = false;
    // A key the enumeration does not know makes ok false, and the property is then left as it was;
    // the same holds for the single key of an enum below.
    const int value = property.enumerator().keysToValue(text.toLatin1().constData(), &ok);
    return ok && property.write(object, value);
  }
  if (property.isEnumType()) {
    bool ok = false;
    const int value = property.enumerator().keyToValue(text.toLatin1().constData(), &ok);
    return ok && property.write(object, value);
  }
  if (property.metaType().id() == QMetaType::QStringList) return property.write(object, SplitLines(text));
  QVariant value(text);
  // The text is converted to the property's type before writing, so "12" reaches an int property
  // as 12, while a text that does not convert returns false with nothing written.
  return value.convert(property.metaType()) && property.write(object, value);
}

// Tooltips and labels would render a text that looks like HTML: keep it literal.
QString PlainForProperty(QObject* object, const QByteArray& property, const QString& text) {
  // Done before the caller writes the text, so that the text is never rendered as markup in
  // between.
  if (FindProperty(object, "textFormat").isValid()) object->setProperty("textFormat", int(Qt::PlainText));
  // A tooltip has no format to switch, so a text that Qt would take for markup is escaped into
  // rich text that shows it literally. Other texts pass unchanged.
  if (property == "toolTip" && Qt::mightBeRichText(text)) return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
  return text;
}

bool ReplaceComboLine(QComboBox* combo, int index, const QString& text) {
  // Has to be found out before the line is replaced, as the old wording is what the edit field is
  // compared with. In an editable box, a text the user typed that differs from the old line is
  // therefore left alone.
  const bool shown = combo->isEditable() ? combo->currentText() == combo->itemText(index)
                                         : combo->currentIndex() == index;
  combo->setItemText(index, text);
  if (!shown) return true;
  if (combo->isEditable()) combo->setEditText(text);
  combo->setCurrentIndex(index);
  return true;
}

bool ApplyItems(QObject* object, int index, const QString& text) {
  if (auto* combo = qobject_cast<QComboBox*>(object)) {
    // An entry without an index replaces the whole list, one with an index a single line. An index
    // past the end is refused and no line is added for it.
    if (index < 0) {
      const int current = combo->currentIndex();
      combo->clear();
      combo->addItems(SplitLines(text));
      // Clearing loses the current row and adding items selects the first, so the former row is
      // set again, bounded by the new length: row 4 with three new items becomes row 2, and -1
      // stays at no selection.
      combo->setCurrentIndex(std::min(current, combo->count() - 1));
      return true;
    }
    return index < combo->count() && ReplaceComboLine(combo, index, text);
  }
  auto* list = qobject_cast<QListWidget*>(object);
  if (!list) return false;
  if (index < 0) {
    list->clear();
    list->addItems(SplitLines(text));
    return true;
  }
  if (index >= list->count()) return false;
  list->item(index)->setText(text);
  return true;
}

QString PlainTextOf(const QObject* object) {
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(object)) return plain->toPlainText();
  if (auto* rich = qobject_cast<const QTextEdit*>(object)) return rich->toPlainText();
  return {};
}

bool ApplyLines(QObject* object, int index, const QString& text) {
  QString all = text;
  if (index >= 0) {
    // A single line is changed by splitting the current text, replacing that line and writing
    // everything back: "a\nb\nc" with index 1 and "x" becomes "a\nx\nc". An index past the last
    // line is refused before anything is written.
    QStringList lines = SplitLines(PlainTextOf(object));
    if (index >= lines.size()) return false;
    lines[index] = text;
    all = lines.join('\n');
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(object)) plain->setPlainText(all);
  if (auto* rich = qobject_cast<QTextEdit*>(object)) rich->setPlainText(all);
  return true;
}

// The link between component entries and one live object; the localiser keeps it
// and lets it go when the object is destroyed.
class TQtComponent : public TLocalisedComponent {
 public:
  TQtComponent(TLocaliser& localiser, QObject* object) : fObject(object) {
    // The lambda holds the link and the localiser by address, and the connection has no receiver
    // whose end would break it. The link's destructor therefore has to disconnect it, and the
    // localiser has to outlive the link.
    fDestroyed = QObject::connect(object, &QObject::destroyed, [&localiser, this] { localiser.ComponentFreed(this); });
  }
  ~TQtComponent() override { QObject::disconnect(fDestroyed); }
  bool ApplyText(const Tin_comp_string& entry, std::string_view text) override {
    return fObject && foundation::ApplyText(fObject, entry, QString::fromUtf8(text.data(), qsizetype(text.size())));
  }
  const QObject* Object() const { return fObject; }

 private:
  QPointer<QObject> fObject;
  QMetaObject::Connection fDestroyed;
};

// Keeps one link per object, shared by the entries of its different properties. Links of another
// class are passed over by the cast; when none matches, a new one is made and handed to the
// localiser, which owns it from then on.
TLocalisedComponent& LinkFor(TLocaliser& localiser, QObject* object) {
  auto isObject = [object](const TLocalisedComponent& link) {
    auto* qt = dynamic_cast<const TQtComponent*>(&link);
    return qt && qt->Object() == object;
  };
  if (TLocalisedComponent* link = localiser.FindComponent(isObject)) return *link;
  return localiser.AdoptComponent(std::make_unique<TQtComponent>(localiser, object));
}

// One text read from an object on its way to LinkValue: the key its entry is found by, the text
// itself, and whether an obsolete entry of that key stays obsolete when linked.
struct TValue {
  std::string Key, Text;
  bool KeepObsolete = false;
};

int LinkValue(TLocaliser& localiser, QObject* object, const TValue& value, bool create, bool update) {
  Tin_comp_string* entry = localiser.in_comps.Find(value.Key);
  if (!entry) {
    // Counted whether or not the entry is then created, so the number covers added and missing
    // entries together.
    ++localiser.nb_AddedOrMissing;
    // An empty text or the placeholder "###" gets no entry even when creation is asked for. The 0
    // tells the caller that nothing was linked.
    if (!create || value.Text.empty() || value.Text == "###") return 0;
    entry = static_cast<Tin_comp_string*>(&localiser.in_comps.direct_add(value.Key));
    entry->set_original(value.Text);
  }
  if (update && entry->update_original(value.Text)) ++localiser.nb_updated;
  entry->set_source(&LinkFor(localiser, object));
  // Finding the text on a live object shows that the entry is in use, so it counts as current
  // again unless the line itself carries the mark.
  if (!(entry->obsolete && value.KeepObsolete)) entry->obsolete = false;
  return 1;
}

bool LineKeepsObsolete(const QObject* object, int line) {
  if (auto* combo = qobject_cast<const QComboBox*>(object)) return combo->itemData(line).toInt() == kKeptObsoleteMark;
  if (auto* list = qobject_cast<const QListWidget*>(object))
    return list->item(line)->data(Qt::UserRole).toInt() == kKeptObsoleteMark;
  return false;
}

// An item text that is empty or "###", or that holds a "###" value: a placeholder that code
// fills, which writing the item's text back would overwrite.
bool IsPlaceholderItem(const std::string& text) {
  if (text.empty() || text == "###") return true;
  // "Caption=###" has 11 characters and its first "=" at 7, so it counts. In "Caption=a=###" the
  // first "=" is also at 7 but the length is 13, so the value is "a=###" and the item is an
  // ordinary text.
  for (const std::string& piece : SplitPropPieces(text))
    if (piece.ends_with("=###") && piece.find('=') == piece.size() - 4) return true;
  return false;
}

// The values of one component that its accepted rules name.
std::vector<TValue> LocalisableValues(const TLocaliser& localiser, const QObject* object) {
  std::vector<TValue> values;
  const std::string path = ComponentPath(object).toStdString();
  for (const Tsaved_prop& rule : localiser.prop_list.Items) {
    if (!AcceptRule(localiser.prop_list, rule, object)) continue;
    // A control "list" in the window "Main" with the rule "Items" gives the key "Main.list.Items";
    // the values of lists and collections add their index, as in "Main.list.Items.2", counted from
    // 0.
    const std::string key = path + "." + rule.name;
    if (rule.kind == PROP_COLLECTION) {
      if (const std::unique_ptr<TQtPublishedObject> items = CollectionOf(object, rule.name))
        for (int i = 0; i < items->ItemCount(); ++i)
          if (std::string text = CollectionItemText(*items, i, rule.SubPropNames); !IsPlaceholderItem(text))
            values.push_back({key + "." + std::to_string(i), std::move(text)});
      continue;
    }
    if (rule.kind == PROP_STRINGS) {
      // Where the property cannot be read as a list, control falls through to the single value at
      // the end. PROP_STRINGS_ASSTRING does not enter this branch, so its lines become one value
      // joined by line breaks.
      if (std::optional<QStringList> lines = OriginalList(object, rule.name)) {
        for (int i = 0; i < lines->size(); ++i)
          values.push_back({key + "." + std::to_string(i), (*lines)[i].toStdString(), LineKeepsObsolete(object, i)});
        continue;
      }
    }
    if (rule.kind == PROP_CLASS) {
      const QByteArray property(rule.name.data(), qsizetype(rule.name.size()));
      if (const std::unique_ptr<TQtPublishedObject> held = HeldObject(object, property))
        if (std::string text = ObjectPropsText(*held, rule.SubPropNames); !text.empty())
          values.push_back({key, std::move(text)});
      continue;
    }
    std::optional<QString> text = OriginalValue(object, rule.name);
    if (text && !text->isEmpty() && *text != "###") values.push_back({key, text->toStdString()});
  }
  return values;
}

}  // namespace

// Only the nearest window and the object itself are named, not the parents in between: a button
// "ok" deep inside the window "Settings" is "Settings.ok". Two controls of one window therefore
// need different names to get different entries. Without a named window the path is the object's
// name alone.
QString ComponentPath(const QObject* component) {
  if (!component) return {};
  const QString name = component->objectName();
  if (IsFormWindow(component)) return name;
  for (const QObject* owner = component->parent(); owner; owner = owner->parent())
    if (IsFormWindow(owner)) return owner->objectName().isEmpty() ? name : owner->objectName() + "." + name;
  return name;
}

bool AcceptRule(const Tsaved_props& props, const Tsaved_prop& rule, const QObject* component) {
  // Without a name there is no key to find the entry by, and names starting with "qt_" belong to
  // parts that Qt makes inside its own widgets.
  if (!component || component->objectName().isEmpty() || component->objectName().startsWith("qt_")) return false;
  const std::string path = ComponentPath(component).toStdString();
  if (props.excluded.contains(path)) return false;
  // The list names either the components the rule is for or, with components_excluded, those it
  // leaves out. An empty list thus accepts no component in the first case and leaves none out in
  // the second.
  if (rule.components.contains(path) == rule.components_excluded) return false;
  const TBinding binding = Bind(component, rule.name);
  return KindAccepts(rule, binding, component) && PassesCheck(rule, component);
}

// No value means that the name stands for nothing readable as one text on this component; an empty
// string means that the property is there but empty. Lists come back as one text with line breaks.
std::optional<QString> OriginalValue(const QObject* component, std::string_view propName) {
  const TBinding binding = Bind(component, propName);
  switch (binding.Kind) {
    case TBindKind::None: return std::nullopt;
    case TBindKind::Text: return component->property(binding.Property.constData()).toString();
    case TBindKind::Font: return FontText(qobject_cast<const QWidget*>(component)->font());
    case TBindKind::Columns: return std::nullopt;  // a collection: one text per column
    case TBindKind::Generic: return GenericText(component, FindProperty(component, binding.Property.constData()));
    case TBindKind::Items:
    case TBindKind::Lines: return OriginalList(component, propName).value_or(QStringList()).join('\n');
  }
  return std::nullopt;
}

std::optional<QStringList> OriginalList(const QObject* component, std::string_view propName) {
  const TBinding binding = Bind(component, propName);
  if (binding.Kind == TBindKind::Lines) return SplitLines(PlainTextOf(component));
  if (binding.Kind == TBindKind::Generic) {
    const QVariant value = component->property(binding.Property.constData());
    if (value.metaType().id() == QMetaType::QStringList) return value.toStringList();
    // A property that holds an object is listed as one "name=value" line per Qt property of that
    // object, in the order of its declaration.
    const std::unique_ptr<TQtPublishedObject> held = HeldObject(component, binding.Property);
    if (!held) return std::nullopt;
    QStringList lines;
    for (int i = 0; i < held->PropertyCount(); ++i)
      lines << QString::fromStdString(held->PropertyName(i) + "=" + held->GetPropText(i));
    return lines;
  }
  if (binding.Kind != TBindKind::Items) return std::nullopt;
  QStringList lines;
  if (auto* combo = qobject_cast<const QComboBox*>(component))
    for (int i = 0; i < combo->count(); ++i) lines << combo->itemText(i);
  if (auto* list = qobject_cast<const QListWidget*>(component))
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

// Gives the number of lines where the property reads as a list, 1 for another bound property, the
// columns of a view included, and 0 for a name that is not bound on this component.
int OriginalCount(const QObject* component, std::string_view propName) {
  if (std::optional<QStringList> lines = OriginalList(component, propName)) return int(lines->size());
  return Bind(component, propName).Kind == TBindKind::None ? 0 : 1;
}

// The way back from OriginalValue: the entry's property name is bound again on the live object,
// and its index picks the line or item. False means that the text was not taken.
bool ApplyText(QObject* component, const Tin_comp_string& entry, const QString& text) {
  if (!component) return false;
  const TBinding binding = Bind(component, entry.prop_name());
  switch (binding.Kind) {
    case TBindKind::None: return false;
    case TBindKind::Text:
      return component->setProperty(binding.Property.constData(), PlainForProperty(component, binding.Property, text));
    case TBindKind::Items: return ApplyItems(component, entry.prop_index(), text);
    case TBindKind::Lines: return ApplyLines(component, entry.prop_index(), text);
    case TBindKind::Font: {
      auto* widget = qobject_cast<QWidget*>(component);
      // Starts from the widget's current font, so that a translation such as "Size=10" changes the
      // size and keeps the family and style.
      widget->setFont(FontFromText(widget->font(), text));
      return true;
    }
    case TBindKind::Columns:
      return SetCollectionProp(CollectionOf(component, entry.prop_name()).get(), entry.prop_index(),
                               text.toStdString());
    case TBindKind::Generic:
      // A held object is tried first: a collection takes the text for the item at the entry's
      // index, another object gets the entry's original along with the translation. Only a
      // property without an object is written as a plain value.
      if (const std::unique_ptr<TQtPublishedObject> held = HeldObject(component, binding.Property))
        return held->IsCollection()
                   ? SetCollectionProp(held.get(), entry.prop_index(), text.toStdString())
                   : SetClassProp(held.get(), entry.prop_index(), entry.original(), text.toStdString());
      return SetGeneric(component, FindProperty(component, binding.Property.constData()), text);
  }
  return false;
}

int parse_components(TLocaliser& localiser, QObject* component, bool create, bool update) {
  if (!component) return 0;
  ++localiser.nb_Parsed;
  int linked = 0;
  for (const TValue& value : LocalisableValues(localiser, component))
    linked += LinkValue(localiser, component, value, create, update);
  // A child that is a window of its own is left out, because its controls are keyed by that
  // window's name and it is walked separately.
  for (QObject* child : component->children())
    if (!IsFormWindow(child)) linked += parse_components(localiser, child, create, update);
  return linked;
}

namespace {

// Walks like parse_components, but creates an entry only where the shown text has a known English
// wording, and stores that wording as the original. If a label already shows "Datei" and the
// wording maps it to "File", the new entry's original is "File".
int LinkByWording(TLocaliser& localiser, QObject* component, const TShownTexts& wording) {
  if (!component) return 0;
  ++localiser.nb_Parsed;
  int linked = 0;
  for (TValue value : LocalisableValues(localiser, component)) {
    bool create = false;
    if (!localiser.in_comps.Find(value.Key)) {
      auto english = wording.constFind(QString::fromStdString(value.Text));
      if (english != wording.constEnd()) {
        value.Text = english.value().toStdString();
        create = true;
      }
    }
    // Updating stays off because the window may already show a translation, which would otherwise
    // replace the original of an existing entry.
    linked += LinkValue(localiser, component, value, create, false);
  }
  for (QObject* child : component->children())
    if (!IsFormWindow(child)) linked += LinkByWording(localiser, child, wording);
  return linked;
}

}  // namespace

int LinkWindowTexts(TLocaliser& localiser, QObject* window) {
  return LinkByWording(localiser, window, CaptureShownTexts());
}

void RelocaliseComponent(QObject* component) {
  TLocaliser* localiser = TLocaliser::Current();
  if (!localiser || !component) return;
  // Linking goes first, so that entries new with this window are in place when the localiser
  // reloads.
  LinkWindowTexts(*localiser, component);
  localiser->Reload();
}

namespace {

// The localiser's initialisation waiting for its trigger; empty once it ran.
std::function<void()>& PendingLocaliserStart() {
  static std::function<void()> pending;
  return pending;
}

}  // namespace

void InitialiseLocaliserWindows() {
  // The stored function is taken out before it runs, so a second trigger, or one that arrives
  // while it is running, finds nothing and the initialisation happens once.
  if (std::function<void()> start = std::exchange(PendingLocaliserStart(), nullptr)) start();
}

void InstallLocaliserWindows(TLocaliser& localiser, bool onApplicationActivation) {
  localiser.ComponentWalker = [](TLocaliser& current) {
    // Captured once and shared by the windows of this pass instead of being collected again for
    // each.
    const TShownTexts wording = CaptureShownTexts();
    int linked = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (IsFormWindow(window)) linked += LinkByWording(current, window, wording);
    return linked;
  };
  SetRelocaliseComponentHook([](QWidget* form) { RelocaliseComponent(form); });
  // The initialisation runs once; a second installation replaces a first that has not run yet.
  static QMetaObject::Connection activation;
  QObject::disconnect(activation);
  PendingLocaliserStart() = [] {
    QObject::disconnect(activation);
    // The localiser is looked up when the start runs and not taken from the installation, as it
    // may be gone by then; in that case nothing is initialised.
    TLocaliser* current = TLocaliser::Current();
    if (!current) return;
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    if (std::find_if(arguments.begin(), arguments.end(), [](const std::string& a) { return a == "/co" || a == "-co"; }) !=
        arguments.end())
      QApplication::beep();
    current->Initialise(std::move(arguments));
  };
  // Without the activation trigger the start stays pending until the program calls
  // InitialiseLocaliserWindows itself.
  if (!onApplicationActivation) return;
  activation = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) InitialiseLocaliserWindows();
  });
  // An application that is already active sends no change of state now, so a zero timer starts the
  // initialisation from the event loop, after the caller has finished. If the signal comes first,
  // the timer finds nothing pending.
  if (QGuiApplication::applicationState() == Qt::ApplicationActive)
    QTimer::singleShot(0, qApp, [] { InitialiseLocaliserWindows(); });
}

}  // namespace foundation
