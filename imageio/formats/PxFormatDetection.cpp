// Content detection: fixed tests on the first bytes of the stream and the
// codecs' probes, in one ordered table; then the plug-ins' own tests.
#include "imageio/formats/PxFormatDetection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>

#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxStream.h"

namespace imageio {

namespace {

// The JPEG start is looked for at the first kJpegScanPositions positions.
constexpr int64_t kJpegScanPositions = 150;
// Enough bytes for every fixed test: the JPEG scan reads the most.
constexpr int64_t kHeadSize = kJpegScanPositions + 2;

std::atomic<codecs::TPxProbeFunc> gCameraRawTIFFProbe{nullptr};

// The stream at detection time: its size at entry and the bytes read from
// the start position (fewer near the end of the stream).
struct THead {
  raster::TPxStream& Stream;
  int64_t Size = 0;
  std::array<uint8_t, kHeadSize> Bytes{};
  int64_t Count = 0;

  // The stream is longer than minSize and the first n bytes were read.
  bool Has(int64_t minSize, int64_t n) const { return Size > minSize && Count >= n; }
  bool StartsWith(std::string_view magic, int64_t at = 0) const {
    return at + int64_t(magic.size()) <= Count && std::memcmp(Bytes.data() + at, magic.data(), magic.size()) == 0;
  }
  // A 12-byte stream header whose tag is exactly these four letters (byte 4 zero).
  bool StreamHeaderTag(std::string_view tag) const { return Has(12, 12) && StartsWith(tag) && Bytes[4] == 0; }
};

// Reads up to n bytes at the position into out and sets the position back;
// the count read.
int64_t PeekHead(raster::TPxStream& Stream, uint8_t* out, int64_t n) {
  const int64_t start = Stream.Position();
  int64_t count = 0;
  try {
    count = std::max<int64_t>(0, Stream.Read(out, n));
  } catch (...) {
    Stream.SetPosition(start);
    throw;
  }
  Stream.SetPosition(start);
  return count;
}

// Offset of the first FF D8 FF among the first kJpegScanPositions positions of
// bytes, -1 when none.
int64_t JpegStartIn(const uint8_t* bytes, int64_t count) {
  for (int64_t i = 0; i < kJpegScanPositions && i + 3 <= count; ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF) return i;
  return -1;
}

bool IsAVIHead(const uint8_t* bytes, int64_t count) {
  return count >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "AVI ", 4) == 0;
}

bool Probe(int32_t FileType, THead& h) { return CodecProbe(FileType, h.Stream); }

bool IsTIFFNotCameraRaw(THead& h) {
  if (!Probe(pxftTIFF, h)) return false;
  const codecs::TPxProbeFunc raw = gCameraRawTIFFProbe.load();
  if (raw == nullptr) return true;
  const int64_t start = h.Stream.Position();
  bool isRaw = false;
  try {
    isRaw = raw(h.Stream);
  } catch (const raster::EPxStreamError&) {
    isRaw = false;
  }
  h.Stream.SetPosition(start);
  return !isRaw;
}

struct TDetectStep {
  bool (*Test)(THead& h);
  int32_t FileType;
};

// The fixed order of the tests; the first that succeeds gives the type.
constexpr TDetectStep kDetectSteps[] = {
    {[](THead& h) { return h.StreamHeaderTag("JFIF"); }, pxftJPEG},
    {[](THead& h) { return h.Has(13, 3) && h.StartsWith("GIF"); }, pxftGIF},
    {[](THead& h) { return h.StreamHeaderTag("PCX2"); }, pxftPCX},
    {[](THead& h) { return h.Has(4, 4) && h.StartsWith(std::string_view("PCX\0", 4)); }, pxftPCX},
    {[](THead& h) { return h.Has(14, 2) && h.StartsWith("BM"); }, pxftBMP},
    {[](THead& h) { return h.Has(128, 2) && h.Bytes[0] == 0x0A && h.Bytes[1] <= 5; }, pxftPCX},
    {[](THead& h) { return h.StreamHeaderTag("TIFF"); }, pxftTIFF},
    {[](THead& h) { return Probe(pxftHDP, h); }, pxftHDP},
    {IsTIFFNotCameraRaw, pxftTIFF},
    {[](THead& h) { return h.Has(8, 4) && h.StartsWith("\x89PNG"); }, pxftPNG},
    {[](THead& h) { return Probe(pxftDICOM, h); }, pxftDICOM},
    {[](THead& h) { return Probe(pxftICO, h); }, pxftICO},
    {[](THead& h) { return Probe(pxftCUR, h); }, pxftCUR},
    {[](THead& h) { return Probe(pxftTGA, h); }, pxftTGA},
    {[](THead& h) { return Probe(pxftPXM, h); }, pxftPXM},
    {[](THead& h) { return h.StartsWith(std::string_view("\0\0\0\x0CjP  \x0D\x0A\x87\x0A", 12)); }, pxftJP2},
    {[](THead& h) { return h.StartsWith("\xFF\x4F\xFF\x51"); }, pxftJ2K},
    {[](THead& h) { return IsAVIHead(h.Bytes.data(), h.Count); }, pxftAVI},
    {[](THead& h) { return Probe(pxftDCX, h); }, pxftDCX},
    {[](THead& h) { return Probe(pxftWMF, h); }, pxftWMF},
    {[](THead& h) { return Probe(pxftEMF, h); }, pxftEMF},
    {[](THead& h) { return Probe(pxftPSD, h); }, pxftPSD},
    {[](THead& h) { return JpegStartIn(h.Bytes.data(), h.Count) >= 0; }, pxftJPEG},
};

int32_t RunDetection(THead& h, int64_t start) {
  for (const TDetectStep& step : kDetectSteps)
    if (step.Test(h)) return step.FileType;
  for (const TPxFormatTry& entry : FileFormatTryFunctions()) {
    h.Stream.SetPosition(start);
    const bool found = entry.TryFunction(h.Stream, entry.FileType);
    h.Stream.SetPosition(start);
    if (found) return entry.FileType;
  }
  return Probe(pxftRAW, h) ? int32_t(pxftRAW) : int32_t(pxftUnknown);
}

bool FileExists(const std::string& FileName) {
  std::error_code error;
  const auto status = std::filesystem::status(FileName, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

int32_t DetectFileContent(const std::string& FileName) {
  try {
    raster::TPxWideFileStream file(FileName, raster::TPxWideFileStream::fmOpenRead |
                                                 raster::TPxWideFileStream::fmShareDenyWrite);
    return DetectStreamFormat(file);
  } catch (const std::exception&) {
    return pxftUnknown;
  }
}

}  // namespace

int32_t DetectStreamFormat(raster::TPxStream& Stream) {
  int64_t start = 0;
  try {
    start = Stream.Position();
  } catch (const std::exception&) {
    return pxftUnknown;
  }
  int32_t result = pxftUnknown;
  try {
    THead h{Stream};
    h.Size = Stream.Size();
    h.Count = PeekHead(Stream, h.Bytes.data(), kHeadSize);
    result = RunDetection(h, start);
  } catch (const std::exception&) {
    result = pxftUnknown;
  }
  try {
    Stream.SetPosition(start);
  } catch (const std::exception&) {
  }
  return result;
}

int32_t DetectFileFormat(const std::string& FileName, bool VerifyExtension) {
  if (FileName.empty() || !FileExists(FileName)) return pxftUnknown;
  const int32_t content = DetectFileContent(FileName);
  int32_t result = content;
  const TPxFileFormatInfo* e = FileFormatByExtension(LowerExtension(FileName));
  if (e != nullptr && e->FileType == pxftRAW && content == pxftTIFF) result = pxftRAW;
  if (e != nullptr && !e->InternalFormat) return e->FileType;
  if (!VerifyExtension || result == pxftUnknown) return result;
  if (e == nullptr) return pxftUnknown;
  // Icons and cursors share one layout: between the two the extension decides.
  const auto iconLike = [](int32_t t) { return t == pxftICO || t == pxftCUR; };
  if (iconLike(result) && iconLike(e->FileType)) return e->FileType;
  return e->FileType == result ? result : int32_t(pxftUnknown);
}

bool ProbeAVIStream(raster::TPxStream& Stream) {
  std::array<uint8_t, 12> head{};
  return IsAVIHead(head.data(), PeekHead(Stream, head.data(), int64_t(head.size())));
}

int64_t FindJpegStart(raster::TPxStream& Stream) {
  const int64_t start = Stream.Position();
  std::array<uint8_t, kHeadSize> head{};
  const int64_t at = JpegStartIn(head.data(), PeekHead(Stream, head.data(), kHeadSize));
  return at < 0 ? -1 : start + at;
}

void SetCameraRawTIFFProbe(codecs::TPxProbeFunc Probe) { gCameraRawTIFFProbe.store(Probe); }

}  // namespace imageio
