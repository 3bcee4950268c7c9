// DICOM reading: the data set walk into the tag list, the image attributes of
// the top level, the frame's bytes (native or encapsulated), their decoding and
// the grey steps (rescale, window, stretch, MONOCHROME1).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "codecs/CodecReader.h"
#include "codecs/dicom/DICOMCodec.h"
#include "codecs/PackBits.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/drivers/PxJpeg.h"
#include "imageio/drivers/PxJpeg2000.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "imageio/metadata/JpegSegments.h"
#include "raster/core/PxAbort.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using raster::TPxBitmap;
using raster::TPxStream;

constexpr int64_t kPreamble = 128;
constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr int32_t kMaxLookupEntries = 65536;

// The transfer syntaxes this reader tells apart.
constexpr std::string_view kImplicitLE = "1.2.840.10008.1.2";
constexpr std::string_view kExplicitLE = "1.2.840.10008.1.2.1";
constexpr std::string_view kExplicitBE = "1.2.840.10008.1.2.2";
constexpr std::string_view kJpegBaseline = "1.2.840.10008.1.2.4.50";
constexpr std::string_view kJpegLossless57 = "1.2.840.10008.1.2.4.57";
constexpr std::string_view kJpegLossless70 = "1.2.840.10008.1.2.4.70";
constexpr std::string_view kJpeg2000Lossless = "1.2.840.10008.1.2.4.90";
constexpr std::string_view kJpeg2000 = "1.2.840.10008.1.2.4.91";
constexpr std::string_view kRLE = "1.2.840.10008.1.2.5";
constexpr std::string_view kDeflate = "1.2.840.10008.1.2.1.99";

enum class TCoding { Native, Jpeg, Jpeg2000, Lossless, RLE, Unsupported };

// What a compression this reader lacks is called in the refusal.
std::string CodingName(std::string_view Syntax) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"1.2.840.10008.1.2.4.51", "extended JPEG (12-bit)"}, {"1.2.840.10008.1.2.4.80", "JPEG-LS"},
      {"1.2.840.10008.1.2.4.81", "near-lossless JPEG-LS"},  {"1.2.840.10008.1.2.4.100", "MPEG-2"},
      {"1.2.840.10008.1.2.4.101", "MPEG-2"},                {"1.2.840.10008.1.2.4.102", "MPEG-4"},
      {"1.2.840.10008.1.2.4.103", "MPEG-4"},                {"1.2.840.10008.1.2.4.201", "HTJ2K"},
      {"1.2.840.10008.1.2.4.202", "HTJ2K"},                 {"1.2.840.10008.1.2.4.203", "HTJ2K"},
  };
  for (const auto& [uid, name] : kNames)
    if (Syntax == uid) return std::string(name);
  return "transfer syntax " + std::string(Syntax);
}

TCoding CodingOf(std::string_view Syntax) {
  if (Syntax == kJpegBaseline) return TCoding::Jpeg;
  if (Syntax == kJpeg2000 || Syntax == kJpeg2000Lossless) return TCoding::Jpeg2000;
  if (Syntax == kJpegLossless57 || Syntax == kJpegLossless70) return TCoding::Lossless;
  if (Syntax == kRLE) return TCoding::RLE;
  if (Syntax.empty() || Syntax == kImplicitLE || Syntax == kExplicitLE || Syntax == kExplicitBE || Syntax == kDeflate)
    return TCoding::Native;
  return TCoding::Unsupported;
}

// VRs whose explicit form has two reserved bytes and a 32-bit length.
bool LongLengthVR(const char* vr) {
  static constexpr const char* kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  return std::any_of(std::begin(kLong), std::end(kLong), [&](const char* v) { return std::memcmp(v, vr, 2) == 0; });
}

int32_t ValueSize(std::string_view vr) {
  if (vr == "SS" || vr == "US") return 2;
  if (vr == "UL" || vr == "SL" || vr == "FL") return 4;
  if (vr == "FD") return 8;
  return 1;
}

