// JPEG segment walking and file rebuilding for the metadata containers.
#include "imageio/metadata/JpegSegments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/ExtendedAttributes.h"
#include "raster/core/PxLimits.h"

namespace imageio {

using raster::TPxStream;
using raster::TSeekOrigin;

namespace {

// Walks the length-bearing segments of a JPEG and rebuilds the file around changed ones.
// WalkJpegSegments does the parsing; the finders and the frame reader are visitors over it,
// sharing the stream's position, which it resets at the start and after each visit. A change runs
// on bytes in memory: ReadWholeStream loads them, MakeJpegSegment builds the new segment,
// SpliceJpeg joins the pieces, and ReplaceStreamContent or SaveOverFile stores the result.
constexpr uint8_t kMarkerSOI = 0xD8;
constexpr uint8_t kMarkerEOI = 0xD9;
constexpr uint8_t kMarkerSOS = 0xDA;

// Markers that stand alone, without a length: TEM and the restart markers.
bool IsStandAlone(uint8_t code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

// The -1 for a failed read lies outside 0 to 255, so the end of the stream can't pass for a data
// byte.
int ReadByte(TPxStream& stream) {
  uint8_t b = 0;
  return stream.Read(&b, 1) == 1 ? b : -1;
}

// The next marker code after FF and any fill bytes; -1 when the bytes are not a marker.
int NextMarker(TPxStream& stream) {
  if (ReadByte(stream) != 0xFF) return -1;
  int code = ReadByte(stream);
  while (code == 0xFF) code = ReadByte(stream);
  return code;
}

}  // namespace

// True means only that the stream began with FF D8. A walk that breaks off at damaged data also
// answers true, and the segments visited until then stand.
bool WalkJpegSegments(TPxStream& stream, const TJpegSegmentVisitor& visit) {
  const int64_t size = stream.Size();
  stream.SetPosition(0);
  if (ReadByte(stream) != 0xFF || ReadByte(stream) != kMarkerSOI) return false;
  for (;;) {
    // Taken before the fill bytes are skipped, so FF FF E1 starting at 20 gives FirstByte 20 and
    // LengthPos 23.
    const int64_t firstByte = stream.Position();
    const int code = NextMarker(stream);
    if (code < 0 || code == kMarkerSOS || code == kMarkerEOI) return true;
    if (IsStandAlone(uint8_t(code))) continue;
    TJpegSegment segment;
    segment.Marker = uint8_t(code);
    segment.FirstByte = firstByte;
    segment.LengthPos = stream.Position();
    uint8_t len[2];
    if (stream.Read(len, 2) != 2) return true;
    segment.Length = GetBE16(len);
    // Checked before the visit, so a visitor can rely on DataSize() being at least 0 and on the
    // data lying inside the stream.
    if (segment.Length < 2 || segment.End() > size) return true;
    if (!visit(segment)) return true;
    // An absolute seek, so a visitor may read anywhere in the stream without upsetting the walk.
    stream.SetPosition(segment.End());
  }
}

bool SegmentStartsWith(TPxStream& stream, const TJpegSegment& segment, std::string_view ident) {
  // A segment shorter than ident is refused here, otherwise the read would run on into the
  // following segment.
  if (segment.DataSize() < int64_t(ident.size())) return false;
  if (ident.empty()) return true;
  std::string buf(ident.size(), '\0');
  stream.SetPosition(segment.DataPos());
  return stream.Read(buf.data(), int64_t(buf.size())) == int64_t(buf.size()) && buf == ident;
}

// found is written only on a hit; after a miss it keeps its old value.
bool FindJpegSegment(TPxStream& stream, uint8_t marker, std::string_view ident, TJpegSegment& found) {
  bool hit = false;
  WalkJpegSegments(stream, [&](const TJpegSegment& segment) {
    hit = segment.Marker == marker && SegmentStartsWith(stream, segment, ident);
    if (hit) found = segment;
    return !hit;
  });
  if (hit) stream.SetPosition(found.DataPos() + int64_t(ident.size()));
  return hit;
}

std::vector<TJpegSegment> FindJpegSegments(TPxStream& stream, uint8_t marker, std::string_view ident) {
  std::vector<TJpegSegment> all;
  WalkJpegSegments(stream, [&](const TJpegSegment& segment) {
    if (segment.Marker == marker && SegmentStartsWith(stream, segment, ident)) all.push_back(segment);
    return true;
  });
  return all;
}

int32_t JpegFrameComponents(TPxStream& stream) {
  // Start-of-frame markers are C0 to CF but for C4 (Huffman tables), C8 (reserved) and CC
  // (arithmetic conditioning); their data: precision, height, width, component count.
  const auto isFrame = [](uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; };
  // Precision takes one byte, height and width two each, so the count is the byte at offset 5 and
  // the data needs at least 6 bytes.
  constexpr int64_t kCountAt = 5;
  int32_t components = 0;
  WalkJpegSegments(stream, [&](const TJpegSegment& segment) {
    if (!isFrame(segment.Marker)) return true;
    if (segment.DataSize() > kCountAt) {
      uint8_t count = 0;
      stream.SetPosition(segment.DataPos() + kCountAt);
      if (stream.Read(&count, 1) == 1) components = count;
    }
    // The first frame header ends the walk even when it is too short, which leaves the result at
    // 0.
    return false;
  });
  return components;
}

std::vector<uint8_t> ReadSegmentData(TPxStream& stream, const TJpegSegment& segment) {
  // A default-constructed segment has Length 0 and so a DataSize() of -2; the clamp keeps that
  // from turning into a huge size_t.
  std::vector<uint8_t> data(size_t(std::max<int64_t>(segment.DataSize(), 0)));
  stream.SetPosition(segment.DataPos());
  stream.ReadBuffer(data.data(), int64_t(data.size()));
  return data;
}

std::vector<uint8_t> MakeJpegSegment(uint8_t marker, std::span<const uint8_t> data) {
  // The length field counts its own two bytes, so data may be at most 65533 bytes.
  if (int64_t(data.size()) > kMaxSegmentLength - 2) throw EImageryError("JPEG segment too large");
  std::vector<uint8_t> out{0xFF, marker};
  out.reserve(data.size() + 4);
  PutBE16(out, uint32_t(data.size() + 2));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Copies the original in runs, with pos as the next byte not yet dealt with. With 100 bytes, a
// removed segment from 20 to 30 and insertAt 20, it copies 0 to 20, adds inserted, skips to 30 and
// copies the rest.
std::vector<uint8_t> SpliceJpeg(std::span<const uint8_t> jpeg, std::span<const TJpegSegment> removed,
                                int64_t insertAt, std::span<const uint8_t> inserted) {
  std::vector<uint8_t> out;
  out.reserve(jpeg.size() + inserted.size());
  int64_t pos = 0;
  auto copyUpTo = [&](int64_t end) {
    // Clamping to pos keeps the copy from going backwards: an insertAt inside a removed segment
    // places the new bytes just after it.
    end = std::clamp<int64_t>(end, pos, int64_t(jpeg.size()));
    out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + end);
    pos = end;
  };
  bool placed = false;
  auto place = [&] {
    if (placed) return;
    copyUpTo(insertAt);
    out.insert(out.end(), inserted.begin(), inserted.end());
    placed = true;
  };
  for (const TJpegSegment& segment : removed) {
    // The <= puts the new bytes ahead of a removed segment starting at the same offset, which is
    // how a segment is replaced in place.
    if (insertAt <= segment.Start()) place();
    copyUpTo(segment.Start());
    // Held to the file's size because clamp needs pos to be no greater than its upper bound.
    pos = std::max(pos, std::min<int64_t>(segment.End(), int64_t(jpeg.size())));
  }
  // Does the insertion if insertAt lies beyond the start of the last removed segment, or if
  // nothing was removed.
  place();
  copyUpTo(int64_t(jpeg.size()));
  return out;
}

bool ReadWholeStream(TPxStream& stream, std::vector<uint8_t>& bytes) {
  const int64_t size = stream.Size();
  // Tested before the resize, so a refused size allocates nothing and leaves bytes as it was.
  if (!raster::PxBlobWithinLimits(size)) return false;
  bytes.resize(size_t(size));
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), size);
  return true;
}

