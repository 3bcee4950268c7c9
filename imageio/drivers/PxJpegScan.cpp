// Marker scans over JPEG data without the library: the length of embedded
// JPEG data, the embedded ICC profile and the quality estimate from the DQT tables.
#include "imageio/drivers/PxJpegScan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxFormatDetection.h"
#include "raster/core/PxLimits.h"

namespace imageio {

namespace {

using raster::TPxStream;

constexpr int32_t kScanBufferSize = 8192;

// Reads a stream byte by byte through an 8 KiB buffer from its position
// and puts the position back afterwards.
class TMarkerScanner {
 public:
  explicit TMarkerScanner(TPxStream& Stream)
      : fStream(Stream), fStart(Stream.Position()), fIn(Stream, kScanBufferSize, true) {}
  ~TMarkerScanner() {
    try {
      fStream.SetPosition(fStart);
    } catch (...) {
    }
  }
  TMarkerScanner(const TMarkerScanner&) = delete;
  TMarkerScanner& operator=(const TMarkerScanner&) = delete;

  bool Next(uint8_t& b) { return fIn.Read(&b, 1) == 1; }
  // The code after an FF byte, fill bytes (more FF) skipped; false at the end.
  bool MarkerCode(uint8_t& code) {
    do {
      if (!Next(code)) return false;
    } while (code == 0xFF);
    return true;
  }
  // The next FF byte and its marker code.
  bool NextMarker(uint8_t& code) {
    uint8_t b = 0;
    do {
      if (!Next(b)) return false;
    } while (b != 0xFF);
    return MarkerCode(code);
  }
  bool Length(uint16_t& length) {
    uint8_t hi = 0, lo = 0;
    if (!Next(hi) || !Next(lo)) return false;
    length = uint16_t(hi << 8 | lo);
    return true;
  }
  // Skips the rest of a segment whose length field was just read.
  void SkipSegment(uint16_t length) {
    const int64_t target = std::min(fIn.Position() + std::max(0, length - 2), fIn.Size());
    fIn.SetPosition(target);
  }
  // The data of a segment whose length field was just read; false when short.
  bool SegmentData(uint16_t length, std::vector<uint8_t>& data) {
    data.resize(size_t(std::max(0, length - 2)));
    return fIn.Read(data.data(), int64_t(data.size())) == int64_t(data.size());
  }
  // Skips a segment with a length field; false at the end of the data.
  bool SkipLengthSegment() {
    uint16_t length = 0;
    if (!Length(length)) return false;
    SkipSegment(length);
    return true;
  }
  int64_t Consumed() { return fIn.Position(); }

 private:
  TPxStream& fStream;
  int64_t fStart;
  raster::TPxBufferedReadStream fIn;
};

bool InRange(uint8_t code, uint8_t low, uint8_t high) { return code >= low && code <= high; }

constexpr uint8_t kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA;
// Bytes tolerated between a segment and the next marker (writers that pad or
// leave a stray byte); more end the walk.
constexpr int32_t kMaxStrayBytes = 4096;

// The header's segments from the SOI marker at the scanner's start up to the
// first scan (the image data) or the end of the image, never further: Visit
// gets each marker code that has a length field, with the scanner before that
// field, and reads or skips the segment; false from Visit ends the walk, and
// so do bytes that are no marker.
template <class Visit>
void WalkHeader(TMarkerScanner& scan, Visit&& visit) {
  uint8_t b = 0, code = 0;
  if (!scan.Next(b) || b != 0xFF || !scan.Next(code) || code != kSOI) return;
  for (;;) {
    int32_t stray = 0;
    do {
      if (!scan.Next(b) || (b != 0xFF && ++stray > kMaxStrayBytes)) return;
    } while (b != 0xFF);
    if (!scan.MarkerCode(code) || code == kSOS || code == kEOI) return;
    if (code == 0x01 || InRange(code, 0xD0, 0xD7)) continue;  // TEM and restart markers stand alone
    if (!visit(code)) return;
  }
}

// ---- ICC chunks

constexpr char kIccSignature[] = "ICC_PROFILE";  // with its zero byte: 12 bytes
constexpr size_t kIccChunkHeader = 14;           // signature, sequence number, chunk count

// Collects chunks until all are there; any inconsistency drops the profile.
class TIccChunks {
 public:
  // False once the set is complete or broken.
  bool Add(const std::vector<uint8_t>& data) {
    if (data.size() < kIccChunkHeader || !std::equal(kIccSignature, kIccSignature + 12, data.begin())) return true;
    const int sequence = data[12], count = data[13];
    if (fCount == 0) {
      fCount = count;
      fChunks.resize(size_t(count));
    }
    if (count != fCount || sequence < 1 || sequence > fCount || fPresent[size_t(sequence - 1)]) {
      fBroken = true;
      return false;
    }
    fPresent[size_t(sequence - 1)] = true;
    fChunks[size_t(sequence - 1)].assign(data.begin() + kIccChunkHeader, data.end());
    return ++fRead < fCount;
  }
  // The joined profile, empty unless every chunk arrived.
  std::vector<uint8_t> Joined() const {
    std::vector<uint8_t> out;
    if (fBroken || fCount == 0 || fRead != fCount) return out;
    for (const std::vector<uint8_t>& chunk : fChunks) out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
  }

