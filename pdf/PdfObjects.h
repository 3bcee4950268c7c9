// The PDF object model: one class per object kind, each object with exactly one owner;
// values other objects point to are stored as reference objects carrying an object number.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/core/PxFileBuffer.h"
#include "raster/core/PxStream.h"

namespace pdf {

// Every failure of the PDF writer; the message is fixed English text.
class EPdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TPdfObjectType : uint8_t { otBoolean, otNumeric, otString, otName, otArray, otDictionary, otStream, otNull, otLink };
using enum TPdfObjectType;

struct TPdfObjectNumber {
  int32_t ObjectNumber = 0;
  int32_t GenerationNumber = 0;
  friend bool operator==(const TPdfObjectNumber&, const TPdfObjectNumber&) = default;
};

// The base of all kinds. Kind-dependent work switches on ObjectType.
class TPdfObject {
 public:
  virtual ~TPdfObject() = default;
  TPdfObject(const TPdfObject&) = delete;
  TPdfObject& operator=(const TPdfObject&) = delete;

  TPdfObjectType ObjectType() const { return fObjectType; }

  TPdfObjectNumber ID;              // meaningful for indirect objects only
  TPdfObject* FParent = nullptr;    // the container it was made for; not an owner
  bool IsIndirect = false;
  bool IsDeleted = false;

 protected:
  TPdfObject(TPdfObjectType type, TPdfObject* parent) : FParent(parent), fObjectType(type) {}

 private:
  TPdfObjectType fObjectType;
};

using TPdfObjectPtr = std::unique_ptr<TPdfObject>;

class TPdfNullObject : public TPdfObject {
 public:
  explicit TPdfNullObject(TPdfObject* parent = nullptr) : TPdfObject(otNull, parent) {}
};

class TPdfBooleanObject : public TPdfObject {
 public:
  explicit TPdfBooleanObject(TPdfObject* parent = nullptr, bool value = false) : TPdfObject(otBoolean, parent), Value(value) {}
  bool Value;
};

// A number: a 32-bit float, or a whole number held exactly (sizes, counts, lengths).
class TPdfNumericObject : public TPdfObject {
 public:
  explicit TPdfNumericObject(TPdfObject* parent = nullptr, float value = 0) : TPdfObject(otNumeric, parent) { SetValue(value); }
  void SetValue(float value) {
    Value = value;
    IsWhole = false;
  }
  void SetWhole(int64_t value) {
    Whole = value;
    Value = float(value);
    IsWhole = true;
  }
  float Value = 0;
  int64_t Whole = 0;
  bool IsWhole = false;
};

class TPdfStringObject : public TPdfObject {
 public:
  explicit TPdfStringObject(TPdfObject* parent = nullptr, std::string value = {})
      : TPdfObject(otString, parent), Value(std::move(value)) {}
  std::string Value;           // 8-bit text
  bool IsHexadecimal = false;  // Value already holds hexadecimal digits
};

class TPdfNameObject : public TPdfObject {
 public:
  explicit TPdfNameObject(TPdfObject* parent = nullptr, std::string value = {})
      : TPdfObject(otName, parent), Value(std::move(value)) {}
  std::string Value;  // without the leading slash
};

class TPdfLink : public TPdfObject {
 public:
  explicit TPdfLink(TPdfObject* parent = nullptr, TPdfObjectNumber value = {}) : TPdfObject(otLink, parent), Value(value) {}
  TPdfObjectNumber Value;
};

class TPdfArrayObject : public TPdfObject {
 public:
  explicit TPdfArrayObject(TPdfObject* parent = nullptr) : TPdfObject(otArray, parent) {}