std::string Trimmed(std::string_view s) {
  const auto keep = [](char c) { return c != '\0' && c != ' '; };
  while (!s.empty() && !keep(s.front())) s.remove_prefix(1);
  while (!s.empty() && !keep(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// The first value of a decimal text ("." or "," as the separator), or none.
std::optional<double> FirstNumber(const std::vector<uint8_t>& Value) {
  std::string text(Value.begin(), Value.end());
  text = Trimmed(text.substr(0, text.find('\\')));
  std::replace(text.begin(), text.end(), ',', '.');
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

struct TFragment {
  int64_t Position;
  int64_t Length;
};

class TDICOMReader : TCodecReader {
 public:
  explicit TDICOMReader(TPxDecodeArgs& Args) : TCodecReader(Args) {}

  void Run();

 private:
  uint16_t U16(const uint8_t* p, bool LE) const { return LE ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }
  uint32_t U32(const uint8_t* p, bool LE) const {
    return LE ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  }
  // The element walk from the stream's position, and what follows it.
  void Walk();
  bool BigEndianFirst();
  // The data set after the file meta group, inflated (the Deflate transfer syntax).
  void WalkInflated();
  bool ParseElement();
  void TakeAttribute(uint16_t Element, const std::vector<uint8_t>& Value, int64_t Number);
  void SetImageParams();
  bool DecodeFrame(int64_t ValueStart, uint32_t Length);
  bool ReadFragments(int64_t ValueStart, std::vector<uint8_t>& Frame);
  bool DecodeNative(int64_t ValueStart, uint32_t Length);
  void NativeColour(const std::vector<uint8_t>& Data);
  bool DecodeRLE(const std::vector<uint8_t>& Fragment);
  bool DecodeWithReader(const std::vector<uint8_t>& Fragment, bool Jpeg2000);
  // The codestream with the data set's size in its SIZ marker, when the one it states
  // differs and keeps its header from reading; empty otherwise.
  std::vector<uint8_t> Jpeg2000AtDataSetSize(const std::vector<uint8_t>& Fragment) const;
  bool DecodeLossless(const std::vector<uint8_t>& Fragment);
  // Rescale, window and stretch (Full) the raster's samples, and the MONOCHROME1 inversion.
  void GreySteps(bool Full = true);
  template <class FSample, class FStore>
  void Tone(int64_t Count, double Top, const FSample& Sample, const FStore& Store, bool Invert) const;
  // 32-bit grey into the allocated 16-bit raster: Raw gives the I-th sample as coded.
  template <class FRaw>
  void Grey32(const FRaw& Raw);
  // A stored sample of Bits bits, sign-extended when the pixels are signed.
  int64_t Stored(uint32_t Raw, int32_t Bits) const {
    int64_t s = Bits >= 32 ? int64_t(Raw) : int64_t(Raw & ((uint32_t(1) << Bits) - 1u));
    if (fPixelRepresentation == 1 && (s >> (Bits - 1)) & 1) s -= int64_t(1) << Bits;
    return s;
  }
  bool Palette() const { return fPhotometric == "PALETTE COLOR"; }
  bool FullYBR() const { return fPhotometric == "YBR_FULL" || fPhotometric == "YBR_FULL_422"; }
  raster::TRGB LookUp(uint32_t Index) const;
  // Reports Done / Total in per cent when the figure changed.
  void RowDone(int64_t Done, int64_t Total);
  // A frame this reader cannot give: the abort flag, and why (the run's log names it).
  [[noreturn]] void Stop(const std::string& Why) {
    Fail();
    throw raster::EAbort(Why);
  }
  // A layout this reader does not decode, named.
  [[noreturn]] void Refuse(const std::string& Layout) { Stop("DICOM images of " + Layout + " cannot be read"); }
  // Pixel data that ends before the frame does; Detail says by how much.
  [[noreturn]] void CutShort(const std::string& Detail) { Stop("DICOM pixel data cut short (" + Detail + ")"); }
  // Why a file whose walk found no pixel data gives no frame.
  std::string NoPicture() const;
  // Refuses a frame of no rows or columns, or one beyond the decode limits.
  void NeedPictureSize();

  int64_t fSize = 0;
  bool fLittleEndian = true;
  int32_t fDepth = 0;  // nesting of sequences and items of undefined length
  std::string fSyntax, fPhotometric;
  int32_t fSamples = 1, fPlanar = 0, fPixelRepresentation = 0;
  int64_t fFrames = 1;
  int32_t fWidth = 0, fHeight = 0, fBitsAllocated = 0, fBitsStored = 0;
  std::vector<uint16_t> fMaps[3];
  std::optional<double> fWindowCenter, fWindowWidth;
  double fIntercept = 0, fSlope = 1;
  bool fDone = false;           // the pixel data was reached
  int64_t fDirectJpeg = -1;     // a JPEG stream stored as the value, to decode at the end
  uint32_t fDirectJpegLength = 0;
  int64_t fDeflated = -1;       // where the deflated data set starts
  bool fInflated = false;       // this walk reads the inflated data set
  int32_t fPercent = -1;
  bool fMarked = false;         // "DICM" follows the preamble
  int64_t fElements = 0;        // elements read whole
  std::string fWalkEnded;       // why the walk stopped before the end of the data, "" when it did not
  bool fPixelDataCut = false;   // it stopped in the pixel data
};

// "H of N bytes": what the data holds of what a value needs.
std::string OfBytes(int64_t Have, int64_t Need) {
  return std::to_string(Have) + " of " + std::to_string(Need) + " bytes";
}

// "(GGGG,EEEE)".
std::string TagText(uint16_t Group, uint16_t Element) {
  char text[16];
  std::snprintf(text, sizeof text, "(%04X,%04X)", Group, Element);
  return text;
}

// A structured report, a treatment plan or a waveform is a DICOM object without pixel data;
// its modality (a code of capital letters and digits) says which.
std::string TDICOMReader::NoPicture() const {
  const imageio::TPxDICOMTags& tags = fP.DICOM_Tags();
  std::string modality = Trimmed(tags.GetTagString(tags.IndexOf(0x0008, 0x0060)));
  const auto codeChar = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ' '; };
  const bool code = !modality.empty() && modality.size() <= 16 && std::all_of(modality.begin(), modality.end(), codeChar);
  return "DICOM file holds no picture (" + (code ? "modality " + modality + ", " : std::string()) + "no pixel data)";
}

void TDICOMReader::NeedPictureSize() {
  const std::string rows = std::to_string(fHeight), columns = std::to_string(fWidth);
  if (fWidth <= 0 || fHeight <= 0)
    Stop("DICOM file holds no picture (pixel data of " + rows + " rows and " + columns + " columns)");
  if (!raster::PxWithinDecodeLimits(fWidth, fHeight))
    Stop("DICOM image of " + columns + " x " + rows + " pixels is larger than the decode limits");
}

void TDICOMReader::RowDone(int64_t Done, int64_t Total) {
  const int32_t percent = Total > 0 ? int32_t(Done * 100 / Total) : 100;
  if (percent == fPercent) return;
  fPercent = percent;
  fA.Progress.Report(percent);
}

void TDICOMReader::TakeAttribute(uint16_t Element, const std::vector<uint8_t>& Value, int64_t Number) {
  auto count = [&](int32_t& field) { field = int32_t(std::clamp<int64_t>(Number, 0, INT32_MAX)); };
  switch (Element) {
    case 0x0002: count(fSamples); return;
    case 0x0004: fPhotometric = Upper(Trimmed(std::string(Value.begin(), Value.end()))); return;
    case 0x0006: count(fPlanar); return;
    case 0x0008: {
      const std::optional<double> v = FirstNumber(Value);
      fFrames = v && *v >= 1 && *v < 1e15 ? int64_t(*v) : 1;
      return;
    }
    case 0x0010: count(fHeight); return;
    case 0x0011: count(fWidth); return;
    case 0x0100:
      count(fBitsAllocated);
      if (fBitsStored == 0) fBitsStored = fBitsAllocated;
      return;
    case 0x0101:
      count(fBitsStored);
      if (fBitsAllocated == 0) fBitsAllocated = fBitsStored;
      return;
    case 0x0103: count(fPixelRepresentation); return;
    case 0x1050: fWindowCenter = FirstNumber(Value); return;
    case 0x1051: fWindowWidth = FirstNumber(Value); return;
    case 0x1052: fIntercept = FirstNumber(Value).value_or(0); return;
    case 0x1053: fSlope = FirstNumber(Value).value_or(1); return;
    case 0x1201:
    case 0x1202:
    case 0x1203: {
      std::vector<uint16_t>& map = fMaps[Element - 0x1201];
      const size_t entries = std::min<size_t>(Value.size() / 2, kMaxLookupEntries);
      map.resize(entries);
      for (size_t i = 0; i < entries; ++i) map[i] = U16(&Value[2 * i], fLittleEndian);
      return;
    }
    default: return;
  }
}

// One element: tag, VR, length and value. False ends the parse.
bool TDICOMReader::ParseElement() {
  uint8_t h[8];
  if (!ReadBytes(h, 8)) return false;
  uint16_t group = U16(h, true), element = U16(h + 2, true);
  if (group != 2 && !fLittleEndian) {
    group = U16(h, false);
    element = U16(h + 2, false);
  }
  if (group != 2 && fSyntax == kDeflate && !fInflated) {
    fDeflated = fS.Position() - 8;
    return false;
  }
  const bool lengthLE = group == 2 || fLittleEndian;
  const std::string_view dictVR = DICOMDictionaryVR(group, element);
  std::string vr(dictVR);
  const bool letters = h[4] >= 'A' && h[4] <= 'Z' && h[5] >= 'A' && h[5] <= 'Z';
  uint32_t length = 0;
  if ((group == 2 || letters) && dictVR != "!!") {
    if (dictVR == "xs") vr.assign(reinterpret_cast<const char*>(h + 4), 2);
    if (LongLengthVR(reinterpret_cast<const char*>(h + 4))) {
      uint8_t l[4];
      if (!ReadBytes(l, 4)) {
        fWalkEnded = "DICOM data cut short in element " + TagText(group, element);
        return false;
      }
      length = U32(l, lengthLE);
    } else {
      length = U16(h + 6, lengthLE);
    }
  } else {
    length = U32(h + 4, lengthLE);
  }
  const int64_t valueStart = fS.Position();
  if (group == 0xFFFE) {
    if (element == 0xE00D || element == 0xE0DD) {
      fDepth = std::max(fDepth - 1, 0);
      return true;
    }
  }
  if (length == kUndefinedLength) {
    if (group == 0x7FE0 && element == 0x0010 && fDepth == 0) {
      SetImageParams();
      fDone = true;
      if (!fA.HeaderOnly && fA.Bitmap != nullptr) DecodeFrame(valueStart, length);
      return false;
    }
    fP.DICOM_Tags().AddTag(group, element, vr, nullptr, 0);
    ++fDepth;
    return true;
  }
  const bool pixelData = group == 0x7FE0 && element == 0x0010 && fDepth == 0;
  if (int64_t(length) > fSize - valueStart) {  // runs past the data: the parse ends here
    fWalkEnded = pixelData ? "DICOM pixel data cut short (" + OfBytes(fSize - valueStart, length) + ")"
                           : "DICOM data cut short in element " + TagText(group, element);
    fPixelDataCut = pixelData;
    return false;
  }
  if (pixelData) {
    uint8_t first[4] = {};
    fS.Read(first, 4);
    fS.SetPosition(valueStart);
    if (!(first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF && first[3] == 0xE0)) {
      SetImageParams();
      fDone = true;
      if (!fA.HeaderOnly && fA.Bitmap != nullptr) DecodeFrame(valueStart, length);
      return false;
    }
    fDirectJpeg = valueStart;
    fDirectJpegLength = length;
  }
  if (!raster::PxBlobWithinLimits(length)) {
    fWalkEnded = "DICOM element " + TagText(group, element) + " of " + std::to_string(length) +
                 " bytes is larger than the decode limits";
    return false;
  }
  std::vector<uint8_t> value(length);
  if (!ReadBytes(value.data(), length)) {
    fWalkEnded = "DICOM data cut short in element " + TagText(group, element);
    return false;
  }
  int64_t number = 0;
  const int32_t size = ValueSize(vr);
  if (int32_t(length) == size && (size == 1 || size == 2 || size == 4))
    number = size == 1 ? value[0] : size == 2 ? U16(value.data(), lengthLE) : U32(value.data(), lengthLE);
  fP.DICOM_Tags().AddTag(group, element, vr, value.data(), int32_t(length));
  ++fElements;
  if (group == 2 && element == 0x0010) {
    fSyntax = Trimmed(std::string(value.begin(), value.end()));
    if (fSyntax == kExplicitBE) fLittleEndian = false;
  }
  if (group == 0x0028 && fDepth == 0) TakeAttribute(element, value, number);
  return true;
}

void TDICOMReader::SetImageParams() {
  fP.SetBitsPerSample(fBitsStored);
  fP.SetSamplesPerPixel(fSamples);
  fP.SetWidth(fWidth);
  fP.SetHeight(fHeight);
  fP.SetOriginalWidth(fWidth);
  fP.SetOriginalHeight(fHeight);
  fP.SetImageCount(int32_t(std::min<int64_t>(fFrames, INT32_MAX)));
}

raster::TRGB TDICOMReader::LookUp(uint32_t Index) const {
  uint8_t c[3] = {};
  for (int k = 0; k < 3; ++k) {
    const std::vector<uint16_t>& map = fMaps[k];
    if (!map.empty()) c[k] = uint8_t(map[std::min<size_t>(Index, map.size() - 1)] / 257);
  }
  return {c[2], c[1], c[0]};
}

// The fragments of the encapsulated value, and the frame's bytes joined.
bool TDICOMReader::ReadFragments(int64_t ValueStart, std::vector<uint8_t>& Frame) {
  fS.SetPosition(ValueStart);
  uint8_t h[8];
  if (!ReadBytes(h, 8) || U16(h, true) != 0xFFFE || U16(h + 2, true) != 0xE000) return Fail();
  const int64_t tableLength = U32(h + 4, true), afterTable = ValueStart + 8 + tableLength;
  if (tableLength > fSize - ValueStart - 8)
    CutShort("an offset table of " + OfBytes(fSize - ValueStart - 8, tableLength));
  std::vector<uint32_t> offsets(size_t(std::min<int64_t>(tableLength / 4, fFrames)));
  for (uint32_t& o : offsets) {
    uint8_t b[4];
    if (!ReadBytes(b, 4)) return Fail();
    o = U32(b, true);
  }
  fS.SetPosition(afterTable);
  std::vector<TFragment> fragments;
  while (fS.Position() + 8 <= fSize) {
    if (!ReadBytes(h, 8) || U16(h, true) != 0xFFFE || U16(h + 2, true) != 0xE000) break;
    int64_t length = U32(h + 4, true);
    if (length == 0 || length == kUndefinedLength) length = fSize - fS.Position();
    if (length > fSize - fS.Position()) CutShort("a fragment of " + OfBytes(fSize - fS.Position(), length));
    fragments.push_back({fS.Position(), length});
    fS.SetPosition(fS.Position() + length);
  }
  const int64_t index = fP.ImageIndex();
  size_t first = 0, last = 0;  // [first, last)
  if (fFrames == 1) {
    last = fragments.size();
  } else if (size_t(index) < offsets.size()) {
    const int64_t from = afterTable + offsets[size_t(index)];
    const int64_t to = size_t(index) + 1 < offsets.size() ? afterTable + offsets[size_t(index) + 1] : INT64_MAX;
    while (first < fragments.size() && fragments[first].Position - 8 < from) ++first;
    last = first;
    while (last < fragments.size() && fragments[last].Position - 8 < to) ++last;
  } else {
    first = size_t(index);
    last = first + 1;
  }
  if (first >= last || last > fragments.size()) CutShort("no fragment of frame " + std::to_string(index));
  int64_t total = 0;
  for (size_t i = first; i < last; ++i) total += fragments[i].Length;
  if (!raster::PxBlobWithinLimits(total)) return Fail();
  Frame.resize(size_t(total));
  int64_t at = 0;
  for (size_t i = first; i < last; ++i) {
    fS.SetPosition(fragments[i].Position);
    if (!ReadBytes(Frame.data() + at, fragments[i].Length)) return Fail();
    at += fragments[i].Length;
  }
  return true;
}

bool TDICOMReader::DecodeFrame(int64_t ValueStart, uint32_t Length) {
  fP.SetImageIndex(int32_t(std::clamp<int64_t>(fP.ImageIndex(), 0, std::min<int64_t>(fFrames - 1, INT32_MAX))));
  uint8_t first[4] = {};
  fS.SetPosition(ValueStart);
  fS.Read(first, 4);
  const bool encapsulated = U16(first, true) == 0xFFFE && U16(first + 2, true) == 0xE000;
  const TCoding coding = CodingOf(fSyntax);
  if (coding == TCoding::Unsupported) Refuse(CodingName(fSyntax) + " data");
  if (!encapsulated) {
    if (Length == kUndefinedLength) return Fail();
    return DecodeNative(ValueStart, Length);
  }
  if (coding == TCoding::Native) return Fail();
  std::vector<uint8_t> frame;
  if (!ReadFragments(ValueStart, frame)) return false;
  switch (coding) {
    case TCoding::Jpeg: return DecodeWithReader(frame, false);
    case TCoding::Jpeg2000: return DecodeWithReader(frame, true);
    case TCoding::Lossless: return DecodeLossless(frame);
    default: return DecodeRLE(frame);
  }
}

namespace {

// Full-range YCbCr to blue, green, red bytes.
void StoreYCbCr(uint8_t* Px, int32_t Y, int32_t Cb, int32_t Cr) {
  const auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
  Px[2] = byte(Y + 1.402 * (Cr - 128));
  Px[1] = byte(Y - 0.344136 * (Cb - 128) - 0.714136 * (Cr - 128));
  Px[0] = byte(Y + 1.772 * (Cb - 128));
}

}  // namespace

// Three samples of 8 bits: interleaved or planar red, green and blue, full-range
// YCbCr, or YCbCr with one chroma pair for two pixels (Y Y Cb Cr).
void TDICOMReader::NativeColour(const std::vector<uint8_t>& Data) {
  TPxBitmap& b = *fA.Bitmap;
  const int32_t w = fWidth, h = fHeight, shift = 8 - std::clamp(fBitsStored, 1, 8);
  const int64_t pixels = int64_t(w) * h;
  const bool planar = fPlanar == 1;
  for (int32_t pass = 0, passes = planar ? 3 : 1; pass < passes; ++pass)
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = b.GetScanline(y);
      const int64_t at = int64_t(y) * w;
      if (fPhotometric == "YBR_FULL_422") {
        for (int32_t x = 0; x < w; x += 2) {
          const uint8_t* q = &Data[size_t(2 * (at + x))];
          StoreYCbCr(row + 3 * x, q[0], q[2], q[3]);
          StoreYCbCr(row + 3 * (x + 1), q[1], q[2], q[3]);
        }
      } else if (planar) {
        for (int32_t x = 0; x < w; ++x) row[3 * x + 2 - pass] = uint8_t(Data[size_t(pass * pixels + at + x)] << shift);
      } else {
        for (int32_t x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) row[3 * x + 2 - c] = uint8_t(Data[size_t(3 * (at + x) + c)] << shift);
      }
      RowDone(int64_t(pass) * h + y + 1, int64_t(passes) * h);
    }
  if (fPhotometric == "YBR_FULL")
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = b.GetScanline(y);
      for (int32_t x = 0; x < w; ++x) StoreYCbCr(row + 3 * x, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
}

bool TDICOMReader::DecodeNative(int64_t ValueStart, uint32_t Length) {
  NeedPictureSize();
  const std::string bits = std::to_string(fBitsAllocated) + "-bit";
  if (fSamples != 1 && fSamples != 3) Refuse("uncompressed data of " + std::to_string(fSamples) + " samples per pixel");
  if (fSamples == 3) {
    if (fBitsAllocated != 8 && (fBitsAllocated != 16 || fPhotometric != "RGB")) Refuse("uncompressed " + bits + " colour");
    if (fPhotometric.starts_with("YBR") && !FullYBR()) Refuse("uncompressed " + fPhotometric + " colour");
    if (fPhotometric == "YBR_FULL_422" && (fWidth % 2 != 0 || fPlanar == 1))
      Refuse("uncompressed YBR_FULL_422 colour of odd width or in planes");
  } else {
    const int32_t a = fBitsAllocated;
    if (a != 1 && a != 8 && a != 12 && a != 16 && a != 32) Refuse("uncompressed " + bits + " samples");
    if ((a == 1 || a == 32) && Palette()) Refuse("uncompressed " + bits + " palette colour");
  }
  // Frames follow each other without padding (1-bit frames need not start on a byte).
  const bool halfChroma = fSamples == 3 && fPhotometric == "YBR_FULL_422";
  const int64_t pixels = int64_t(fWidth) * fHeight;
  const int64_t frameBits = pixels * (halfChroma ? 16 : int64_t(fSamples) * fBitsAllocated);
  if (frameBits == 0) return Fail();
  const int64_t index = fP.ImageIndex();
  if (index > int64_t(Length) * 8 / frameBits)
    CutShort("frame " + std::to_string(index) + " lies beyond its " + std::to_string(Length) + " bytes");
  const int64_t firstBit = index * frameBits, phase = firstBit % 8;
  const int64_t bytes = (phase + frameBits + 7) / 8, skip = firstBit / 8;
  if (bytes > int64_t(Length) || skip > int64_t(Length) - bytes) CutShort(OfBytes(Length, skip + bytes));
  if (ValueStart + skip + bytes > fSize) return Fail();
  if (!raster::PxBlobWithinLimits(bytes)) return Fail();
  std::vector<uint8_t> data(static_cast<size_t>(bytes));
  fS.SetPosition(ValueStart + skip);
  if (!ReadBytes(data.data(), bytes)) return Fail();
  TPxBitmap& b = *fA.Bitmap;
  const int32_t w = fWidth, h = fHeight, shift = 8 - std::clamp(fBitsStored, 1, 8);
  if (fSamples == 3 && fBitsAllocated == 16) {
    // Red, green, blue words, interleaved or in planes.
    if (!b.Allocate(w, h, raster::px48RGB)) return Fail();
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = b.GetScanline(y);
      for (int32_t x = 0; x < w; ++x)
        for (int64_t c = 0, i = int64_t(y) * w + x; c < 3; ++c) {
          const uint16_t v = U16(&data[size_t(2 * (fPlanar == 1 ? c * pixels + i : 3 * i + c))], fLittleEndian);
          std::memcpy(row + 6 * x + 2 * c, &v, 2);
        }
      RowDone(y + 1, h);
    }
    return true;
  }
  if (fSamples == 3) {
    if (!b.Allocate(w, h, raster::px24RGB)) return Fail();
    NativeColour(data);
    return true;
  }
  if (fBitsAllocated == 1) {
    if (!b.Allocate(w, h, raster::px8g)) return Fail();
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = b.GetScanline(y);
      for (int32_t x = 0; x < w; ++x) {
        const int64_t bit = phase + int64_t(y) * w + x;
        row[x] = (data[size_t(bit / 8)] >> (bit % 8)) & 1 ? 255 : 0;
      }
      RowDone(y + 1, h);
    }
    GreySteps(false);
    return true;
  }
  if (fBitsAllocated == 32) {
    if (!b.Allocate(w, h, raster::px16g)) return Fail();
    Grey32([&](int64_t i) { return U32(&data[size_t(4 * i)], fLittleEndian); });
    return true;
  }
  if (fBitsAllocated == 8 || (fBitsAllocated == 16 && fBitsStored <= 8)) {
    const int64_t step = fBitsAllocated == 16 ? 2 : 1;
    const int64_t offset = step == 2 && !fLittleEndian ? 1 : 0;
    if (!b.Allocate(w, h, Palette() ? raster::px24RGB : raster::px8g)) return Fail();
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = b.GetScanline(y);
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t v = data[size_t((int64_t(y) * w + x) * step + offset)];
        if (Palette()) {
          const raster::TRGB c = LookUp(v);
          std::memcpy(row + 3 * x, &c, 3);
        } else {
          row[x] = uint8_t(v << shift);
        }
      }
      RowDone(y + 1, h);
    }
    if (!Palette()) GreySteps(false);
    return true;
  }
  const bool packed12 = fBitsAllocated == 12;
  if (!b.Allocate(w, h, Palette() ? raster::px48RGB : raster::px16g)) return Fail();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < w; ++x) {
      const int64_t i = int64_t(y) * w + x;
      uint16_t v;
      if (packed12) {
        const uint8_t* p = &data[size_t(i / 2 * 3)];
        v = (i & 1) ? uint16_t(p[1] >> 4 | p[2] << 4) : uint16_t((p[1] & 0x0F) << 8 | p[0]);
      } else {
        v = U16(&data[size_t(2 * i)], fLittleEndian);
      }
      if (Palette()) {
        uint16_t rgb[3];
        for (int k = 0; k < 3; ++k) rgb[k] = fMaps[k].empty() ? 0 : fMaps[k][std::min<size_t>(v, fMaps[k].size() - 1)];
        std::memcpy(row + 6 * x, rgb, 6);
      } else {
        std::memcpy(row + 2 * x, &v, 2);
      }
    }
    RowDone(y + 1, h);
  }
  if (!Palette()) GreySteps();
  return true;
}

