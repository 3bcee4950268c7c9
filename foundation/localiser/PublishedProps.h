// Published properties of window components, reached by name and as text: property paths
// ("Font.Name"), objects written as "|"-joined "path=value" pieces, string lists and
// collections. The window side gives its components this shape (foundation/qt).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/localiser/SavedProps.h"

namespace foundation {

// The type kinds of published properties.
enum class TTypeKind {
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkInt64,
  tkDynArray,
  tkUString
};
using enum TTypeKind;

// An object with published properties, in declaration order. Values are read and written
// as text (integers in decimal, enumerations and sets by value names, ...); a property of
// kind tkClass holds another object, or none.
class TPublishedObject {
 public:
  virtual ~TPublishedObject() = default;

  virtual int PropertyCount() const = 0;
  virtual std::string PropertyName(int index) const = 0;
  virtual TTypeKind PropertyKind(int index) const = 0;
  // The value as text; an object property reads as its string list's text, else empty.
  virtual std::string GetPropText(int index) const = 0;
  // False when the text does not fit the property (an unknown name, a bad set).
  virtual bool SetPropText(int index, std::string_view text) = 0;
  // The object a tkClass property holds; nullptr for none and for other kinds.
  virtual TPublishedObject* PropObject(int /*index*/) const { return nullptr; }

  // A string list: its full text, lines joined by line breaks.
  virtual bool IsStringList() const { return false; }
  virtual std::string ListText() const { return {}; }
  virtual void SetListText(std::string_view) {}

  // A collection: its items, each an object with published properties.
  virtual bool IsCollection() const { return false; }
  virtual int ItemCount() const { return 0; }
  virtual TPublishedObject* CollectionItem(int) const { return nullptr; }
};

// The index of the published property of that name (any letter case); -1 when none.
int FindPublishedProp(const TPublishedObject& object, std::string_view name);

// Paths are property names joined by "."; every part but the last names a property holding
// an object, which the rest applies to. At the last part a string list's "text" (any case)
// is its full text. A missing property or object gives false, or an empty text.
bool IsPublishedPropPath(const TPublishedObject& object, std::string_view path);
std::string GetPropPathText(const TPublishedObject& object, std::string_view path);
bool SetPropPathText(TPublishedObject& object, std::string_view path, std::string_view text);

// Splits at every "|", an empty last piece included.
std::vector<std::string> SplitPropPieces(std::string_view text);

// The object as one text: without sub-properties one "name=value" piece per published
// property in declaration order, else one "path=value" piece per sub-property path whose
// text is not empty; the pieces joined by "|".
std::string ObjectPropsText(const TPublishedObject& object, const TNameSet& subPropNames = {});
// One item of a collection as one text (ObjectPropsText); empty outside the collection.
std::string CollectionItemText(const TPublishedObject& collection, int index, const TNameSet& subPropNames = {});

// Whether an object property's object fits a rule of that kind: a string list for the list
// kinds, or for PROP_STRINGS any object with a published property (read as lines); for
// PROP_CLASS an object with a published property or, with sub-properties, one on which at
// least one of their paths resolves; a collection for PROP_COLLECTION. Other kinds take no
// object.
bool ObjectFitsRule(TPropKind kind, const TNameSet& subPropNames, const TPublishedObject* object);

// Writing the text of a component entry into an object property:
// with propIndex < 0 every "path=value" piece of the text is set (true, whatever a piece
// gives); with propIndex >= 0 (a line of an object presented as lines) the text
// "name=value" sets that property, else the property that the entry's English text
// "name=value" names takes the whole text, else property number propIndex does.
bool SetClassProp(TPublishedObject* object, int propIndex, std::string_view original, std::string_view text);
// Sets each "path=value" piece on the collection's item propIndex; the result of the last
// piece; false outside the collection.
bool SetCollectionProp(TPublishedObject* collection, int propIndex, std::string_view text);
// The "|"-joined text of every published property, or with propIndex >= 0 the value of
// property number propIndex.
std::string BuildClassProp(const TPublishedObject& object, int propIndex);

}  // namespace foundation
