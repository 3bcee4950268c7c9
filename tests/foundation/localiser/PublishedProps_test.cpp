/*
 * Checks how properties of objects are read and written as text, by dotted path or as "Name=Value"
 * pieces joined with bars. The functions under test see objects only through the virtual methods
 * of TPublishedObject, which the models here implement over plain vectors. TComponent links the
 * models into a small tree that contains itself, and each test builds its own, so writes in one
 * test do not reach another. Within a test, later checks often depend on what earlier writes left
 * behind.
 */
#include "foundation/localiser/PublishedProps.h"

#include <gtest/gtest.h>

#include <charconv>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace foundation;

// A small component model: properties held as texts, integers checked when set, and
// object properties pointing at other objects.
class TModel : public TPublishedObject {
 public:
  // Object is a borrowed pointer and may be null. It matters only for tkClass, where Value is
  // ignored.
  struct TProp {
    std::string Name;
    TTypeKind Kind;
    std::string Value;
    TPublishedObject* Object = nullptr;
  };
  std::vector<TProp> Props;

  // Returns the model so that calls can be chained. The order of the calls sets the index of each
  // property, which the tests that pass a number rely on.
  TModel& Add(std::string name, TTypeKind kind, std::string value = {}, TPublishedObject* object = nullptr) {
    Props.push_back({std::move(name), kind, std::move(value), object});
    return *this;
  }
  // Meant for names that exist: the index goes straight to GetPropText, where at() throws if it is
  // out of range.
  std::string Get(std::string_view name) const { return GetPropText(FindPublishedProp(*this, name)); }

  int PropertyCount() const override { return int(Props.size()); }
  std::string PropertyName(int index) const override { return Props.at(size_t(index)).Name; }
  TTypeKind PropertyKind(int index) const override { return Props.at(size_t(index)).Kind; }
  // An object property has a text of its own only if it holds a string list; any other object, or
  // none, reads as empty.
  std::string GetPropText(int index) const override {
    const TProp& prop = Props.at(size_t(index));
    return prop.Kind == tkClass ? (prop.Object && prop.Object->IsStringList() ? prop.Object->ListText() : "")
                                : prop.Value;
  }
  // Returns false and leaves the old value alone when the text is refused, which is what the tests
  // look for after a failed write.
  bool SetPropText(int index, std::string_view text) override {
    TProp& prop = Props.at(size_t(index));
    if (prop.Kind == tkClass) return false;
    if (prop.Kind == tkInteger) {
      int value = 0;
      // from_chars stops at the first character that does not fit, so the end must be checked as
      // well: "12" passes, "large" gives an error, and "12x" would give 12 but stop before the x.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error != std::errc() || end != text.data() + text.size()) return false;
    }
    prop.Value = std::string(text);
    return true;
  }
  // Null for a simple property too, which is how a path such as "Caption.Name" comes to a dead
  // end.
  TPublishedObject* PropObject(int index) const override { return Props.at(size_t(index)).Object; }
};

// Publishes no property called Text. "Lines.Text" works because the path functions ask
// IsStringList and then use the list text.
class TStringsModel : public TModel {
 public:
  std::string Text;
  bool IsStringList() const override { return true; }
  std::string ListText() const override { return Text; }
  void SetListText(std::string_view text) override { Text = std::string(text); }
};

// Owns its items and hands out plain pointers to them. An index outside the list throws, so
// callers have to check it against ItemCount first.
class TCollectionModel : public TModel {
 public:
  std::vector<std::unique_ptr<TModel>> Items;
  bool IsCollection() const override { return true; }
  int ItemCount() const override { return int(Items.size()); }
  TPublishedObject* CollectionItem(int index) const override { return Items.at(size_t(index)).get(); }
};

