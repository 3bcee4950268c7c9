// Adding, finding, replacing and removing values of arrays and dictionaries; stream data.
#include "pdf/PdfObjects.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Only A to Z are folded, so "Length" matches "LENGTH", while any other byte must be identical.
// The size test comes first because std::equal reads as many characters from b as a has.
bool SameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// An indirect object is never stored inside a container: a reference to it is.
TPdfObjectPtr LinkTo(const TPdfObject& Indirect, TPdfObject* parent) {
  // The link copies the object number as it stands now, so ID must be set before the object is
  // added; a later change would not reach links already made.
  if (!Indirect.IsIndirect) throw std::logic_error("A direct object is stored by ownership, not by reference");
  return std::make_unique<TPdfLink>(parent, Indirect.ID);
}

// Null passes through. A refused object is destroyed as the exception unwinds, since ownership has
// already moved into the parameter.
TPdfObjectPtr Owned(TPdfObjectPtr value) {
  if (value && value->IsIndirect) throw std::logic_error("An indirect object belongs to its document");
  return value;
}

}  // namespace

// ---- TPdfArrayObject ---------------------------------------------------------------

void TPdfArrayObject::AddObject(TPdfObjectPtr ValObject) {
  if (ValObject) Items.push_back(Owned(std::move(ValObject)));
}

void TPdfArrayObject::AddObject(TPdfObject& Indirect) { Items.push_back(LinkTo(Indirect, this)); }

void TPdfArrayObject::AddNameValue(std::string Value) { AddObject(std::make_unique<TPdfNameObject>(this, std::move(Value))); }

void TPdfArrayObject::AddStringValue(std::string Value) {
  AddObject(std::make_unique<TPdfStringObject>(this, std::move(Value)));
}

void TPdfArrayObject::AddNumericValue(float Value) { AddObject(std::make_unique<TPdfNumericObject>(this, Value)); }

void TPdfArrayObject::AddWholeValue(int64_t Value) {
  auto number = std::make_unique<TPdfNumericObject>(this);
  // SetWhole keeps the exact integer; through the float constructor 16777217 would become
  // 16777216.
  number->SetWhole(Value);
  AddObject(std::move(number));
}

void TPdfArrayObject::AddBooleanValue(bool Value) { AddObject(std::make_unique<TPdfBooleanObject>(this, Value)); }

void TPdfArrayObject::SetIndexedItem(size_t Index, TPdfObjectPtr ValObject) {
  if (!ValObject) return;
  // The clamp keeps the iterator valid: with three items, Index 1 shifts the last two up, and
  // Index 9 becomes 3 and appends.
  Items.insert(Items.begin() + std::ptrdiff_t(std::min(Index, Items.size())), Owned(std::move(ValObject)));
}

void TPdfArrayObject::SetIndexedItem(size_t Index, TPdfObject& Indirect) {
  Items.insert(Items.begin() + std::ptrdiff_t(std::min(Index, Items.size())), LinkTo(Indirect, this));
}

// ---- TPdfDictionaryObject ----------------------------------------------------------

int32_t TPdfDictionaryObject::FindValue(std::string_view Key) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (SameKey(Items[i].Key, Key)) return int32_t(i);
  return -1;
}

TPdfObject* TPdfDictionaryObject::FindObject(std::string_view Key) const {
  const int32_t at = FindValue(Key);
  // The dictionary still owns the result, so the pointer dangles once that entry is replaced or
  // deleted.
  return at < 0 ? nullptr : Items[size_t(at)].Value.get();
}

void TPdfDictionaryObject::AddValue(std::string Key, TPdfObjectPtr Value) {
  if (!Value) return;
  // Checked before the lookup, so a refused value leaves the dictionary unchanged.
  Value = Owned(std::move(Value));
  const int32_t at = FindValue(Key);
  // With an entry "Width", adding "width" destroys the old value but keeps the spelling "Width"
  // and its position. This keeps keys unique as long as Items is not edited directly.
  if (at >= 0)
    Items[size_t(at)].Value = std::move(Value);
  else
    Items.push_back({std::move(Key), std::move(Value)});
}

void TPdfDictionaryObject::AddValue(std::string Key, TPdfObject& Indirect) {
  AddValue(std::move(Key), LinkTo(Indirect, this));
}

void TPdfDictionaryObject::AddNameValue(std::string Key, std::string Value) {
  AddValue(std::move(Key), std::make_unique<TPdfNameObject>(this, std::move(Value)));
}

void TPdfDictionaryObject::AddStringValue(std::string Key, std::string Value) {
  AddValue(std::move(Key), std::make_unique<TPdfStringObject>(this, std::move(Value)));
}