// Segments of the RLE header's offsets, each PackBits-coded and kept inside the
// fragment: one per byte of a sample, most significant first, sample by sample.
bool TDICOMReader::DecodeRLE(const std::vector<uint8_t>& F) {
  NeedPictureSize();
  if (F.size() < 64) return Fail();
  const int32_t depth = fBitsAllocated <= 8 ? 1 : fBitsAllocated <= 16 ? 2 : fBitsAllocated <= 32 ? 4 : 0;
  const std::string bits = std::to_string(fBitsAllocated) + "-bit";
  if (depth == 0 || (fSamples != 1 && fSamples != 3)) Refuse("RLE frames of " + std::to_string(fSamples) + " " + bits + " samples");
  if (fSamples == 3 && depth == 4) Refuse("RLE frames of " + bits + " colour");
  if (fSamples == 1 && depth == 4 && Palette()) Refuse("RLE frames of " + bits + " palette colour");
  if (fSamples == 3 && fPhotometric.starts_with("YBR") && fPhotometric != "YBR_FULL")
    Refuse("RLE frames of " + fPhotometric + " colour");
  const uint32_t segments = U32(F.data(), true);
  const uint32_t needed = uint32_t(fSamples * depth);
  if (segments < needed || segments > 15) return Fail();
  const int64_t plane = int64_t(fWidth) * fHeight;
  if (plane > int64_t(F.size()) * 64) return Fail();  // more than PackBits can give
  std::vector<std::vector<uint8_t>> planes(needed, std::vector<uint8_t>(size_t(plane), 0));
  for (uint32_t s = 0; s < needed; ++s) {
    const size_t from = U32(F.data() + 4 + 4 * s, true);
    const size_t to = s + 1 < segments ? U32(F.data() + 8 + 4 * s, true) : F.size();
    if (from < 64 || from > to || to > F.size()) return Fail();
    size_t pos = 0;
    UnpackBits(std::span<const uint8_t>(F.data() + from, to - from), pos, planes[s]);
  }
  // The sample of plane group Index (a colour or the grey) at pixel K.
  const auto sample = [&](int32_t Index, size_t K) {
    uint32_t v = 0;
    for (int32_t d = 0; d < depth; ++d) v = v << 8 | planes[size_t(Index * depth + d)][K];
    return v;
  };
  TPxBitmap& b = *fA.Bitmap;
  raster::TPxPixelFormat format = raster::px8g;
  if (fSamples == 3) format = depth == 2 ? raster::px48RGB : raster::px24RGB;
  else if (Palette()) format = raster::px24RGB;
  else if (depth > 1) format = raster::px16g;
  if (!b.Allocate(fWidth, fHeight, format)) return Fail();
  if (fSamples == 1 && depth == 4) {
    Grey32([&](int64_t i) { return sample(0, size_t(i)); });
    return true;
  }
  for (int32_t y = 0; y < fHeight; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < fWidth; ++x) {
      const size_t k = size_t(int64_t(y) * fWidth + x);
      if (fSamples == 3 && depth == 2) {
        const uint16_t rgb[3] = {uint16_t(sample(0, k)), uint16_t(sample(1, k)), uint16_t(sample(2, k))};
        std::memcpy(row + 6 * x, rgb, 6);
      } else if (fSamples == 3 && fPhotometric == "YBR_FULL") {
        StoreYCbCr(row + 3 * x, planes[0][k], planes[1][k], planes[2][k]);
      } else if (fSamples == 3) {
        for (int c = 0; c < 3; ++c) row[3 * x + 2 - c] = planes[size_t(c)][k];
      } else if (Palette()) {
        const raster::TRGB c = LookUp(sample(0, k));
        std::memcpy(row + 3 * x, &c, 3);
      } else if (depth == 2) {
        const uint16_t v = uint16_t(sample(0, k));
        std::memcpy(row + 2 * x, &v, 2);
      } else {
        row[x] = planes[0][k];
      }
    }
    RowDone(y + 1, fHeight);
  }
  if (format == raster::px24RGB && !Palette()) GreySteps();  // 8-bit colour: the rescale step
  if (fSamples == 1 && !Palette()) GreySteps();
  return true;
}