// self points at the sibling members and at itself, so an object of this type must stay where it
// was built; a copy would still point into the original.
struct TComponent {
  TComponent() {
    font.Add("Name", tkUString, "Tahoma").Add("Size", tkInteger, "8").Add("Style", tkSet).Add("Charset", tkInteger, "1");
    lines.Text = "one\r\ntwo";
    for (auto [caption, width] : {std::pair{"Name", "120"}, {"Size", "60"}}) {
      columns.Items.push_back(std::make_unique<TModel>());
      columns.Items.back()->Add("Caption", tkUString, caption).Add("Width", tkInteger, width);
    }
    self.Add("Caption", tkUString, "Go")
        .Add("Font", tkClass, {}, &font)
        .Add("Lines", tkClass, {}, &lines)
        .Add("Columns", tkClass, {}, &columns)
        .Add("Empty", tkClass)
        .Add("Self", tkClass, {}, &self);
  }
  TModel font;
  TStringsModel lines;
  TCollectionModel columns;
  TModel self;
};

TEST(PublishedProps, PathsReachPropertiesOfObjectsHeldByProperties) {
  TComponent c;
  std::string deep;
  // Forty steps through an object that holds itself. Each step is valid, so only a limit on depth
  // can make this path fail, while two steps still work.
  for (int i = 0; i < 40; ++i) deep += "Self.";
  const struct {
    std::string path;
    bool published;
    const char* text;
  } cases[] = {
      {"Caption", true, "Go"},
      {"caption", true, "Go"},
      {"Font.Name", true, "Tahoma"},
      {"FONT.size", true, "8"},
      {"Lines.Text", true, "one\r\ntwo"},
      {"Lines.TEXT", true, "one\r\ntwo"},
      {"Lines", true, "one\r\ntwo"},  // an object property reads as its list's text
      {"Self.Self.Font.Name", true, "Tahoma"},
      {"Font.Missing", false, ""},
      {"Missing.Name", false, ""},
      {"Caption.Name", false, ""},  // Caption holds no object
      {"Empty.Name", false, ""},    // an empty object
      {"Font.", false, ""},
      {"", false, ""},
      {"Font.Text", false, ""},  // "text" is only a string list's
      {deep + "Caption", false, ""},
  };
  // A path that leads nowhere reads as an empty text instead of raising an error, so
  // IsPublishedPropPath is the way to tell it from an empty value.
  for (const auto& k : cases) {
    EXPECT_EQ(IsPublishedPropPath(c.self, k.path), k.published) << k.path;
    EXPECT_EQ(GetPropPathText(c.self, k.path), k.text) << k.path;
  }

  // The rows run in order on the same component: "large" is refused after "12" was set, and the
  // check below finds 12 still there. "Font" fails because an object cannot be replaced by a text.
  const struct {
    const char* path;
    const char* text;
    bool set;
  } writes[] = {
      {"Font.Size", "12", true}, {"Font.Size", "large", false}, {"lines.text", "a\r\nb", true},
      {"Font.Missing", "1", false}, {"Empty.Name", "x", false}, {"Font", "x", false},
  };
  for (const auto& w : writes) EXPECT_EQ(SetPropPathText(c.self, w.path, w.text), w.set) << w.path;
  EXPECT_EQ(c.font.Get("Size"), "12");
  EXPECT_EQ(c.lines.Text, "a\r\nb");
}

