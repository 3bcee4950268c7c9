// The JPEG application and comment segments kept from a load to a save: code
// and data per entry, with the ordering the JPEG writer applies before writing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace imageio {

class TPxMarkerList {
 public:
  // A segment's length field counts itself: at most this many data bytes fit.
  static constexpr int64_t kMaxMarkerData = 65533;
  static constexpr uint8_t kAPP1 = 0xE1;
  static constexpr uint8_t kAPP2 = 0xE2;
  static constexpr uint8_t kAPP13 = 0xED;
  static constexpr uint8_t kCOM = 0xFE;

  TPxMarkerList() = default;
  TPxMarkerList(const TPxMarkerList&) = delete;
  TPxMarkerList& operator=(const TPxMarkerList&) = delete;

  int Count() const { return int(fEntries.size()); }
  // Entry accessors; an index outside 0..Count-1 gives 0, nullptr and 0.
  uint8_t MarkerType(int idx) const;
  const uint8_t* MarkerData(int idx) const;
  int32_t MarkerLength(int idx) const;
  std::span<const uint8_t> Data(int idx) const;

  // Appends a copy of the data; the new index. Data longer than kMaxMarkerData
  // (or a negative length) is refused with -1: the segment could not be written.
  int AddMarker(uint8_t marker, const void* data, int64_t datalen);
  // Inserts a copy at idx (0..Count); false when refused as above or idx is outside.
  bool InsertMarker(int idx, const void* data, uint8_t marker, int64_t datalen);
  // Replaces code and data of entry idx; false when refused or idx is outside.
  bool SetMarker(int idx, uint8_t marker, const void* data, int64_t datalen);
  // Removes entry idx; nothing outside the range.
  void DeleteMarker(int idx);
  // The first entry with that code, -1 when none.
  int IndexOf(uint8_t marker) const;
  void Clear() { fEntries.clear(); }
  // Copies every entry of Source in order; nothing for nullptr.
  void Assign(const TPxMarkerList* Source);

  // Orders the entries by code (ICC_PROFILE chunks of APP2 by their sequence
  // number), then moves the first Exif APP1 segment ahead of every other APP1.
  void Sort();

  // True for an APP1 entry whose data, read as a zero-terminated text, is "Exif".
  bool IsExifMarker(int idx) const;
  // Deletes the first Exif APP1 entry; false when there is none.
  bool DeleteFirstExifMarker();

 private:
  struct TEntry {
    uint8_t Type = 0;
    std::vector<uint8_t> Data;
  };
  static bool MakeEntry(uint8_t marker, const void* data, int64_t datalen, TEntry& entry);
  bool InRange(int idx) const { return idx >= 0 && idx < Count(); }

  std::vector<TEntry> fEntries;
};

}  // namespace imageio
