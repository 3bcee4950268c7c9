// JPEG marker list: copies, lookups and the writer's ordering.
#include "imageio/params/PxMarkerList.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace imageio {

namespace {

// The data read as a zero-terminated text (bounded by the data's length).
std::string_view AsZeroTerminatedText(std::span<const uint8_t> data) {
  const char* text = reinterpret_cast<const char*>(data.data());
  // The length stops at the first zero byte or at the end of the data, so data opening with
  // "Exif", 0, 0 reads as "Exif".
  return std::string_view(text, strnlen(text, data.size()));
}

// The sort key: the code, and for an ICC_PROFILE chunk its sequence number.
int SortKey(uint8_t type, const std::vector<uint8_t>& data) {
  static constexpr char kIcc[] = "ICC_PROFILE";  // 11 characters and the zero byte
  // Comparing 12 bytes includes the zero byte after the name; the size test comes first so that
  // data[12] exists.
  const bool icc = type == TPxMarkerList::kAPP2 && data.size() > 13 && std::memcmp(data.data(), kIcc, 12) == 0;
  // The code fills the high bits, so the sequence number orders only within APP2: chunk 3 gets
  // 0xE203, an APP2 of another kind 0xE200 and thus sorts ahead of the chunks.
  return int(type) << 8 | (icc ? data[12] : 0);
}

}  // namespace

uint8_t TPxMarkerList::MarkerType(int idx) const { return InRange(idx) ? fEntries[size_t(idx)].Type : 0; }

const uint8_t* TPxMarkerList::MarkerData(int idx) const {
  return InRange(idx) ? fEntries[size_t(idx)].Data.data() : nullptr;
}

// The cast loses nothing, because MakeEntry admits at most kMaxMarkerData bytes.
int32_t TPxMarkerList::MarkerLength(int idx) const {
  return InRange(idx) ? int32_t(fEntries[size_t(idx)].Data.size()) : 0;
}

// The span views the entry's own bytes and owns nothing; do not hold it across a call that changes
// the list.
std::span<const uint8_t> TPxMarkerList::Data(int idx) const {
  if (!InRange(idx)) return {};
  return fEntries[size_t(idx)].Data;
}

// AddMarker, InsertMarker and SetMarker all pass through here, which keeps every stored entry
// writable as one segment. A null pointer is accepted with length 0 only, and a refusal leaves
// entry untouched.
bool TPxMarkerList::MakeEntry(uint8_t marker, const void* data, int64_t datalen, TEntry& entry) {
  if (datalen < 0 || datalen > kMaxMarkerData || (datalen > 0 && data == nullptr)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  entry.Type = marker;
  entry.Data.assign(bytes, bytes + datalen);
  return true;
}

int TPxMarkerList::AddMarker(uint8_t marker, const void* data, int64_t datalen) {
  TEntry entry;
  if (!MakeEntry(marker, data, datalen, entry)) return -1;
  fEntries.push_back(std::move(entry));
  return Count() - 1;
}

bool TPxMarkerList::InsertMarker(int idx, const void* data, uint8_t marker, int64_t datalen) {
  TEntry entry;
  if (idx < 0 || idx > Count() || !MakeEntry(marker, data, datalen, entry)) return false;
  fEntries.insert(fEntries.begin() + idx, std::move(entry));
  return true;
}

bool TPxMarkerList::SetMarker(int idx, uint8_t marker, const void* data, int64_t datalen) {
  TEntry entry;
  if (!InRange(idx) || !MakeEntry(marker, data, datalen, entry)) return false;
  // The copy is complete before the old entry is replaced, so data may point into the entry being
  // overwritten.
  fEntries[size_t(idx)] = std::move(entry);
  return true;
}

void TPxMarkerList::DeleteMarker(int idx) {
  if (InRange(idx)) fEntries.erase(fEntries.begin() + idx);
}

int TPxMarkerList::IndexOf(uint8_t marker) const {
  for (int i = 0; i < Count(); ++i)
    if (fEntries[size_t(i)].Type == marker) return i;
  return -1;
}

void TPxMarkerList::Assign(const TPxMarkerList* Source) {
  if (Source == nullptr || Source == this) return;
  fEntries = Source->fEntries;
}

bool TPxMarkerList::IsExifMarker(int idx) const {
  // An index outside the list has type 0 and therefore fails the first test.
  return MarkerType(idx) == kAPP1 && AsZeroTerminatedText(Data(idx)) == "Exif";
}

bool TPxMarkerList::DeleteFirstExifMarker() {
  for (int i = 0; i < Count(); ++i) {
    if (IsExifMarker(i)) {
      DeleteMarker(i);
      return true;
    }
  }
  return false;
}

void TPxMarkerList::Sort() {
  // A stable sort keeps segments with equal keys, such as several comments, in their previous
  // order.
  std::stable_sort(fEntries.begin(), fEntries.end(), [](const TEntry& a, const TEntry& b) {
    return SortKey(a.Type, a.Data) < SortKey(b.Type, b.Data);
  });
  const int first = IndexOf(kAPP1);
  if (first < 0) return;
  for (int j = first + 1; j < Count(); ++j)
    if (IsExifMarker(j)) std::swap(fEntries[size_t(first)], fEntries[size_t(j)]);
}

}  // namespace imageio