namespace {

// The parts of a JPEG 2000 codestream's SIZ marker: FF 4F (start of codestream), FF 51, its
// length and capabilities, then the image area's far corner (Xsiz, Ysiz) and its origin
// (XOsiz, YOsiz), each 32 bits big-endian.
constexpr uint8_t kCodestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};
constexpr size_t kSizCorner = 8, kSizOrigin = 16, kSizEnd = 24;

void PutBig32(uint8_t* p, uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
}

// True when the JPEG 2000 reader reads the codestream's header.
bool Jpeg2000HeaderReads(const std::vector<uint8_t>& Codestream) {
  raster::TPxMemStream stream(Codestream);
  imageio::TImageParams scratch;
  TPxBitmap none;
  std::atomic<bool> failed{false};
  codecs::TProgressRec progress;
  progress.Aborting = &failed;
  try {
    imageio::DecodeJ2000Stream(stream, none, scratch, true, progress);
  } catch (const std::exception&) {
    return false;
  }
  return !failed.load();
}

}  // namespace

// DICOM gives a JPEG 2000 frame the data set's rows and columns. A codestream whose SIZ
// marker states another size and so cannot be read (bytes of it overwritten, as with a
// delimiter's pattern) is read at the data set's size, its origin kept.
std::vector<uint8_t> TDICOMReader::Jpeg2000AtDataSetSize(const std::vector<uint8_t>& Fragment) const {
  if (Fragment.size() < kSizEnd || std::memcmp(Fragment.data(), kCodestreamStart, 4) != 0) return {};
  if (fWidth <= 0 || fHeight <= 0) return {};
  const uint64_t x0 = imageio::GetBE32(&Fragment[kSizOrigin]), y0 = imageio::GetBE32(&Fragment[kSizOrigin + 4]);
  const uint64_t x1 = x0 + uint64_t(fWidth), y1 = y0 + uint64_t(fHeight);
  if (x1 > UINT32_MAX || y1 > UINT32_MAX) return {};
  if (imageio::GetBE32(&Fragment[kSizCorner]) == x1 && imageio::GetBE32(&Fragment[kSizCorner + 4]) == y1) return {};
  if (Jpeg2000HeaderReads(Fragment)) return {};
  std::vector<uint8_t> resized = Fragment;
  PutBig32(&resized[kSizCorner], uint32_t(x1));
  PutBig32(&resized[kSizCorner + 4], uint32_t(y1));
  return resized;
}