void TPdfDictionaryObject::AddNumericValue(std::string Key, float Value) {
  AddValue(std::move(Key), std::make_unique<TPdfNumericObject>(this, Value));
}

void TPdfDictionaryObject::AddWholeValue(std::string Key, int64_t Value) {
  auto number = std::make_unique<TPdfNumericObject>(this);
  number->SetWhole(Value);
  AddValue(std::move(Key), std::move(number));
}

void TPdfDictionaryObject::AddBooleanValue(std::string Key, bool Value) {
  AddValue(std::move(Key), std::make_unique<TPdfBooleanObject>(this, Value));
}

void TPdfDictionaryObject::ReplaceValue(std::string Key, TPdfObjectPtr Value) {
  // The deletion happens before AddValue tests for null, so a null Value simply removes the entry.
  DeleteValue(Key);
  AddValue(std::move(Key), std::move(Value));
}

void TPdfDictionaryObject::DeleteValue(std::string_view Key) {
  const int32_t at = FindValue(Key);
  if (at >= 0) Items.erase(Items.begin() + at);
}

// ---- TPdfStreamObject --------------------------------------------------------------

TPdfStreamObject::TPdfStreamObject(TPdfObject* parent)
    : TPdfObject(otStream, parent), fDictionary(std::make_unique<TPdfDictionaryObject>(this)) {}

namespace {
constexpr const char* kNoLength = "This stream without a length item";
}

// Reads the dictionary entry, not the size of the held data; the two agree only if the caller sets
// them so. A Length stored as a reference is refused like a missing one.
int64_t TPdfStreamObject::Length() const {
  const TPdfObject* entry = fDictionary->FindObject("Length");
  if (entry == nullptr || entry->ObjectType() != otNumeric) throw EPdfError(kNoLength);
  const auto& number = static_cast<const TPdfNumericObject&>(*entry);
  return number.IsWhole ? number.Whole : int64_t(std::nearbyint(number.Value));
}

// Changes the existing number in place and never creates the entry, so a numeric Length must be
// added first.
void TPdfStreamObject::SetLength(int64_t Size) {
  TPdfObject* entry = fDictionary->FindObject("Length");
  if (entry == nullptr || entry->ObjectType() != otNumeric) throw EPdfError(kNoLength);
  static_cast<TPdfNumericObject&>(*entry).SetWhole(Size);
}

void TPdfStreamObject::SetData(std::vector<uint8_t> Data) {
  fData = std::move(Data);
  // fStore decides where WriteData, ReadData and DataSize look, so it must be reset or the old
  // piece would still be used.
  fStore = nullptr;
  fStoredOffset = fStoredSize = 0;
}

void TPdfStreamObject::SetStoredData(raster::TPxFileBuffer& Store, int64_t Offset, int64_t Size) {
  fData.clear();
  // clear alone keeps the capacity; this asks for the memory back.
  fData.shrink_to_fit();
  // Only the pointer is kept, so the store must outlive this object's reads.
  fStore = &Store;
  fStoredOffset = Offset;
  fStoredSize = Size;
}

void TPdfStreamObject::WriteData(raster::TPxStream& Dest) const {
  if (fStore)
    fStore->CopyTo(Dest, fStoredOffset, fStoredSize);
  else
    Dest.WriteBuffer(fData);
}

std::vector<uint8_t> TPdfStreamObject::ReadData() const {
  if (!fStore) return fData;
  raster::TPxMemoryStream copy;
  WriteData(copy);
  return std::move(copy.Bytes());
}

// ---- TPdfDataWriter ----------------------------------------------------------------

TPdfDataWriter::TPdfDataWriter(raster::TPxFileBuffer* Store)
    : fStore(Store != nullptr && Store->Store() != nullptr ? Store : nullptr),
      fStream(fStore ? fStore->Store() : &fMemory) {
  // Starting at the end preserves earlier pieces, and the offset marks where this one begins.
  if (fStore) fOffset = fStream->Seek(0, raster::TSeekOrigin::soEnd);
}

void TPdfDataWriter::Commit(TPdfStreamObject& Object) {
  // With 1000 bytes stored before and 250 written since, the piece is offset 1000, size 250.
  // Nothing else may write to or move the store's stream between construction and this call. The
  // Length entry is not touched here.
  if (fStore)
    Object.SetStoredData(*fStore, fOffset, fStream->Position() - fOffset);
  else
    Object.SetData(std::move(fMemory.Bytes()));
}

}  // namespace pdf
