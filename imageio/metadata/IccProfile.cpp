// ICC profile bytes and their APP2 chunks in JPEG files.
#include "imageio/metadata/IccProfile.h"

#include <algorithm>

#include "imageio/metadata/JpegSegments.h"
#include "raster/core/PxLimits.h"

namespace imageio {

using raster::TPxStream;
using raster::TPxWideFileStream;

namespace {

// Holds an ICC profile as plain bytes and moves it between files, streams and the APP2 segments of
// a JPEG. Reading collects the numbered chunks, sorts them, insists on a complete set and joins
// their payloads. Writing cuts the bytes into numbered chunks and splices them in where the old
// ones were, or before the first DQT marker. The profile's content is not interpreted here.
constexpr int64_t kChunkHeader = int64_t(kIccIdentifier.size()) + 2;  // identifier, sequence, count

struct TIccChunk {
  uint8_t Sequence;
  uint8_t Count;
  TJpegSegment Segment;
};

// The well-formed ICC chunks before the scan, in file order.
std::vector<TIccChunk> CollectChunks(TPxStream& stream) {
  std::vector<TIccChunk> chunks;
  for (const TJpegSegment& segment : FindJpegSegments(stream, kMarkerAPP2, kIccIdentifier)) {
    // Later code subtracts and skips kChunkHeader bytes without testing again, so shorter segments
    // must be dropped here.
    if (segment.DataSize() < kChunkHeader) continue;
    uint8_t numbers[2];
    stream.SetPosition(segment.DataPos() + int64_t(kIccIdentifier.size()));
    stream.ReadBuffer(numbers, 2);
    if (numbers[0] != 0 && numbers[1] != 0) chunks.push_back({numbers[0], numbers[1], segment});
  }
  return chunks;
}

// True when the chunks, ordered by sequence, are exactly 1..count of one count.
bool OrderCompleteProfile(std::vector<TIccChunk>& chunks) {
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const TIccChunk& a, const TIccChunk& b) { return a.Sequence < b.Sequence; });
  // Sequences 1, 1, 2 fail at the second chunk, where 2 is expected; a gap fails the same way, as
  // does a chunk that states another total.
  for (size_t i = 0; i < chunks.size(); ++i)
    if (chunks[i].Sequence != i + 1 || chunks[i].Count != chunks.size()) return false;
  return !chunks.empty();
}

}  // namespace

void TIccProfile::Assign(const TIccProfile& other) { FIccData = other.FIccData; }

void TIccProfile::LoadFromStream(TPxStream& stream) {
  Clear();
  if (!ReadWholeStream(stream, FIccData)) throw EImageryError("ICC profile too large");
}

void TIccProfile::LoadFromFile(const std::string& fileName) {
  TPxWideFileStream file(fileName, TPxWideFileStream::fmOpenRead | TPxWideFileStream::fmShareDenyWrite);
  LoadFromStream(file);
}

void TIccProfile::SaveToStream(TPxStream& stream) const {
  // Replaces the whole stream whatever its position; truncating first keeps the tail of longer old
  // content from surviving.
  stream.SetSize(0);
  stream.SetPosition(0);
  stream.WriteBuffer(FIccData);
}

void TIccProfile::SaveToFile(const std::string& fileName) const {
  TPxWideFileStream file(fileName, TPxWideFileStream::fmCreate);
  SaveToStream(file);
  file.Close();
}

bool TIccProfile::ReadIcc(const std::string& fileName) {
  Clear();
  TPxWideFileStream file(fileName, TPxWideFileStream::fmOpenRead | TPxWideFileStream::fmShareDenyWrite);
  raster::TPxBufferedReadStream buffered(file, 1 << 16, false);
  return ReadIccFromStream(buffered);
}

bool TIccProfile::ReadIccFromStream(TPxStream& stream) {
  Clear();
  std::vector<TIccChunk> chunks = CollectChunks(stream);
  if (!OrderCompleteProfile(chunks)) return false;
  int64_t total = 0;
  for (const TIccChunk& chunk : chunks) total += chunk.Segment.DataSize() - kChunkHeader;
  // Tested before the reserve, so an oversized total is refused before memory is taken for it.
  if (!raster::PxBlobWithinLimits(total)) return false;
  FIccData.reserve(size_t(total));
  for (const TIccChunk& chunk : chunks) {
    const std::vector<uint8_t> data = ReadSegmentData(stream, chunk.Segment);
    FIccData.insert(FIccData.end(), data.begin() + kChunkHeader, data.end());
  }
  // A complete set of chunks with no payload still counts as no profile.
  return HasIcc();
}

std::vector<uint8_t> TIccProfile::MakeChunks() const {
  const int64_t size = int64_t(FIccData.size());
  // Rounds up: exactly kIccChunkData bytes make one chunk, one byte more makes two, and an empty
  // profile makes none.
  const int64_t count = (size + kIccChunkData - 1) / kIccChunkData;
  // Sequence and count are each stored in one byte below, so the limit is tested before any chunk
  // is built.
  if (count > kIccMaxChunks) throw EImageryError("ICC profile too large for JPEG");
  std::vector<uint8_t> out;
  // The extra 4 bytes per chunk are the segment's marker and length field.
  out.reserve(size_t(size + count * (kChunkHeader + 4)));
  for (int64_t i = 0; i < count; ++i) {
    const int64_t from = i * kIccChunkData;
    const int64_t n = std::min(kIccChunkData, size - from);
    std::vector<uint8_t> data(kIccIdentifier.begin(), kIccIdentifier.end());
    data.push_back(uint8_t(i + 1));
    data.push_back(uint8_t(count));
    data.insert(data.end(), FIccData.begin() + from, FIccData.begin() + from + n);
    const std::vector<uint8_t> segment = MakeJpegSegment(kMarkerAPP2, data);
    out.insert(out.end(), segment.begin(), segment.end());
  }
  return out;
}

bool TIccProfile::AddJpegICC(TPxStream& stream) const {
  // Without a profile the stream is left as it is, including a profile already embedded there.
  if (!HasIcc()) return true;
  const std::vector<uint8_t> chunks = MakeChunks();
  std::vector<uint8_t> jpeg;
  if (!ReadWholeStream(stream, jpeg)) return false;
  raster::TPxMemStream source(jpeg);
  const std::vector<TJpegSegment> existing = FindJpegSegments(source, kMarkerAPP2, kIccIdentifier);
  int64_t insertAt = 0;
  TJpegSegment dqt;
  if (!existing.empty())
    insertAt = existing.front().Start();
  else if (FindJpegSegment(source, kMarkerDQT, {}, dqt))
    insertAt = dqt.Start();
  else
    return false;
  // Positions in existing and insertAt refer to the unchanged jpeg bytes, so removal and insertion
  // happen in one splice. The stream is written only here, once the new content is complete.
  return ReplaceStreamContent(stream, SpliceJpeg(jpeg, existing, insertAt, chunks));
}

}  // namespace imageio