bool TDICOMReader::DecodeWithReader(const std::vector<uint8_t>& Fragment, bool Jpeg2000) {
  const std::vector<uint8_t> resized = Jpeg2000 ? Jpeg2000AtDataSetSize(Fragment) : std::vector<uint8_t>();
  raster::TPxMemStream stream(resized.empty() ? Fragment : resized);
  imageio::TImageParams scratch;
  TPxBitmap& b = *fA.Bitmap;
  const std::string broken = std::string("DICOM frame's ") + (Jpeg2000 ? "JPEG 2000" : "JPEG") + " data does not decode";
  try {
    if (Jpeg2000) {
      // Grey deeper than 8 bits keeps its samples for rescale and window, as native frames do.
      imageio::DecodeJ2000Stream(stream, b, scratch, false, fA.Progress, true);
    } else {
      imageio::TJpegDecodeFlags flags;
      flags.NativePixelFormat = true;
      // RGB samples coded without the colour transform, whatever the markers suggest.
      flags.StoredRGB = fSamples == 3 && fPhotometric == "RGB";
      imageio::DecodeJpegStream(stream, nullptr, &b, flags, fA.Progress, scratch);
    }
  } catch (const std::exception&) {
    Stop(broken);
  }
  if (fA.Progress.IsAborting() || b.IsEmpty()) Stop(broken);
  if (fSamples == 1 && b.PixelFormat() == raster::px24RGB) raster::ConvertPixelFormat(b, raster::px8g);
  if (b.PixelFormat() == raster::px8g || b.PixelFormat() == raster::px16g) GreySteps();
  return true;
}

