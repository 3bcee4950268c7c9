// Page removal of the TIFF codec: the pages kept are copied into a new file
// in the source's byte order, their strips, tiles, value blocks, Exif and GPS
// directories and JPEG interchange data carried along and re-pointed.
#include <algorithm>
#include <optional>
#include <span>
#include <set>
#include <vector>

#include "codecs/tiff/TIFFCodec.h"
#include "codecs/tiff/TIFFValues.h"
#include "imageio/params/TIFFEnv.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325;
constexpr uint16_t kJpegInterchange = 513, kJpegInterchangeLength = 514;
constexpr uint16_t kExifIFD = 34665, kGPSIFD = 34853, kInteropIFD = 40965;
// Offsets into parts of the file this copy does not follow: dropped.
constexpr uint16_t kDroppedPointers[] = {288, 289, 330};
// Sub-directories nest at most this deep (Exif, then its interoperability directory).
constexpr int kMaxSubDepth = 2;

struct TEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Value[4] = {};
  int64_t Size() const { return int64_t(Count) * TIFFTypeSize(Type); }
};

class TPageCopier {
 public:
  TPageCopier(raster::TPxStream& stream, int64_t start, bool intel) : fIntel(intel) {
    fEnv.Stream = &stream;
    fEnv.StreamBase = start;
    fEnv.Intel = intel;
    fSourceSize = stream.Size() - start;
    // A copy never needs much more than the source: shared strips copied twice stop here.
    fCap = fSourceSize * 2 + 65536;
  }

  bool Overflowed() const { return fOverflow; }
  std::vector<uint8_t>& Result() { return fOut; }
  int64_t SourceSize() const { return fSourceSize; }

  uint32_t Get16(const uint8_t* p) const { return TIFFGet16(p, fIntel); }
  uint32_t Get32(const uint8_t* p) const { return TIFFGet32(p, fIntel); }

  void Set16(size_t at, uint32_t v) {
    const uint8_t a = uint8_t(v), b = uint8_t(v >> 8);
    fOut[at] = fIntel ? a : b;
    fOut[at + 1] = fIntel ? b : a;
  }
  void Set32(size_t at, uint32_t v) {
    Set16(fIntel ? at : at + 2, v & 0xFFFF);
    Set16(fIntel ? at + 2 : at, v >> 16);
  }
  // Room for n more bytes at the end (at an even position when asked); false past the cap.
  bool Grow(int64_t n, bool even, size_t& at) {
    if (even && (fOut.size() & 1) != 0) fOut.push_back(0);
    if (int64_t(fOut.size()) + n > fCap || int64_t(fOut.size()) + n > int64_t(UINT32_MAX)) {
      fOverflow = true;
      return false;
    }
    at = fOut.size();
    fOut.resize(fOut.size() + size_t(n));
    return true;
  }
  // Len source bytes at Offset appended; false when they do not lie in the source.
  bool CopyBlock(uint32_t offset, int64_t len, bool even, uint32_t& newOffset) {
    if (len < 0 || int64_t(offset) + len > fSourceSize) return false;
    size_t at = 0;
    if (!Grow(len, even, at)) return false;
    if (len > 0 && !TIFFReadBytesAt(fEnv, offset, fOut.data() + at, len)) {
      fOut.resize(at);
      return false;
    }
    newOffset = uint32_t(at);
    return true;
  }

