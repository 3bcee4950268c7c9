// IPTC-IIM records (record number, dataset number, data) and their conversion
// from and to the Photoshop image-resource block that carries them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace imageio {

class TPxIPTCInfoList {
 public:
  TPxIPTCInfoList() = default;
  TPxIPTCInfoList(const TPxIPTCInfoList&) = delete;
  TPxIPTCInfoList& operator=(const TPxIPTCInfoList&) = delete;

  int Count() const { return int(fItems.size()); }
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool v) { fUserChanged = v; }

  // Appends (or inserts at idx) an item whose data are the text's bytes; the index
  // (-1 when idx is outside 0..Count). Marks the list changed.
  int AddStringItem(int32_t ARecordNumber, int32_t ADataSet, std::string_view Value);
  int InsertStringItem(int idx, int32_t ARecordNumber, int32_t ADataSet, std::string_view Value);
  // Appends a copy of the bytes; the index, or -1 for a length that no dataset can carry.
  int AddBufferItem(int32_t ARecordNumber, int32_t ADataSet, const void* Buffer, int64_t BufferLength);

  // Item accessors; outside 0..Count-1: nullptr, 0, empty.
  const uint8_t* GetItemData(int idx) const;
  int32_t GetItemLength(int idx) const;
  std::span<const uint8_t> ItemBytes(int idx) const;
  int32_t RecordNumber(int idx) const;
  int32_t DataSet(int idx) const;

  int IndexOf(int32_t ARecordNumber, int32_t ADataSet) const;
  void DeleteItem(int idx);  // marks the list changed
  void Clear();              // marks the list changed
  // Copies every item of Source (nothing for nullptr); the list ends changed.
  void Assign(const TPxIPTCInfoList* Source);

  // The datasets as a Photoshop 0x0404 resource block ("Photoshop 3.0", "8BIM",
  // id, empty name, length) when WriteHeader is true, else as a bare dataset list
  // opened by the record-version dataset. Empty when there is nothing to write.
  std::vector<uint8_t> SaveToStandardBuffer(bool WriteHeader) const;
  // Reads a full resource block (its resources walked to the IPTC one), a bare
  // dataset list, or a resource block without the "Photoshop 3.0" prefix. Keeps
  // every dataset parsed before a malformed one; true when at least one was read.
  bool LoadFromStandardBuffer(const void* Buffer, int64_t BufferLength);

 private:
  struct TItem {
    int32_t Record = 0;
    int32_t DataSet = 0;
    std::vector<uint8_t> Data;
  };
  bool InRange(int idx) const { return idx >= 0 && idx < Count(); }
  void ParseDatasets(std::span<const uint8_t> data, bool bare);

  std::vector<TItem> fItems;
  bool fUserChanged = false;
};

}  // namespace imageio