  // Appends the object, or a new reference to it when it is indirect (the caller keeps
  // an indirect object); nothing for null.
  void AddObject(TPdfObjectPtr ValObject);
  void AddObject(TPdfObject& Indirect);
  void AddNameValue(std::string Value);
  void AddStringValue(std::string Value);
  void AddNumericValue(float Value);
  void AddWholeValue(int64_t Value);
  void AddBooleanValue(bool Value);
  // Inserts before position Index (the end when Index is past it); an indirect object as a
  // new reference to it.
  void SetIndexedItem(size_t Index, TPdfObjectPtr ValObject);
  void SetIndexedItem(size_t Index, TPdfObject& Indirect);
  TPdfObject* GetIndexedItem(size_t Index) const { return Index < Items.size() ? Items[Index].get() : nullptr; }
  size_t Count() const { return Items.size(); }
  void Clear() { Items.clear(); }

  std::vector<TPdfObjectPtr> Items;
};

struct TPdfDictionaryItem {
  std::string Key;  // without the slash
  TPdfObjectPtr Value;
};

class TPdfDictionaryObject : public TPdfObject {
 public:
  explicit TPdfDictionaryObject(TPdfObject* parent = nullptr) : TPdfObject(otDictionary, parent) {}

  // The position of the first entry whose key equals Key, letter case ignored; -1 if none.
  int32_t FindValue(std::string_view Key) const;
  TPdfObject* FindObject(std::string_view Key) const;
  const std::string& GetIndexedKey(size_t Index) const { return Items.at(Index).Key; }
  TPdfObject* GetIndexedItem(size_t Index) const { return Items.at(Index).Value.get(); }
  size_t Count() const { return Items.size(); }

  // Stores the value (or a reference to an indirect object) under Key: an existing entry
  // keeps its key text and place and gets the new value; otherwise a new entry is appended.
  // Nothing for null.
  void AddValue(std::string Key, TPdfObjectPtr Value);
  void AddValue(std::string Key, TPdfObject& Indirect);
  void AddNameValue(std::string Key, std::string Value);
  void AddStringValue(std::string Key, std::string Value);
  void AddNumericValue(std::string Key, float Value);
  void AddWholeValue(std::string Key, int64_t Value);
  void AddBooleanValue(std::string Key, bool Value);
  // Removes an entry of that key, then appends the new one: the entry moves to the end.
  void ReplaceValue(std::string Key, TPdfObjectPtr Value);
  void DeleteValue(std::string_view Key);

  std::vector<TPdfDictionaryItem> Items;
};

// A stream's data: in memory, or a piece of a document's temporary store (so the data
// of a large document stays out of memory until it is written).
class TPdfStreamObject : public TPdfObject {
 public:
  explicit TPdfStreamObject(TPdfObject* parent = nullptr);

  TPdfDictionaryObject& Dictionary() { return *fDictionary; }
  const TPdfDictionaryObject& Dictionary() const { return *fDictionary; }

  // The Length entry; both raise "This stream without a length item" without one.
  int64_t Length() const;
  void SetLength(int64_t Size);

  // In-memory data (the stored piece, if any, is dropped).
  void SetData(std::vector<uint8_t> Data);
  const std::vector<uint8_t>& Data() const { return fData; }
  // Data that sits in Store at Offset, Size bytes long.
  void SetStoredData(raster::TPxFileBuffer& Store, int64_t Offset, int64_t Size);
  int64_t DataSize() const { return fStore ? fStoredSize : int64_t(fData.size()); }
  // Copies the data into Dest at its position.
  void WriteData(raster::TPxStream& Dest) const;
  // The data as bytes (reads a stored piece back).
  std::vector<uint8_t> ReadData() const;

 private:
  std::unique_ptr<TPdfDictionaryObject> fDictionary;
  std::vector<uint8_t> fData;
  raster::TPxFileBuffer* fStore = nullptr;
  int64_t fStoredOffset = 0, fStoredSize = 0;
};

// Collects the data of one stream: appended to a document's store, or in memory without
// one; Commit hands what was written to the stream object.
class TPdfDataWriter {
 public:
  explicit TPdfDataWriter(raster::TPxFileBuffer* Store);
  raster::TPxStream& Stream() { return *fStream; }
  void Commit(TPdfStreamObject& Object);

 private:
  raster::TPxFileBuffer* fStore;
  raster::TPxMemoryStream fMemory;
  raster::TPxStream* fStream;
  int64_t fOffset = 0;
};

}  // namespace pdf