// The old content is gone before the write starts, so bytes must be complete beforehand and must
// not depend on the stream.
bool ReplaceStreamContent(TPxStream& stream, std::span<const uint8_t> bytes) {
  stream.SetSize(0);
  stream.SetPosition(0);
  return stream.Write(bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size());
}

std::vector<uint8_t> ReadFileContent(const std::string& fileName) {
  raster::TPxWideFileStream file(fileName, raster::TPxWideFileStream::fmOpenRead |
                                               raster::TPxWideFileStream::fmShareDenyWrite);
  std::vector<uint8_t> bytes;
  if (!ReadWholeStream(file, bytes)) throw EImageryError("File too large: " + fileName);
  return bytes;
}

bool SaveOverFile(const std::string& fileName, std::span<const uint8_t> bytes) {
  // Beside the target, hence in the same directory, because rename can't move a file between file
  // systems.
  const std::string temp = fileName + ".tnw-tmp";
  struct stat info {};
  const bool known = ::stat(fileName.c_str(), &info) == 0;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // Needed since the umask cuts down the mode given to open, and a leftover temporary file keeps
  // its earlier mode.
  bool ok = known ? ::fchmod(fd, info.st_mode & 07777) == 0 : true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // close comes first in the expression so that the descriptor is released after a failed write
  // too.
  ok = ::close(fd) == 0 && ok;
  // Must precede the rename, after which fileName already names the new file.
  if (ok && known) platform::CopyUserAttributes(fileName, temp);  // the file's record travels with it
  ok = ok && ::rename(temp.c_str(), fileName.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Only the low 16 bits are stored; PutBE32 relies on this for its lower half.
void PutBE16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  PutBE16(out, v >> 16);
  PutBE16(out, v);
}

void PutText(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

bool SameTextNoCase(std::string_view a, std::string_view b) {
  // Only A to Z are folded, whatever the locale; other bytes, UTF-8 sequences included, must match
  // exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

bool HasJpegExtension(const std::string& fileName) {
  const std::string ext = std::filesystem::path(fileName).extension().string();
  return SameTextNoCase(ext, ".jpg") || SameTextNoCase(ext, ".jpeg");
}

// Only the last extension is replaced: "a.b.jpg" with ".txt" gives "a.b.txt", and a name without
// one gets ext appended.
std::string ChangeFileExt(const std::string& fileName, std::string_view ext) {
  return std::filesystem::path(fileName).replace_extension(std::string(ext)).string();
}

}  // namespace imageio
