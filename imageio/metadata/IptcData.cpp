// IPTC records in the Photoshop image resources of a JPEG's APP13 segment.
#include "imageio/metadata/IptcData.h"

#include <algorithm>

#include "imageio/metadata/JpegSegments.h"

namespace imageio {

using raster::TPxStream;

namespace {

constexpr std::string_view kResourceSignature = "8BIM";
constexpr uint8_t kRecordTag = 0x1C;
constexpr uint8_t kApplicationRecord = 2;

struct TPsResource {
  uint16_t Id;
  size_t Start;    // the signature
  size_t DataPos;  // the resource data
  size_t DataSize;
  size_t End;  // after the data and its padding to an even length
};

// The image resources of a Photoshop segment's data, up to the first that is
// malformed or runs past the data.
std::vector<TPsResource> ParseResources(std::span<const uint8_t> data) {
  std::vector<TPsResource> resources;
  size_t pos = kPhotoshopIdentifier.size();
  while (pos + 8 <= data.size() && std::equal(kResourceSignature.begin(), kResourceSignature.end(), data.begin() + pos)) {
    const uint16_t id = GetBE16(&data[pos + 4]);
    const size_t nameField = (size_t(data[pos + 6]) + 2) & ~size_t(1);  // Pascal string padded to even
    const size_t sizePos = pos + 6 + nameField;
    if (sizePos + 4 > data.size()) break;
    const size_t size = GetBE32(&data[sizePos]);
    const size_t dataPos = sizePos + 4;
    if (size > data.size() - dataPos) break;
    const size_t end = std::min(dataPos + size + (size & 1), data.size());
    resources.push_back({id, pos, dataPos, size, end});
    pos = end;
  }
  return resources;
}

// Record 2 data sets of an IPTC resource, in file order; data set 0 and the
// records of other record numbers are passed over.
void ParseRecords(std::span<const uint8_t> data, TIptcList& list) {
  size_t pos = 0;
  while (pos + 5 <= data.size() && data[pos] == kRecordTag) {
    const size_t length = GetBE16(&data[pos + 3]);
    if (length > kMaxIptcValue || length > data.size() - pos - 5) break;  // extended or truncated
    if (data[pos + 1] == kApplicationRecord && data[pos + 2] != 0) {
      TIptcSegment& segment = list.Add();
      segment.IptcType = data[pos + 2];
      segment.Value.assign(reinterpret_cast<const char*>(&data[pos + 5]), length);
    }
    pos += 5 + length;
  }
}

// The IPTC resource holding the records, padded to an even length; empty when a value is too long.
std::vector<uint8_t> MakeIptcResource(const TIptcList& list) {
  std::vector<uint8_t> records;
  for (const TIptcSegment& segment : list) {
    if (segment.Value.size() > kMaxIptcValue) return {};
    records.insert(records.end(), {kRecordTag, kApplicationRecord, segment.IptcType});
    PutBE16(records, uint32_t(segment.Value.size()));
    PutText(records, segment.Value);
  }
  std::vector<uint8_t> resource;
  PutText(resource, kResourceSignature);
  PutBE16(resource, kIptcResource);
  PutBE16(resource, 0);  // empty name
  PutBE32(resource, uint32_t(records.size()));
  resource.insert(resource.end(), records.begin(), records.end());
  if (records.size() & 1) resource.push_back(0);
  return resource;
}

}  // namespace

TIptcSegment* TIptcList::GetSegmentByType(uint8_t type) {
  auto it = std::find_if(FItems.rbegin(), FItems.rend(), [&](const TIptcSegment& s) { return s.IptcType == type; });
  return it == FItems.rend() ? nullptr : &*it;
}

const TIptcSegment* TIptcList::GetSegmentByType(uint8_t type) const {
  return const_cast<TIptcList*>(this)->GetSegmentByType(type);
}

std::string TIptcList::GetTypeValue(uint8_t type) const {
  const TIptcSegment* segment = GetSegmentByType(type);
  return segment ? segment->Value : std::string();
}

void TIptcList::SetTypeValue(uint8_t type, std::string_view value) {
  TIptcSegment* segment = GetSegmentByType(type);
  if (!segment) {
    segment = &Add();
    segment->IptcType = type;
  }
  segment->Value = value;
}

bool TIptcData::ReadIPTC(const std::string& fileName) {
  Clear();
  raster::TPxWideFileStream file(fileName, raster::TPxWideFileStream::fmOpenRead |
                                               raster::TPxWideFileStream::fmShareDenyWrite);
  raster::TPxBufferedReadStream buffered(file, 1 << 16, false);
  return ReadIPTCFromStream(buffered);
}

bool TIptcData::ReadIPTCFromStream(TPxStream& stream) {
  Clear();
  TJpegSegment segment;
  if (!FindJpegSegment(stream, kMarkerAPP13, kPhotoshopIdentifier, segment)) return false;
  const std::vector<uint8_t> data = ReadSegmentData(stream, segment);
  for (const TPsResource& resource : ParseResources(data))
    if (resource.Id == kIptcResource)
      ParseRecords(std::span(data).subspan(resource.DataPos, resource.DataSize), FIptcSegments);
  return true;
}

bool TIptcData::AddJpegITPC(TPxStream& stream) const {
  if (!HasIptc()) return true;
  const std::vector<uint8_t> iptc = MakeIptcResource(FIptcSegments);
  std::vector<uint8_t> jpeg;
  if (iptc.empty() || !ReadWholeStream(stream, jpeg)) return false;
  raster::TPxMemStream source(jpeg);
  std::vector<TJpegSegment> removed;
  std::vector<uint8_t> data(kPhotoshopIdentifier.begin(), kPhotoshopIdentifier.end());
  int64_t insertAt = 0;
  TJpegSegment found;
  if (FindJpegSegment(source, kMarkerAPP13, kPhotoshopIdentifier, found)) {
    // Keep the segment's other resources; the new IPTC resource follows them.
    const std::vector<uint8_t> old = ReadSegmentData(source, found);
    for (const TPsResource& resource : ParseResources(old)) {
      if (resource.Id == kIptcResource) continue;
      const size_t end = resource.DataPos + resource.DataSize;
      data.insert(data.end(), old.begin() + resource.Start, old.begin() + end);
      if (resource.DataSize & 1) data.push_back(0);  // even when the old segment ended without its padding
    }
    removed.push_back(found);
    insertAt = found.Start();
  } else if (FindJpegSegment(source, kMarkerDQT, {}, found)) {
    insertAt = found.Start();
  } else {
    return false;
  }
  data.insert(data.end(), iptc.begin(), iptc.end());
  if (int64_t(data.size()) > kMaxSegmentLength - 2) return false;
  return ReplaceStreamContent(stream, SpliceJpeg(jpeg, removed, insertAt, MakeJpegSegment(kMarkerAPP13, data)));
}

}  // namespace imageio
