// Property paths and "|"-joined object texts over published properties.
#include "foundation/localiser/PublishedProps.h"

#include "foundation/ini/UnicodeIniFile.h"

namespace foundation {
namespace {

// Reads and writes the properties of nested objects as text. WalkPath resolves a dotted path to
// the object that holds its last part, and the getters and setters then apply that part as a
// string list's text or as a property. Whole objects are read by joining "path=value" pieces with
// "|", and written by splitting at the same signs and sending each piece back through
// SetPropPathText. No state is kept between calls.
constexpr size_t kMaxPathDepth = 32;  // paths come from language files: bounded

// The object the path's last part applies to, and that part; nullptr when a part before it
// names no object.
template <class TObject>
TObject* WalkPath(TObject& object, std::string_view path, std::string_view& last) {
  TObject* current = &object;
  for (size_t depth = 0;; ++depth) {
    const size_t dot = path.find('.');
    if (dot == std::string_view::npos) {
      last = path;
      return current;
    }
    // Checked only when another dot was found: 32 dots pass and the 33rd ends the walk, so a path
    // has at most 33 parts.
    if (depth >= kMaxPathDepth) return nullptr;
    const int index = FindPublishedProp(*current, path.substr(0, dot));
    if (index < 0 || current->PropertyKind(index) != tkClass) return nullptr;
    current = current->PropObject(index);
    if (!current) return nullptr;
    path.remove_prefix(dot + 1);
  }
}

// Callers test this before the published properties, so on a string list "text" means the full
// text even if a property has that name.
bool IsListText(const TPublishedObject& object, std::string_view name) {
  return object.IsStringList() && SameTextAscii(name, "text");
}

// "name=value" split at its first "="; false without one.
bool SplitPiece(std::string_view piece, std::string_view& name, std::string_view& value) {
  // Later "=" signs stay in the value: "Caption=a=b" gives "Caption" and "a=b".
  const size_t eq = piece.find('=');
  if (eq == std::string_view::npos) return false;
  name = piece.substr(0, eq);
  value = piece.substr(eq + 1);
  return true;
}

bool SetPiece(TPublishedObject& object, std::string_view piece) {
  std::string_view path, value;
  return SplitPiece(piece, path, value) && SetPropPathText(object, path, value);
}

}  // namespace

int FindPublishedProp(const TPublishedObject& object, std::string_view name) {
  // A path such as "Font." leaves an empty last part, which matches nothing.
  if (name.empty()) return -1;
  for (int i = 0; i < object.PropertyCount(); ++i)
    if (SameTextAscii(object.PropertyName(i), name)) return i;
  return -1;
}

bool IsPublishedPropPath(const TPublishedObject& object, std::string_view path) {
  std::string_view last;
  const TPublishedObject* target = WalkPath(object, path, last);
  return target && (IsListText(*target, last) || FindPublishedProp(*target, last) >= 0);
}

std::string GetPropPathText(const TPublishedObject& object, std::string_view path) {
  std::string_view last;
  const TPublishedObject* target = WalkPath(object, path, last);
  if (!target) return {};
  if (IsListText(*target, last)) return target->ListText();
  const int index = FindPublishedProp(*target, last);
  return index >= 0 ? target->GetPropText(index) : std::string();
}

bool SetPropPathText(TPublishedObject& object, std::string_view path, std::string_view text) {
  std::string_view last;
  TPublishedObject* target = WalkPath(object, path, last);
  if (!target) return false;
  if (IsListText(*target, last)) {
    target->SetListText(text);
    return true;
  }
  const int index = FindPublishedProp(*target, last);
  return index >= 0 && target->SetPropText(index, text);
}

std::vector<std::string> SplitPropPieces(std::string_view text) {
  std::vector<std::string> pieces;
  // There is no escape for "|". The text "a|" gives "a" and an empty piece, and an empty text
  // gives one empty piece, so the result is never empty.
  for (size_t start = 0;;) {
    const size_t bar = text.find('|', start);
    pieces.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) return pieces;
    start = bar + 1;
  }
}

std::string ObjectPropsText(const TPublishedObject& object, const TNameSet& subPropNames) {
  std::string text;
  auto add = [&text](std::string_view name, const std::string& value) {
    if (!text.empty()) text += '|';
    text.append(name).append("=").append(value);
  };
  // Here empty values are kept as "name=", unlike the listed paths below, where a path that does
  // not resolve also reads as empty and is left out.
  if (subPropNames.empty()) {
    for (int i = 0; i < object.PropertyCount(); ++i) add(object.PropertyName(i), object.GetPropText(i));
    return text;
  }
  for (const std::string& path : subPropNames)
    if (std::string value = GetPropPathText(object, path); !value.empty()) add(path, value);
  return text;
}

std::string CollectionItemText(const TPublishedObject& collection, int index, const TNameSet& subPropNames) {
  if (!collection.IsCollection() || index < 0 || index >= collection.ItemCount()) return {};
  const TPublishedObject* item = collection.CollectionItem(index);
  return item ? ObjectPropsText(*item, subPropNames) : std::string();
}

bool ObjectFitsRule(TPropKind kind, const TNameSet& subPropNames, const TPublishedObject* object) {
  if (!object) return false;
  switch (kind) {
    // A rule for lines also reads any other object with published properties one property a
    // line, while whole-text, font and class rules keep reading such an object as one text.
    case PROP_STRINGS: return object->IsStringList() || object->PropertyCount() > 0;
    case PROP_STRINGS_ASSTRING: return object->IsStringList();
    case PROP_COLLECTION: return object->IsCollection();
    case PROP_CLASS:
      // One resolving path is enough; ObjectPropsText skips the others.
      if (subPropNames.empty()) return object->PropertyCount() > 0;
      for (const std::string& path : subPropNames)
        if (IsPublishedPropPath(*object, path)) return true;
      return false;
    default: return false;
  }
}

bool SetClassProp(TPublishedObject* object, int propIndex, std::string_view original, std::string_view text) {
  if (!object) return false;
  if (propIndex < 0) {
    // Results are ignored, so a piece without "=" or with an unknown path does not stop the ones
    // after it.
    for (const std::string& piece : SplitPropPieces(text)) SetPiece(*object, piece);
    return true;
  }
  std::string_view name, value;
  // A text that splits is decided here, with no fallback if its name is unknown. Otherwise,
  // original "Caption=Save" with text "Enregistrer" writes "Enregistrer" to Caption.
  if (SplitPiece(text, name, value)) return SetPropPathText(*object, name, value);
  if (SplitPiece(original, name, value)) return SetPropPathText(*object, name, text);
  return propIndex < object->PropertyCount() && object->SetPropText(propIndex, text);
}

bool SetCollectionProp(TPublishedObject* collection, int propIndex, std::string_view text) {
  if (!collection || !collection->IsCollection() || propIndex < 0 || propIndex >= collection->ItemCount())
    return false;
  TPublishedObject* item = collection->CollectionItem(propIndex);
  if (!item) return false;
  bool result = false;
  // Each piece overwrites the result, but pieces already written stay written when a later one
  // fails.
  for (const std::string& piece : SplitPropPieces(text)) result = SetPiece(*item, piece);
  return result;
}

std::string BuildClassProp(const TPublishedObject& object, int propIndex) {
  if (propIndex < 0) return ObjectPropsText(object);
  return propIndex < object.PropertyCount() ? object.GetPropText(propIndex) : std::string();
}

}  // namespace foundation