TEST(PublishedProps, ObjectsReadAsPiecesAndAreWrittenBack) {
  TComponent c;
  EXPECT_EQ(ObjectPropsText(c.font), "Name=Tahoma|Size=8|Style=|Charset=1");
  // Index -1 means the whole object. An index from 0 picks one property and gives its bare value,
  // so 1 yields "8" and not "Size=8"; past the end the result is empty.
  EXPECT_EQ(BuildClassProp(c.font, -1), "Name=Tahoma|Size=8|Style=|Charset=1");
  EXPECT_EQ(BuildClassProp(c.font, 1), "8");
  EXPECT_EQ(BuildClassProp(c.font, 9), "");
  // Sub-property paths: in their sorted order, empty values left out.
  EXPECT_EQ(ObjectPropsText(c.self, TNameSet{"Font.Size", "Caption", "Font.Style", "Nope"}),
            "Caption=Go|Font.Size=8");
  EXPECT_EQ(CollectionItemText(c.columns, 1), "Caption=Size|Width=60");
  EXPECT_EQ(CollectionItemText(c.columns, 2), "");
  EXPECT_EQ(CollectionItemText(c.columns, -1), "");
  EXPECT_EQ(CollectionItemText(c.font, 0), "");  // not a collection

  // Empty pieces are kept, so there is one more piece than there are bars: two bars give three
  // pieces, and an empty text gives one.
  EXPECT_EQ(SplitPropPieces("a|b|"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(SplitPropPieces(""), (std::vector<std::string>{""}));

  // A whole object: every piece is set; a piece naming a missing property is passed over.
  EXPECT_TRUE(SetClassProp(&c.font, -1, "", "Name=DejaVu Serif|Size=15|Bogus=1|Size=x|"));
  // "Size=15" was set and the later "Size=x" refused, so 15 stands. Neither that nor the unknown
  // name makes the call fail, and properties not mentioned keep their values.
  EXPECT_EQ(ObjectPropsText(c.font), "Name=DejaVu Serif|Size=15|Style=|Charset=1");
  EXPECT_FALSE(SetClassProp(nullptr, -1, "", "Name=x"));
  // A line of an object presented as lines.
  const struct {
    // The rows build on each other, Size going from 15 to 9 to 10. Where a row is refused, value
    // is what an earlier row left: index 7 has no property, and "big" is no number.
    int index;
    const char *original, *text, *name, *value;
    bool set;
  } lines[] = {
      {1, "Size=15", "Size=9", "Size", "9", true},     // the text names its property
      {1, "Size=9", "10", "Size", "10", true},         // the English line names it
      {0, "plain", "Courier", "Name", "Courier", true},  // else by its number
      {7, "plain", "x", "Name", "Courier", false},
      {1, "Size=10", "big", "Size", "10", false},
  };
  for (const auto& l : lines) {
    EXPECT_EQ(SetClassProp(&c.font, l.index, l.original, l.text), l.set) << l.text;
    EXPECT_EQ(c.font.Get(l.name), l.value) << l.text;
  }

  // A collection item: the result is the last piece's.
  EXPECT_TRUE(SetCollectionProp(&c.columns, 1, "Caption=Größe|Width=80"));
  EXPECT_EQ(CollectionItemText(c.columns, 1), "Caption=Größe|Width=80");
  // Width is set although the call returns false, since only the last piece, the unknown name,
  // decides the result. False does not mean that nothing was written.
  EXPECT_FALSE(SetCollectionProp(&c.columns, 0, "Width=90|Nope=1"));
  EXPECT_EQ(c.columns.Items[0]->Get("Width"), "90");
  EXPECT_FALSE(SetCollectionProp(&c.columns, 2, "Width=1"));
  EXPECT_FALSE(SetCollectionProp(&c.font, 0, "Width=1"));
  EXPECT_FALSE(SetCollectionProp(nullptr, 0, "Width=1"));
}

// ObjectFitsRule decides by the kind of rule and by what the object offers. A list of
// sub-properties fits as soon as one of its names exists, so "Nope" with "Size" passes and "Nope"
// alone does not.
TEST(PublishedProps, RulesForObjectsTakeOnlyTheObjectsOfTheirKind) {
  TComponent c;
  // Has no properties and is not a list, so it fits none of the rules it is tried with. c.lines
  // publishes nothing either, yet it fits as a string list.
  TModel bare;
  const struct {
    TPropKind kind;
    TNameSet sub;
    const TPublishedObject* object;
    bool fits;
  } cases[] = {
      {PROP_CLASS, {}, &c.font, true},
      {PROP_CLASS, {}, &bare, false},  // nothing published
      {PROP_CLASS, {"Nope", "Size"}, &c.font, true},
      {PROP_CLASS, {"Nope"}, &c.font, false},
      {PROP_CLASS, {}, nullptr, false},
      {PROP_COLLECTION, {}, &c.columns, true},
      {PROP_COLLECTION, {}, &c.font, false},
      {PROP_STRINGS, {}, &c.lines, true},
      {PROP_STRINGS_ASSTRING, {}, &c.lines, true},
      {PROP_STRINGS, {}, &c.font, true},  // read as lines, one property a line
      {PROP_STRINGS, {}, &bare, false},
      {PROP_STRINGS_ASSTRING, {}, &c.font, false},
      {PROP_TEXT, {}, &c.font, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ObjectFitsRule(cases[i].kind, cases[i].sub, cases[i].object), cases[i].fits) << i;
}

}  // namespace
