// The object model's rules: one owner per object, references for indirect objects, the
// order dictionaries keep when values are added, replaced and removed.
#include "pdf/PdfObjects.h"

#include <gtest/gtest.h>

namespace pdf {
namespace {

// Checks dictionaries, arrays and streams in memory, without writing a document. Containers are
// filled through their add, insert, replace and delete calls, then inspected by key, by index or
// through their public item lists, because the order of entries is part of what is checked. The
// key helper reduces a dictionary to its key texts in stored order for that comparison. Values are
// reached with static_cast, so their type has to be known or asserted first. The stream tests
// cover the recorded length and the data that a writer commits.
std::vector<std::string> Keys(const TPdfDictionaryObject& d) {
  std::vector<std::string> keys;
  for (const TPdfDictionaryItem& item : d.Items) keys.push_back(item.Key);
  return keys;
}

TEST(PdfObjects, AddingAKeyOfOtherCaseReplacesTheValueInPlaceAndKeepsTheKeyText) {
  TPdfDictionaryObject d;
  d.AddNameValue("Type", "Pages");
  d.AddWholeValue("count", 1);
  d.AddNameValue("Last", "x");
  d.AddWholeValue("Count", 7);
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"Type", "count", "Last"}));
  ASSERT_EQ(d.FindObject("COUNT")->ObjectType(), otNumeric);
  EXPECT_EQ(static_cast<TPdfNumericObject*>(d.FindObject("count"))->Whole, 7);
  EXPECT_EQ(d.FindValue("missing"), -1);
}

TEST(PdfObjects, ReplaceValueMovesTheEntryToTheEndAndDeleteValueRemovesIt) {
  TPdfDictionaryObject d;
  d.AddNameValue("First", "a");
  d.AddNameValue("Second", "b");
  d.AddNameValue("Third", "c");
  // Unlike adding under an existing key, replacing drops the old entry and appends a new one, so
  // both the position and the key's spelling change: "First" at index 0 becomes "first" at index
  // 2.
  d.ReplaceValue("first", std::make_unique<TPdfNameObject>(&d, "z"));
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"Second", "Third", "first"}));
  d.DeleteValue("SECOND");
  d.DeleteValue("absent");
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"Third", "first"}));
}

TEST(PdfObjects, AddingNullChangesNothingEvenForAnExistingKey) {
  TPdfDictionaryObject d;
  d.AddNameValue("Type", "Page");
  // A null value is not a way to delete: the entry keeps its old value.
  d.AddValue("Type", TPdfObjectPtr());
  ASSERT_EQ(d.Count(), 1u);
  EXPECT_EQ(static_cast<TPdfNameObject*>(d.GetIndexedItem(0))->Value, "Page");
  TPdfArrayObject a;
  a.AddObject(TPdfObjectPtr());
  EXPECT_EQ(a.Count(), 0u);
}

TEST(PdfObjects, AnIndirectObjectIsStoredAsReferencesAndOutlivesItsContainers) {
  auto indirect = std::make_unique<TPdfDictionaryObject>();
  indirect->IsIndirect = true;
  indirect->ID = {5, 0};
  {
    TPdfDictionaryObject one, two;
    // This overload takes a reference and stores only a link with the object's number. Ownership
    // stays with the unique_ptr, which is why one object can sit in several containers.
    one.AddValue("Parent", *indirect);
    two.AddValue("Parent", *indirect);
    TPdfArrayObject kids;
    kids.AddObject(*indirect);
    kids.AddNameValue("After");
    kids.SetIndexedItem(1, *indirect);  // before "After"
    ASSERT_EQ(kids.Count(), 3u);
    EXPECT_EQ(kids.GetIndexedItem(2)->ObjectType(), otName);
    for (const TPdfObject* stored :
         {one.GetIndexedItem(0), two.GetIndexedItem(0), kids.GetIndexedItem(0), kids.GetIndexedItem(1)}) {
      ASSERT_EQ(stored->ObjectType(), otLink);
      EXPECT_EQ(static_cast<const TPdfLink*>(stored)->Value, (TPdfObjectNumber{5, 0}));
      EXPECT_NE(stored, indirect.get());
    }
  }
  indirect->AddNameValue("Type", "Pages");  // still alive and usable
  EXPECT_EQ(indirect->Count(), 1u);
  // Handing an indirect object over by ownership is a programming error.
  TPdfDictionaryObject d;
  EXPECT_THROW(d.AddValue("Self", std::move(indirect)), std::logic_error);
}

TEST(PdfObjects, SetIndexedItemInsertsBeforeThePosition) {
  TPdfArrayObject a;
  a.AddNameValue("A");
  a.AddNameValue("C");
  a.SetIndexedItem(1, std::make_unique<TPdfNameObject>(&a, "B"));
  // Position 9 lies past the end of the three items held by now, so the object is appended.
  a.SetIndexedItem(9, std::make_unique<TPdfNameObject>(&a, "D"));
  std::string order;
  for (const TPdfObjectPtr& item : a.Items) order += static_cast<TPdfNameObject&>(*item).Value;
  EXPECT_EQ(order, "ABCD");
}

TEST(PdfObjects, StreamLengthNeedsALengthEntryAndHoldsLargeSizesExactly) {
  TPdfStreamObject s;
  EXPECT_EQ(s.Dictionary().FParent, &s);
  try {
    s.SetLength(10);
    FAIL() << "no error";
  } catch (const EPdfError& e) {
    EXPECT_STREQ(e.what(), "This stream without a length item");
  }
  // The failed call must not leave a Length entry behind; the caller has to add one first, as the
  // placeholder 0 below does.
  EXPECT_EQ(s.Dictionary().Count(), 0u);
  EXPECT_THROW(s.Length(), EPdfError);
  s.Dictionary().AddWholeValue("Length", 0);
  s.SetLength(17'000'001);  // a float would hold 17,000,000
  EXPECT_EQ(s.Length(), 17'000'001);
  // A fractional length is rounded, not cut off: 12.6 reads back as 13.
  s.Dictionary().AddNumericValue("Length", 12.6f);
  EXPECT_EQ(s.Length(), 13);
}

TEST(PdfObjects, StreamDataLivesInMemoryOrInAStore) {
  raster::TPxFileBuffer store;
  ASSERT_TRUE(store.AllocateFile(0, "TNWPDFTEST", true));
  TPdfStreamObject inMemory, stored;
  inMemory.SetData({1, 2, 3});
  {
    TPdfDataWriter first(&store);
    first.Stream().WriteBuffer(std::vector<uint8_t>{9, 9});
    first.Commit(stored);
  }
  TPdfDataWriter second(&store);
  second.Stream().WriteBuffer(std::vector<uint8_t>{7, 8, 9, 10});
  // The second commit replaces the first one's two bytes instead of adding to them, so the size is
  // 4 and not 6.
  second.Commit(stored);
  EXPECT_EQ(inMemory.ReadData(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(stored.DataSize(), 4);
  EXPECT_EQ(stored.ReadData(), (std::vector<uint8_t>{7, 8, 9, 10}));
  EXPECT_TRUE(stored.Data().empty());
}

}  // namespace
}  // namespace pdf