bool TDICOMReader::DecodeLossless(const std::vector<uint8_t>& Fragment) {
  NeedPictureSize();
  if (int64_t(fWidth) * fHeight * fSamples > (int64_t(Fragment.size()) + 8) * 8) return Fail();  // a bit a sample at least
  const auto rowDone = [&](int32_t Rows) {
    RowDone(Rows, fHeight);
    return !fA.Progress.IsAborting();
  };
  if (!DecodeLosslessJpeg(Fragment, fWidth, fHeight, fSamples, *fA.Bitmap, rowDone)) return Fail();
  const raster::TPxPixelFormat f = fA.Bitmap->PixelFormat();
  if (f == raster::px8g || f == raster::px16g) GreySteps();
  return true;
}

// Rescale and window every sample; without a window the results are stretched
// over their smallest and largest value, with one the window sets the range
// (values below it black, above it white).
template <class FSample, class FStore>
void TDICOMReader::Tone(int64_t Count, double Top, const FSample& Sample, const FStore& Store, bool Invert) const {
  const bool windowed = fWindowCenter && fWindowWidth && *fWindowWidth >= 1;
  const auto value = [&](int64_t i) {
    double v = double(Sample(i)) * fSlope + fIntercept;
    if (windowed) {
      const double c = *fWindowCenter - 0.5, w = *fWindowWidth - 1;
      if (v <= c - w / 2)
        v = 0;
      else if (v > c + w / 2)
        v = Top;
      else
        v = ((v - c) / std::max(w, 1e-9) + 0.5) * Top;
    }
    return v;
  };
  double lo = 0, hi = Top;
  if (!windowed) {
    lo = INFINITY;
    hi = -INFINITY;
    for (int64_t i = 0; i < Count; ++i) {
      const double v = value(i);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  for (int64_t i = 0; i < Count; ++i) {
    double v = value(i);
    if (!windowed) v = hi > lo ? (v - lo) / (hi - lo) * Top : v;
    uint32_t out = uint32_t(std::clamp(v, 0.0, Top));
    if (Invert) out = uint32_t(Top) - out;
    Store(i, out);
  }
}

template <class FRaw>
void TDICOMReader::Grey32(const FRaw& Raw) {
  TPxBitmap& b = *fA.Bitmap;
  const int32_t stored = std::clamp(fBitsStored, 1, 32);
  Tone(
      int64_t(fWidth) * fHeight, 65535.0, [&](int64_t i) { return Stored(Raw(i), stored); },
      [&](int64_t i, uint32_t v) {
        const uint16_t o = uint16_t(v);
        std::memcpy(b.GetScanline(int32_t(i / fWidth)) + 2 * (i % fWidth), &o, 2);
      },
      fPhotometric == "MONOCHROME1");
  RowDone(1, 1);
}

// Grey rasters: stored bits only, signed ones sign-extended; native bytes of up to
// 8 bits are kept as they are (Full false). 8-bit colour: every byte a sample.
void TDICOMReader::GreySteps(bool Full) {
  TPxBitmap& b = *fA.Bitmap;
  const bool colour = b.PixelFormat() == raster::px24RGB;
  const bool invert = fPhotometric == "MONOCHROME1" && !colour;
  if (!Full) {
    if (invert)
      for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) b.GetScanline(y)[x] = uint8_t(~b.GetScanline(y)[x]);
    return;
  }
  const bool wide = b.PixelFormat() == raster::px16g;
  const int32_t bits = colour ? 8 : std::clamp(wide ? fBitsStored : std::min(fBitsStored, 8), 1, 16);
  const int64_t perRow = int64_t(b.Width()) * (colour ? 3 : 1);
  const auto at = [&](int64_t i) { return b.GetScanline(int32_t(i / perRow)) + (wide ? 2 : 1) * (i % perRow); };
  Tone(
      perRow * b.Height(), wide ? 65535.0 : 255.0,
      [&](int64_t i) {
        const uint8_t* p = at(i);
        uint16_t v = p[0];
        if (wide) std::memcpy(&v, p, 2);
        return Stored(v, bits);
      },
      [&](int64_t i, uint32_t v) {
        uint8_t* p = at(i);
        if (wide) {
          const uint16_t o = uint16_t(v);
          std::memcpy(p, &o, 2);
        } else {
          *p = uint8_t(v);
        }
      },
      invert);
}

void TDICOMReader::Run() {
  fSize = fS.Size();
  fS.SetPosition(kPreamble);
  uint8_t magic[4] = {};
  fMarked = fS.Read(magic, 4) == 4 && std::memcmp(magic, "DICM", 4) == 0;
  if (!fMarked) fS.SetPosition(0);  // no preamble: implicit VR from the first byte
  if (!fMarked && BigEndianFirst()) {
    // Without a meta header nothing says the data is big-endian: it is not read as such.
    SetImageParams();
    if (!fA.HeaderOnly) Refuse("big-endian data without a file meta header");
    return;
  }
  Walk();
}

// The first element with its group in big-endian order (00 gg) and an explicit VR.
bool TDICOMReader::BigEndianFirst() {
  uint8_t h[6] = {};
  const bool read = fS.Read(h, 6) == 6;
  fS.SetPosition(0);
  const auto letter = [](uint8_t c) { return c >= 'A' && c <= 'Z'; };
  return read && h[0] == 0 && h[1] != 0 && letter(h[4]) && letter(h[5]);
}

void TDICOMReader::Walk() {
  while (fS.Position() < fSize && ParseElement()) {
    if (fA.Progress.IsAborting()) return;
  }
  if (fDeflated >= 0) return WalkInflated();
  if (!fDone && fDirectJpeg >= 0) {
    SetImageParams();
    fDone = true;
    if (!fA.HeaderOnly && fA.Bitmap != nullptr) {
      std::vector<uint8_t> jpeg(fDirectJpegLength);
      fS.SetPosition(fDirectJpeg);
      if (ReadBytes(jpeg.data(), fDirectJpegLength)) DecodeWithReader(jpeg, false);
      else Fail();
    }
  }
  if (!fDone) {
    SetImageParams();
    if (!fA.HeaderOnly) Stop(fWalkEnded.empty() ? NoPicture() : fWalkEnded);
    // Without the marker only a walk through whole elements (the pixel data aside) tells a
    // data set from other data; what ended the walk is kept as the reason for a file that
    // claims to be one.
    if (!fMarked && (fElements == 0 || (!fWalkEnded.empty() && !fPixelDataCut))) {
      Fail();
      imageio::KeepDecodeFailure(fWalkEnded.empty() ? NoPicture() : fWalkEnded);
    }
  }
  fP.SetImageCount(int32_t(std::min<int64_t>(fFrames, INT32_MAX)));
}

// Raw deflate data from the first element after the meta group to the end of the
// file; the inflated data set is walked as explicit-VR little-endian data.
void TDICOMReader::WalkInflated() {
  const int64_t packed = fSize - fDeflated;
  std::vector<uint8_t> in, out;
  if (!raster::PxBlobWithinLimits(packed)) return (void)Fail();
  in.resize(size_t(packed));
  fS.SetPosition(fDeflated);
  if (!ReadBytes(in.data(), packed)) return (void)Fail();
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return (void)Fail();
  z.next_in = in.data();
  z.avail_in = uInt(std::min<size_t>(in.size(), UINT32_MAX));
  int rc = Z_OK;
  while (rc == Z_OK) {
    const size_t have = out.size(), more = std::max<size_t>(have, 65536);
    if (!raster::PxBlobWithinLimits(int64_t(have + more))) break;
    out.resize(have + more);
    z.next_out = out.data() + have;
    z.avail_out = uInt(more);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(have + more - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // cut short: walk what there is
  }
  inflateEnd(&z);
  raster::TPxMemStream inflated(out);
  TPxDecodeArgs args{inflated, fA.Bitmap, fP, fA.Progress};
  args.HeaderOnly = fA.HeaderOnly;
  TDICOMReader reader(args);
  reader.fSize = inflated.Size();
  reader.fSyntax = fSyntax;
  reader.fInflated = true;
  reader.fMarked = fMarked;
  reader.Walk();
}

}  // namespace

bool ProbeDICOMStream(TPxStream& Stream) {
  const int64_t at = Stream.Position();
  uint8_t b[kPreamble + 4] = {};
  Stream.Read(b, kPreamble + 4);
  Stream.SetPosition(at);
  return std::memcmp(b + kPreamble, "DICM", 4) == 0;
}

void DecodeDICOMStream(TPxDecodeArgs& Args) {
  raster::TPxBufferedReadStream buffered(Args.Stream, 8192, true);
  TPxDecodeArgs inner{buffered, Args.Bitmap, Args.Params, Args.Progress};
  inner.HeaderOnly = Args.HeaderOnly;
  TDICOMReader(inner).Run();
  Args.ImageCount = Args.Params.ImageCount();
}

int32_t CountDICOMFrames(TPxStream& Stream) {
  const int64_t at = Stream.Position();
  imageio::TImageParams scratch;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TPxDecodeArgs args{Stream, nullptr, scratch, progress};
  args.HeaderOnly = true;
  DecodeDICOMStream(args);
  Stream.SetPosition(at);
  return aborting.load() ? 0 : scratch.ImageCount();
}

int32_t CountDICOMFrames(const std::string& FileName) {
  try {
    using raster::TPxWideFileStream;
    TPxWideFileStream file(FileName, TPxWideFileStream::fmOpenRead | TPxWideFileStream::fmShareDenyWrite);
    return CountDICOMFrames(file);
  } catch (const std::exception&) {
    return 0;
  }
}

void RegisterDICOMCodec() {
  TPxCodecEntry entry = imageio::CodecEntry(imageio::pxftDICOM);
  entry.Probe = ProbeDICOMStream;
  entry.Decode = DecodeDICOMStream;
  entry.CountPages = CountDICOMFrames;
  imageio::RegisterCodec(imageio::pxftDICOM, entry);
}

}  // namespace codecs