  // The entries of the directory at Offset and its next-directory link; false
  // when the directory does not lie in the source.
  bool ReadIFD(uint32_t offset, std::vector<TEntry>& entries, uint32_t& next) const {
    uint8_t b[4];
    if (!TIFFReadBytesAt(fEnv, offset, b, 2)) return false;
    const uint32_t n = Get16(b);
    std::vector<uint8_t> raw(size_t(n) * kTIFFEntrySize);
    if (!TIFFReadBytesAt(fEnv, int64_t(offset) + 2, raw.data(), int64_t(raw.size()))) return false;
    entries.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = raw.data() + size_t(i) * kTIFFEntrySize;
      entries[i] = {uint16_t(Get16(e)), uint16_t(Get16(e + 2)), Get32(e + 4), {e[8], e[9], e[10], e[11]}};
    }
    next = TIFFReadBytesAt(fEnv, int64_t(offset) + 2 + int64_t(raw.size()), b, 4) ? Get32(b) : 0;
    return true;
  }

  // The SHORT or LONG values of an entry (empty for other types or data outside the source).
  std::vector<uint32_t> Values(const TEntry& e) const {
    std::vector<uint32_t> v;
    const bool wide = e.Type == 4 || e.Type == 13;  // LONG or IFD
    if ((e.Type != 3 && !wide) || e.Size() > fSourceSize) return v;
    std::vector<uint8_t> bytes(size_t(e.Size()));
    if (e.Size() <= 4) std::copy(e.Value, e.Value + bytes.size(), bytes.begin());
    else if (!TIFFReadBytesAt(fEnv, Get32(e.Value), bytes.data(), e.Size())) return v;
    for (size_t i = 0; i < e.Count; ++i) v.push_back(wide ? Get32(&bytes[i * 4]) : Get16(&bytes[i * 2]));
    return v;
  }

  // A directory written at the end of the result (its entries at Value of
  // each, in file order) with a next link of 0; answers its offset and the
  // position of its link.
  uint32_t WriteIFD(const std::vector<TEntry>& entries, size_t& link) {
    size_t at = 0;
    if (!Grow(2 + int64_t(entries.size()) * kTIFFEntrySize + 4, true, at)) return 0;
    Set16(at, uint32_t(entries.size()));
    size_t e = at + 2;
    for (const TEntry& t : entries) {
      Set16(e, t.Tag);
      Set16(e + 2, t.Type);
      Set32(e + 4, t.Count);
      std::copy(t.Value, t.Value + 4, fOut.begin() + ptrdiff_t(e + 8));
      e += kTIFFEntrySize;
    }
    link = e;
    Set32(link, 0);
    return uint32_t(at);
  }

  // The value field holding a 32-bit offset in file order.
  void PointAt(TEntry& e, uint32_t offset) {
    const uint8_t b[4] = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(offset >> 24)};
    for (int i = 0; i < 4; ++i) e.Value[i] = fIntel ? b[i] : b[3 - i];
  }
  // LONG values into an entry: inside it for one value, else appended.
  bool PutLongs(TEntry& e, const std::vector<uint32_t>& values) {
    e.Type = 4;
    e.Count = uint32_t(values.size());
    if (values.size() <= 1) {
      PointAt(e, values.empty() ? 0 : values[0]);
      return true;
    }
    size_t at = 0;
    if (!Grow(int64_t(values.size()) * 4, true, at)) return false;
    for (size_t i = 0; i < values.size(); ++i) Set32(at + i * 4, values[i]);
    PointAt(e, uint32_t(at));
    return true;
  }

  // Copies a page's directory with what it points at; false when the result grows too large.
  bool CopyPage(std::vector<TEntry> entries, size_t& link, uint32_t& offset) {
    std::vector<uint32_t> newCounts[2];
    std::vector<TEntry> kept;
    for (TEntry e : entries) {
      if (std::find(std::begin(kDroppedPointers), std::end(kDroppedPointers), e.Tag) != std::end(kDroppedPointers))
        continue;
      if (e.Tag == kStripOffsets || e.Tag == kTileOffsets) {
        const bool strips = e.Tag == kStripOffsets;
        if (!CopyUnits(e, entries, strips ? kStripByteCounts : kTileByteCounts, newCounts[strips ? 0 : 1]))
          return false;
      } else if (e.Tag == kJpegInterchange) {
        const std::vector<uint32_t> at = Values(e);
        const std::vector<uint32_t> len = ValuesOf(entries, kJpegInterchangeLength);
        uint32_t moved = 0;
        if (at.size() != 1 || len.size() != 1 || !CopyBlock(at[0], std::min<int64_t>(len[0], fSourceSize - at[0]),
                                                             false, moved)) {
          if (fOverflow) return false;
          continue;
        }
        PointAt(e, moved);
      } else if (e.Tag == kExifIFD || e.Tag == kGPSIFD) {
        if (!CopySubIFD(e, 1)) {
          if (fOverflow) return false;
          continue;
        }
      } else if (e.Tag != kStripByteCounts && e.Tag != kTileByteCounts && !CopyValue(e)) {
        if (fOverflow) return false;
        continue;
      }
      kept.push_back(e);
    }
    for (TEntry& e : kept) {
      if (e.Tag == kStripByteCounts && !PutLongs(e, newCounts[0])) return false;
      if (e.Tag == kTileByteCounts && !PutLongs(e, newCounts[1])) return false;
    }
    offset = WriteIFD(kept, link);
    return !fOverflow;
  }

 private:
  std::vector<uint32_t> ValuesOf(const std::vector<TEntry>& entries, uint16_t tag) const {
    for (const TEntry& e : entries)
      if (e.Tag == tag) return Values(e);
    return {};
  }

  // Value data of more than 4 bytes carried over; false when it does not lie in the source.
  bool CopyValue(TEntry& e) {
    if (e.Size() <= 4) return true;
    uint32_t moved = 0;
    if (!CopyBlock(Get32(e.Value), e.Size(), true, moved)) return false;
    PointAt(e, moved);
    return true;
  }

  // Each strip or tile copied, bounded by the source and by the shorter of the
  // offset and count arrays; the counts become the bytes copied.
  bool CopyUnits(TEntry& e, const std::vector<TEntry>& entries, uint16_t countTag, std::vector<uint32_t>& counts) {
    const std::vector<uint32_t> offsets = Values(e);
    const std::vector<uint32_t> lengths = ValuesOf(entries, countTag);
    std::vector<uint32_t> moved(offsets.size(), 0);
    counts.assign(offsets.size(), 0);
    for (size_t j = 0; j < offsets.size() && j < lengths.size(); ++j) {
      if (int64_t(offsets[j]) >= fSourceSize) continue;
      const int64_t len = std::min<int64_t>(lengths[j], fSourceSize - offsets[j]);
      if (!CopyBlock(offsets[j], len, false, moved[j])) return false;
      counts[j] = uint32_t(len);
    }
    return PutLongs(e, moved);
  }

  // An Exif, GPS or interoperability directory copied with its values.
  bool CopySubIFD(TEntry& e, int depth) {
    const std::vector<uint32_t> at = Values(e);
    if (at.size() != 1 || depth > kMaxSubDepth || !fSubVisited.insert(at[0]).second) return false;
    std::vector<TEntry> entries;
    uint32_t next = 0;
    if (!ReadIFD(at[0], entries, next)) return false;
    std::vector<TEntry> kept;
    for (TEntry s : entries) {
      const bool ok = s.Tag == kInteropIFD ? CopySubIFD(s, depth + 1) : CopyValue(s);
      if (fOverflow) return false;
      if (ok) kept.push_back(s);
    }
    size_t link = 0;
    const uint32_t offset = WriteIFD(kept, link);
    if (fOverflow) return false;
    PointAt(e, offset);
    e.Type = 4;
    e.Count = 1;
    return true;
  }

  TTIFFEnv fEnv;
  bool fIntel;
  int64_t fSourceSize = 0;
  int64_t fCap = 0;
  bool fOverflow = false;
  std::vector<uint8_t> fOut;
  std::set<uint32_t> fSubVisited;
};

}  // namespace

