// IPTC records: the item list and the Photoshop resource-block reader and writer.
#include "imageio/params/PxIPTCInfoList.h"

#include <cstring>
#include <limits>

namespace imageio {

namespace {

// Holds IPTC datasets as an ordered list and converts it to and from tagged bytes, either bare or
// wrapped in a Photoshop image resource. Loading empties the list, narrows the buffer to the IPTC
// bytes and lets ParseDatasets append the items; saving writes them in list order. Edits set
// fUserChanged, and a load that reaches its parsing step clears it at the end.
constexpr uint8_t kTagMarker = 0x1C;
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";  // then a zero byte
constexpr size_t kPhotoshopHeaderSize = sizeof(kPhotoshopSignature);
constexpr uint32_t kIptcResourceId = 0x0404;
// 14 bytes of signature with its zero, 4 of "8BIM", 2 of resource id and 2 of empty name put the
// length at offset 22.
constexpr size_t kLengthFieldOffset = 22;  // of the 26-byte header SaveToStandardBuffer writes
// From this length on, the top bit of a two-byte length would be set, and that bit marks the
// extended form.
constexpr int64_t kShortLengthLimit = 0x8000;

uint32_t BE16(std::span<const uint8_t> d, size_t at) { return uint32_t(d[at]) << 8 | d[at + 1]; }
uint32_t BE32(std::span<const uint8_t> d, size_t at) { return BE16(d, at) << 16 | BE16(d, at + 2); }

void PutBE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

bool StartsWith(std::span<const uint8_t> d, const char* text, size_t n) {
  return d.size() >= n && std::memcmp(d.data(), text, n) == 0;
}

// Walks a list of image resources (signature, id, Pascal name padded to even
// length, 32-bit size, data padded to even length) to the 8BIM IPTC resource.
// Its data are cut at the block's end. False when the walk finds none.
bool FindIptcResource(std::span<const uint8_t> block, std::span<const uint8_t>& found) {
  const uint64_t n = block.size();
  uint64_t pos = 0;
  while (pos + 12 <= n) {
    // Length byte plus name, rounded up to even: a name of 0 characters takes 2 bytes, 3 take 4,
    // and 4 take 6.
    const uint64_t nameField = (uint64_t(block[pos + 6]) + 2) & ~uint64_t(1);
    const uint64_t sizeAt = pos + 6 + nameField;
    if (sizeAt + 4 > n) return false;
    const uint64_t size = BE32(block, sizeAt);
    const uint64_t dataAt = sizeAt + 4;
    if (StartsWith(block.subspan(pos), "8BIM", 4) && BE16(block, pos + 4) == kIptcResourceId) {
      // The check on sizeAt keeps dataAt within n, so the subtraction cannot wrap.
      found = block.subspan(dataAt, std::min(size, n - dataAt));
      return true;
    }
    // The sum is 64-bit, so a huge 32-bit size moves pos past the end and stops the loop instead
    // of wrapping back.
    pos = dataAt + size + (size & 1);
  }
  return false;
}

}  // namespace

int TPxIPTCInfoList::AddStringItem(int32_t ARecordNumber, int32_t ADataSet, std::string_view Value) {
  return InsertStringItem(Count(), ARecordNumber, ADataSet, Value);
}

int TPxIPTCInfoList::InsertStringItem(int idx, int32_t ARecordNumber, int32_t ADataSet, std::string_view Value) {
  // An index equal to Count() is allowed and appends, which is how AddStringItem uses it.
  if (idx < 0 || idx > Count() || Value.size() > size_t(std::numeric_limits<int32_t>::max())) return -1;
  TItem item{ARecordNumber, ADataSet, std::vector<uint8_t>(Value.begin(), Value.end())};
  fItems.insert(fItems.begin() + idx, std::move(item));
  fUserChanged = true;
  return idx;
}

int TPxIPTCInfoList::AddBufferItem(int32_t ARecordNumber, int32_t ADataSet, const void* Buffer,
                                   int64_t BufferLength) {
  if (BufferLength < 0 || BufferLength > std::numeric_limits<int32_t>::max()) return -1;
  // A null buffer is accepted with length 0 and stores an empty item, which saving later leaves
  // out.
  if (BufferLength > 0 && Buffer == nullptr) return -1;
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  fItems.push_back(TItem{ARecordNumber, ADataSet, std::vector<uint8_t>(bytes, bytes + BufferLength)});
  fUserChanged = true;
  return Count() - 1;
}

// The pointer leads into the item's own storage, so fetch it again after any change to the list.
// An empty item may also give null, so null alone does not prove a bad index.
const uint8_t* TPxIPTCInfoList::GetItemData(int idx) const {
  return InRange(idx) ? fItems[size_t(idx)].Data.data() : nullptr;
}

int32_t TPxIPTCInfoList::GetItemLength(int idx) const {
  return InRange(idx) ? int32_t(fItems[size_t(idx)].Data.size()) : 0;
}

std::span<const uint8_t> TPxIPTCInfoList::ItemBytes(int idx) const {
  if (!InRange(idx)) return {};
  return fItems[size_t(idx)].Data;
}

int32_t TPxIPTCInfoList::RecordNumber(int idx) const { return InRange(idx) ? fItems[size_t(idx)].Record : 0; }

int32_t TPxIPTCInfoList::DataSet(int idx) const { return InRange(idx) ? fItems[size_t(idx)].DataSet : 0; }

int TPxIPTCInfoList::IndexOf(int32_t ARecordNumber, int32_t ADataSet) const {
  for (int i = 0; i < Count(); ++i)
    if (fItems[size_t(i)].Record == ARecordNumber && fItems[size_t(i)].DataSet == ADataSet) return i;
  return -1;
}

void TPxIPTCInfoList::DeleteItem(int idx) {
  if (!InRange(idx)) return;
  fItems.erase(fItems.begin() + idx);
  fUserChanged = true;
}

void TPxIPTCInfoList::Clear() {
  fItems.clear();
  fUserChanged = true;
}

void TPxIPTCInfoList::Assign(const TPxIPTCInfoList* Source) {
  if (Source == nullptr) return;
  if (Source != this) fItems = Source->fItems;
  fUserChanged = true;
}

std::vector<uint8_t> TPxIPTCInfoList::SaveToStandardBuffer(bool WriteHeader) const {
  std::vector<uint8_t> out;
  if (fItems.empty()) return out;
  if (WriteHeader) {
    // Signature, "8BIM", the IPTC resource id, an empty name padded to even, the length (set below).
    out.assign(kPhotoshopSignature, kPhotoshopSignature + kPhotoshopHeaderSize);
    out.insert(out.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  } else {
    // The record-version dataset: record 2, dataset 0, length 2, version 2.
    out = {kTagMarker, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
  }
  uint64_t total = 0;
  for (const TItem& item : fItems) {
    const int64_t len = int64_t(item.Data.size());
    // The bare form has already written its own version dataset, so a stored one would appear
    // twice there.
    if ((item.Record == 2 && item.DataSet == 0) || len == 0) continue;
    out.push_back(kTagMarker);
    out.push_back(uint8_t(item.Record));
    out.push_back(uint8_t(item.DataSet));
    if (len < kShortLengthLimit) {
      PutBE(out, uint64_t(len), 2);
      total += uint64_t(len) + 5;
    } else {
      // 0x8004 is the extended mark: the top bit set, and 4 as the number of length bytes that
      // follow.
      out.push_back(0x80);
      out.push_back(0x04);
      PutBE(out, uint64_t(len), 4);
      // Tag header plus data: 3 bytes of data count 8 in the short form, 40000 count 40009 here.
      total += uint64_t(len) + 9;
    }
    out.insert(out.end(), item.Data.begin(), item.Data.end());
  }
  if (total > std::numeric_limits<uint32_t>::max()) return {};
  // The pad byte is not in total; FindIptcResource likewise rounds an odd size up itself. In a
  // bare list the zero is no tag marker, so ParseDatasets stops there.
  if (out.size() % 2 != 0) out.push_back(0);
  if (WriteHeader)
    for (int i = 0; i < 4; ++i) out[kLengthFieldOffset + size_t(i)] = uint8_t(total >> (8 * (3 - i)));
  return out;
}

// Appends to fItems without clearing it or touching fUserChanged; both are left to
// LoadFromStandardBuffer. For a bare list, 1C 1C 02 05 must start at the second 1C, or the marker
// would be read as record number 28.
void TPxIPTCInfoList::ParseDatasets(std::span<const uint8_t> data, bool bare) {
  const uint64_t n = data.size();
  uint64_t pos = 0;
  while (pos < n && data[pos] != kTagMarker) ++pos;
  // A bare list may be preceded by a run of tag-marker bytes: start at its last one.
  while (bare && pos + 1 < n && data[pos + 1] == kTagMarker) ++pos;
  while (pos + 5 <= n && data[pos] == kTagMarker) {
    uint64_t start = pos + 5;
    int64_t len = BE16(data, pos + 3);
    if (data[pos + 3] & 0x80) {
      if (pos + 9 > n) break;
      const int32_t extended = int32_t(BE32(data, pos + 5));
      // A negative length counts by its magnitude, so FFFFFFFE means 2. Widening before the
      // negation keeps the lowest 32-bit value from overflowing.
      len = extended < 0 ? -int64_t(extended) : int64_t(extended);
      start = pos + 9;
    }
    // An item that runs past the end is dropped whole and ends the parse; those before it stay.
    if (start + uint64_t(len) > n) break;
    fItems.push_back(TItem{data[pos + 1], data[pos + 2], {}});
    fItems.back().Data.assign(data.begin() + start, data.begin() + (start + uint64_t(len)));
    pos = start + uint64_t(len);
  }
}

bool TPxIPTCInfoList::LoadFromStandardBuffer(const void* Buffer, int64_t BufferLength) {
  // Comes before the argument check, so a null or empty buffer also empties the list, and
  // fUserChanged stays set.
  Clear();
  if (BufferLength <= 0 || Buffer == nullptr) return false;
  const std::span<const uint8_t> all(static_cast<const uint8_t*>(Buffer), size_t(BufferLength));
  std::span<const uint8_t> datasets;
  bool bare = false;
  if (StartsWith(all, kPhotoshopSignature, kPhotoshopHeaderSize - 1)) {
    // The test above compares 13 characters without the zero, so a buffer of just those 13 must
    // not be skipped by 14.
    const size_t skip = std::min(all.size(), kPhotoshopHeaderSize);
    // The result can be ignored: when nothing is found, datasets stays empty, no item is added and
    // the load returns false.
    FindIptcResource(all.subspan(skip), datasets);
  } else if (StartsWith(all, "8BIM", 4)) {
    FindIptcResource(all, datasets);
  } else {
    datasets = all;
    bare = true;
  }
  ParseDatasets(datasets, bare);
  // Must follow Clear, which sets the flag.
  fUserChanged = false;
  return Count() > 0;
}

}  // namespace imageio