 private:
  int fCount = 0;
  int fRead = 0;
  bool fBroken = false;
  std::array<bool, 256> fPresent{};
  std::vector<std::vector<uint8_t>> fChunks;
};

// True for the markers skipped by their length while looking for APP2: the
// tables and application segments that come before the frame header.
bool SkippedBeforeIcc(uint8_t code) {
  return code == 0xC4 || code == 0xC8 || code == 0xCC || InRange(code, 0xDB, 0xE1) || InRange(code, 0xE3, 0xFE);
}

// ---- quality

// Annex K tables in natural order, and the zig-zag order DQT segments use.
constexpr std::array<uint8_t, 64> kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35,  55,  64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<uint8_t, 64> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr std::array<uint8_t, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr size_t kMaxQualities = 15;

// The quality a table scaled from its reference by the IJG rule would have.
int32_t TableQuality(const std::array<uint16_t, 64>& table, const std::array<uint8_t, 64>& reference) {
  double sum = 0.0;
  bool allOnes = true;
  for (size_t k = 0; k < 64; ++k) {
    sum += table[k] * 100.0 / reference[kZigZag[k]];
    allOnes = allOnes && table[k] == 1;
  }
  if (allOnes) return 100;
  const double mean = sum / 64.0;
  const double quality = mean > 100.0 ? 5000.0 / mean : (200.0 - mean) / 2.0;
  return int32_t(std::nearbyint(quality));
}

// The values of one DQT segment's tables 0 and 1.
void ParseQuantTables(const std::vector<uint8_t>& data, std::vector<int32_t>& values) {
  size_t pos = 0;
  while (pos < data.size() && values.size() < kMaxQualities) {
    const bool wide = (data[pos] >> 4) != 0;
    const int number = data[pos] & 0x0F;
    const size_t size = wide ? 128 : 64;
    if (data.size() - pos - 1 < size) return;
    std::array<uint16_t, 64> table{};
    for (size_t k = 0; k < 64; ++k)
      table[k] = wide ? uint16_t(data[pos + 1 + 2 * k] << 8 | data[pos + 2 + 2 * k]) : data[pos + 1 + k];
    pos += 1 + size;
    if (number == 0) values.push_back(TableQuality(table, kLuminance));
    if (number == 1) values.push_back(TableQuality(table, kChrominance));
  }
}

// The qualities of the first DQT segment before the image data of the JPEG
// that starts in the stream's first bytes; Found tells whether there was one.
std::vector<int32_t> ScanQuantQualities(TPxStream& Stream, bool& Found) {
  Found = false;
  std::vector<int32_t> values;
  const int64_t start = Stream.Position();
  const int64_t at = FindJpegStart(Stream);
  if (at < 0) return values;
  Stream.SetPosition(at);
  {
    TMarkerScanner scan(Stream);
    WalkHeader(scan, [&](uint8_t code) {
      if (code != 0xDB) return scan.SkipLengthSegment();
      uint16_t length = 0;
      std::vector<uint8_t> data;
      if (scan.Length(length)) {
        scan.SegmentData(length, data);
        Found = true;
        ParseQuantTables(data, values);
      }
      return false;
    });
  }
  Stream.SetPosition(start);
  return values;
}

}  // namespace

int64_t GetJpegStreamLength(TPxStream& Stream) {
  TMarkerScanner scan(Stream);
  uint8_t code = 0;
  while (scan.NextMarker(code)) {
    if (code == 0xD9) break;
    if ((InRange(code, 0xC0, 0xCF) || InRange(code, 0xDA, 0xFE)) && !scan.SkipLengthSegment()) break;
  }
  return scan.Consumed();
}

void ReadJpegIccProfile(TPxStream& Stream, TImageParams& Params) {
  TIccChunks chunks;
  {
    TMarkerScanner scan(Stream);
    std::vector<uint8_t> data;
    WalkHeader(scan, [&](uint8_t code) {
      if (SkippedBeforeIcc(code)) return scan.SkipLengthSegment();
      uint16_t length = 0;
      return code == 0xE2 && scan.Length(length) && scan.SegmentData(length, data) && chunks.Add(data);
    });
  }
  const std::vector<uint8_t> profile = chunks.Joined();
  if (!profile.empty() && raster::PxBlobWithinLimits(int64_t(profile.size())))
    Params.InputICCProfile().LoadFromBuffer(profile.data(), int64_t(profile.size()));
}

std::vector<int32_t> ReadJpegQuantQualities(TPxStream& Stream) {
  bool found = false;
  return ScanQuantQualities(Stream, found);
}

int32_t EstimateJpegStreamQuality(TPxStream& Stream) {
  bool found = false;
  const std::vector<int32_t> values = ScanQuantQualities(Stream, found);
  if (!found) throw EPxJpegException("No quantization table in JPEG data");
  if (values.empty()) return 0;
  int64_t sum = 0;
  for (const int32_t v : values) sum += v;
  return int32_t(sum / int64_t(values.size()));
}

int32_t EstimateJpegFileQuality(const std::string& FileName) {
  raster::TPxWideFileStream file(
      FileName, raster::TPxWideFileStream::fmOpenRead | raster::TPxWideFileStream::fmShareDenyWrite);
  return EstimateJpegStreamQuality(file);
}

}  // namespace imageio