namespace {

// The pages kept, or nothing when the stream holds no TIFF or the copy fails (the stream unchanged).
std::optional<int32_t> RemovePages(raster::TPxStream& Stream, std::span<const int32_t> Indices) {
  const int64_t start = Stream.Position();
  TTIFFEnv probe;
  probe.Stream = &Stream;
  probe.StreamBase = start;
  uint8_t header[8];
  if (!TIFFReadBytesAt(probe, 0, header, 8)) return std::nullopt;
  const bool intel = header[0] == 'I' && header[1] == 'I';
  if (!intel && !(header[0] == 'M' && header[1] == 'M')) return std::nullopt;
  TPageCopier copier(Stream, start, intel);
  std::vector<uint8_t>& out = copier.Result();
  out.assign(header, header + 8);
  copier.Set32(4, 0);
  size_t link = 4;
  const std::set<int32_t> remove(Indices.begin(), Indices.end());
  std::set<uint32_t> visited;
  int32_t kept = 0;
  uint32_t at = copier.Get32(header + 4);
  for (int32_t i = 0; at != 0 && i < kTIFFMaxDirectories && visited.insert(at).second; ++i) {
    std::vector<TEntry> entries;
    uint32_t next = 0;
    if (!copier.ReadIFD(at, entries, next)) break;
    if (!remove.contains(i)) {
      size_t newLink = 0;
      uint32_t offset = 0;
      if (!copier.CopyPage(std::move(entries), newLink, offset)) return std::nullopt;
      copier.Set32(link, offset);
      link = newLink;
      ++kept;
    }
    at = next;
  }
  Stream.SetPosition(start);
  Stream.WriteBuffer(out.data(), int64_t(out.size()));
  Stream.SetSize(start + int64_t(out.size()));
  Stream.SetPosition(start);
  return kept;
}

}  // namespace

int32_t RemoveTIFFPages(raster::TPxStream& Stream, std::span<const int32_t> Indices) {
  return RemovePages(Stream, Indices).value_or(0);
}

int32_t DeleteTIFFPage(raster::TPxStream& Stream, int32_t Index, TProgressRec& Progress) {
  const int64_t start = Stream.Position();
  const int32_t pages = CountTIFFImages(Stream);
  Stream.SetPosition(start);
  if (pages == 0 || Index < 0 || Index >= pages) {
    Progress.Abort();
    return 0;
  }
  const int32_t index[1] = {Index};
  const std::optional<int32_t> kept = RemovePages(Stream, index);
  if (!kept) Progress.Abort();
  return kept.value_or(0);
}

}  // namespace codecs
