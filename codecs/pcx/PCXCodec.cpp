// PCX reading and writing: the 128-byte header, its 16-colour and the
// trailing 256-colour palettes, plane lines raw or run-length coded.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codecs/CodecBytes.h"
#include "codecs/CodecReader.h"
#include "codecs/pcx/PCXCodec.h"
#include "imageio/params/ImageParams.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxAccessScope.h"
#include "raster/core/PxLimits.h"
#include "raster/colour/PxQuantizer.h"
#include "raster/core/PxRasterHelpers.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using raster::TPxBitmap;
using raster::TPxStream;
using raster::TRGB;

constexpr char kFormat[] = "PCX";
constexpr int64_t kHeaderSize = 128;
constexpr int64_t kPaletteSize = 768;
constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kPaletteMarker = 12;

struct TPCXHeader {
  uint8_t Version = 0, Encoding = 0, Bits = 0, Planes = 0;
  int64_t Width = 0, Height = 0;
  int32_t DpiX = 0, DpiY = 0;
  int64_t BytesPerLine = 0;
  std::array<TRGB, 16> Palette16{};
};

TPCXHeader ParseHeader(const uint8_t* b) {
  TPCXHeader h;
  h.Version = b[1];
  h.Encoding = b[2];
  h.Bits = b[3];
  h.Width = int64_t(Le16(b + 8)) - Le16(b + 4) + 1;
  h.Height = int64_t(Le16(b + 10)) - Le16(b + 6) + 1;
  h.DpiX = Le16(b + 12);
  h.DpiY = Le16(b + 14);
  for (size_t i = 0; i < 16; ++i) h.Palette16[i] = {b[16 + 3 * i + 2], b[16 + 3 * i + 1], b[16 + 3 * i]};
  h.Planes = b[65];
  h.BytesPerLine = Le16(b + 66);
  return h;
}

// Indices of 1 bit in 2 to 4 planes, or of 2 or 4 bits packed in one plane,
// into the header's 16-colour palette.
bool Indexed16(const TPCXHeader& h) {
  return (h.Bits == 1 && h.Planes >= 2 && h.Planes <= 4) || (h.Planes == 1 && (h.Bits == 2 || h.Bits == 4));
}

// A 1-bit image in one plane whose header palette gives two colours other than
// black and white (as netpbm writes and reads them); a blank or black-and-white
// palette leaves it black and white.
bool ColouredBilevel(const TPCXHeader& h) {
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  const TRGB a = h.Palette16[0], b = h.Palette16[1];
  return h.Bits == 1 && h.Planes == 1 && !(a == b) && !(a == black && b == white);
}

// Why the header describes no image this reader can lay out ("" when it does): 1 bit, a
// 16-colour index, 8-bit palette indices or three 8-bit colour planes, each plane line
// covering the row.
std::string Implausible(const TPCXHeader& h) {
  if (h.Encoding > 1) return "a PCX of encoding " + std::to_string(h.Encoding) + ", which this program does not read";
  if (h.Width <= 0 || h.Height <= 0)
    return "the PCX header gives a picture of " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
           " pixels: it holds no picture";
  const bool known = (h.Planes == 1 && (h.Bits == 1 || h.Bits == 8)) || (h.Planes == 3 && h.Bits == 8) || Indexed16(h);
  if (!known)
    return "a PCX of " + std::to_string(h.Bits) + " bits per pixel in " + std::to_string(h.Planes) +
           (h.Planes == 1 ? " plane" : " planes") + ", which this program does not read";
  if (h.BytesPerLine * 8 < h.Width * h.Bits)
    return "the PCX header's " + std::to_string(h.BytesPerLine) + " bytes per line do not hold a row of " +
           std::to_string(h.Width) + " pixels";
  return {};
}

// The least the data of the first row takes: its plane lines raw, or run-length pairs of at
// most 63 bytes each.
int64_t FirstRowBytes(const TPCXHeader& h) {
  const int64_t bytes = h.BytesPerLine * h.Planes;
  return h.Encoding == 1 ? (2 * bytes + 62) / 63 : bytes;
}

// Plane lines from the image data, raw or run-length; a run that passes the
// end of a line goes on in the next. Missing data reads as 0.
class TLineDecoder {
 public:
  TLineDecoder(std::span<const uint8_t> Data, bool RLE) : fData(Data), fRLE(RLE) {}

  // False when the data ended before the line was complete.
  bool Next(uint8_t* line, int64_t count) {
    int64_t at = 0;
    if (!fRLE) {
      const int64_t have = std::min<int64_t>(count, int64_t(fData.size() - fPos));
      if (have > 0) std::memcpy(line, fData.data() + fPos, size_t(have));
      fPos += size_t(have);
      at = have;
    } else {
      while (at < count) {
        if (fRun > 0) {
          const int64_t n = std::min<int64_t>(fRun, count - at);
          std::memset(line + at, fValue, size_t(n));
          at += n;
          fRun -= n;
          continue;
        }
        if (fPos >= fData.size()) break;
        const uint8_t b = fData[fPos++];
        if (b >= 0xC0) {
          if (fPos >= fData.size()) break;
          fRun = b & 0x3F;
          fValue = fData[fPos++];
        } else {
          line[at++] = b;
        }
      }
    }
    if (at < count) std::memset(line + at, 0, size_t(count - at));
    return at == count;
  }

 private:
  std::span<const uint8_t> fData;
  bool fRLE;
  size_t fPos = 0;
  int64_t fRun = 0;
  uint8_t fValue = 0;
};

void FillParams(const TPCXHeader& h, const std::array<TRGB, 256>& palette256, imageio::TImageParams& P) {
  P.SetImageCount(1);
  const bool noDpi = h.DpiX == 0 || h.DpiY == 0;
  P.SetDpiX(noDpi ? imageio::DefaultDpiX() : h.DpiX);
  P.SetDpiY(noDpi ? imageio::DefaultDpiY() : h.DpiY);
  P.SetBitsPerSample(h.Bits);
  P.SetSamplesPerPixel(h.Planes);
  P.SetWidth(int32_t(h.Width));
  P.SetHeight(int32_t(h.Height));
  P.SetOriginalWidth(int32_t(h.Width));
  P.SetOriginalHeight(int32_t(h.Height));
  P.SetPCX_Version(h.Version);
  std::vector<TRGB> map;
  if (h.Bits == 8) {
    map.assign(palette256.begin(), palette256.end());
  } else if (h.Bits == 1 && h.Planes > 1) {
    map.assign(h.Palette16.begin(), h.Palette16.begin() + (1 << h.Planes));
    P.SetBitsPerSample(h.Planes);
    P.SetSamplesPerPixel(1);
  } else if (h.Bits < 8) {
    map.assign(h.Palette16.begin(), h.Palette16.begin() + std::min(16, 1 << h.Bits));
  }
  P.SetColorMap(std::move(map));
}

// Answers the rows the data gave whole.
int32_t DecodeRows(TPxDecodeArgs& Args, const TPCXHeader& h, std::span<const uint8_t> data,
                   const std::array<TRGB, 256>& palette256) {
  TPxBitmap& b = *Args.Bitmap;
  TProgressRec& p = Args.Progress;
  p.per1 = 100.0 / double(h.Height);
  TLineDecoder lines(data, h.Encoding == 1);
  const int64_t bpl = h.BytesPerLine;
  std::vector<uint8_t> planes(size_t(bpl * std::max<int>(h.Planes, 1)));
  int32_t reported = -1;
  for (int32_t y = 0; y < int32_t(h.Height); ++y) {
    const int32_t percent = int32_t(double(y) * p.per1);
    if (percent != reported) p.Report(reported = percent);
    if (p.IsAborting()) return y;
    bool complete = true;
    for (int k = 0; k < h.Planes; ++k) complete &= lines.Next(planes.data() + k * bpl, bpl);
    uint8_t* dst = b.GetScanline(y);
    auto* rgb = reinterpret_cast<TRGB*>(dst);
    const uint8_t* l = planes.data();
    if (h.Planes == 1 && h.Bits == 8) {
      for (int64_t x = 0; x < h.Width; ++x) rgb[x] = palette256[l[x]];
    } else if (h.Planes == 1 && h.Bits == 1 && !ColouredBilevel(h)) {
      std::memcpy(dst, l, size_t((h.Width + 7) / 8));
    } else if (h.Planes == 3 && h.Bits == 8) {
      for (int64_t x = 0; x < h.Width; ++x) rgb[x] = {l[2 * bpl + x], l[bpl + x], l[x]};
    } else if (h.Planes == 1) {  // 1, 2 or 4 bits packed, most significant first
      const int bits = h.Bits, mask = (1 << bits) - 1;
      for (int64_t x = 0; x < h.Width; ++x) {
        const int64_t bit = x * bits;
        rgb[x] = h.Palette16[size_t(l[bit / 8] >> (8 - bits - bit % 8) & mask)];
      }
    } else {  // 1 bit in each plane, plane k giving bit k of the index
      for (int64_t x = 0; x < h.Width; ++x) {
        int index = 0;
        for (int k = 0; k < h.Planes; ++k) index |= (l[k * bpl + x / 8] >> (7 - x % 8) & 1) << k;
        rgb[x] = h.Palette16[size_t(index)];
      }
    }
    if (!complete) return y;  // the data ended
  }
  return int32_t(h.Height);
}

void DecodePCX(TPxDecodeArgs& Args) {
  TPxStream& s = Args.Stream;
  const int64_t start = s.Position();
  uint8_t head[kHeaderSize];
  if (ReadPadded(s, head, kHeaderSize) < kHeaderSize || head[0] != kManufacturer)
    return Refuse(Args, "the file does not start with a PCX header");
  const TPCXHeader h = ParseHeader(head);
  if (const std::string why = Implausible(h); !why.empty()) return Refuse(Args, why);
  // The image's bytes: the length given, never past the stream's end.
  const int64_t available = std::max<int64_t>(s.Size() - start, 0);
  const int64_t length = Args.DataLength > 0 ? std::min(Args.DataLength, available) : available;
  std::array<TRGB, 256> palette256{};
  if (h.Planes == 1 && h.Bits > 4 && length >= kHeaderSize + kPaletteSize) {
    uint8_t raw[kPaletteSize];
    s.SetPosition(start + length - kPaletteSize);
    ReadPadded(s, raw, kPaletteSize);
    for (size_t i = 0; i < 256; ++i) palette256[i] = {raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
    s.SetPosition(start + kHeaderSize);
  }
  Args.Params.FreeColorMap();
  FillParams(h, palette256, Args.Params);
  if (Args.HeaderOnly || Args.Bitmap == nullptr) return;
  if (!WithinDecodeLimits(Args, kFormat, h.Width, h.Height)) return;
  const int64_t dataLength = std::max<int64_t>(length - kHeaderSize, 0);
  if (!raster::PxBlobWithinLimits(dataLength)) return Refuse(Args, "the PCX data exceeds the decode limits");
  std::vector<uint8_t> data(static_cast<size_t>(dataLength));
  data.resize(size_t(std::max<int64_t>(s.Read(data.data(), dataLength), 0)));
  // The palette that ends an 8-bit image (its marker byte and 768 bytes) holds no pixels.
  const size_t trailer = size_t(kPaletteSize) + 1;
  std::span<const uint8_t> pixels(data);
  if (h.Planes == 1 && h.Bits == 8 && data.size() >= trailer && data[data.size() - trailer] == kPaletteMarker)
    pixels = pixels.first(data.size() - trailer);
  if (int64_t(pixels.size()) < FirstRowBytes(h))
    return Refuse(Args, imageio::NoFirstRowText("PCX"));
  const raster::TPxPixelFormat format =
      h.Bits == 1 && h.Planes == 1 && !ColouredBilevel(h) ? raster::px1g : raster::px24RGB;
  if (!AllocateRaster(Args, kFormat, h.Width, h.Height, format)) return;
  TPxBitmap& b = *Args.Bitmap;
  b.FillBytes(0);
  int32_t rows = 0;
  {
    raster::TPxAccessScope scope(b, raster::TPxDataAccess::pxdWrite);
    rows = DecodeRows(Args, h, pixels, palette256);
  }
  RowsRead(Args, kFormat, rows, h.Height);
}

// ---- writing

// Run-length coding of one line: runs of up to 63 equal bytes, and single
// bytes of 192 or more, as a count and the value; other bytes as they are.
void EncodeLine(const uint8_t* line, int64_t count, std::vector<uint8_t>& out) {
  out.clear();
  for (int64_t i = 0; i < count;) {
    int64_t n = 1;
    while (i + n < count && n < 63 && line[i + n] == line[i]) ++n;
    if (n > 1 || line[i] >= 0xC0) out.push_back(uint8_t(0xC0 + n));
    out.push_back(line[i]);
    i += n;
  }
}

struct TPCXPlan {
  int32_t Depth = 24;  // 1, 4, 8 or 24
  std::unique_ptr<TPxBitmap> Copy;
  std::array<TRGB, 256> Palette{};
  std::unique_ptr<raster::TPxQuantizer> Quantizer;
};

// The depth written and the raster the rows come from.
bool Plan(TPxEncodeArgs& Args, TPCXPlan& plan, TPxBitmap*& source) {
  imageio::TImageParams& P = Args.Params;
  if (P.SamplesPerPixel() > 3) P.SetSamplesPerPixel(3);
  TPxBitmap& bitmap = *Args.Bitmap;
  source = &bitmap;
  if (P.BitsPerSample() == 1) {
    plan.Depth = 1;
    plan.Palette[1] = {255, 255, 255};
    if (bitmap.PixelFormat() == raster::px1g) return true;
    plan.Copy = raster::BilevelCopy(bitmap, plan.Palette[0], plan.Palette[1]);
    source = plan.Copy.get();
    if (source == nullptr) return false;
    if (plan.Palette[0] == TRGB{0, 0, 0} && plan.Palette[1] == TRGB{255, 255, 255}) return true;
    // Other readers take a 1-bit PCX as black and white whatever its header palette says:
    // two other colours are written at 4 bits, where they are read as they are.
    plan.Copy.reset();
    source = &bitmap;
    plan.Palette = {};
    plan.Depth = 4;
  } else {
    plan.Depth = P.BitsPerSample() * P.SamplesPerPixel();
    // Depths PCX has no form for: 8 bits for one sample, 24 otherwise.
    if (plan.Depth != 4 && plan.Depth != 8 && plan.Depth != 24) plan.Depth = P.SamplesPerPixel() == 1 ? 8 : 24;
  }
  if (bitmap.PixelFormat() != raster::px24RGB) {
    plan.Copy = raster::Rgb24Copy(bitmap);
    if (!plan.Copy) return false;
    source = plan.Copy.get();
  }
  if (plan.Depth == 4 || plan.Depth == 8)
    plan.Quantizer = std::make_unique<raster::TPxQuantizer>(*source, std::span<TRGB>(plan.Palette),
                                                           plan.Depth == 4 ? 16 : 256);
  return true;
}

std::array<uint8_t, kHeaderSize> MakeHeader(const TPxEncodeArgs& Args, const TPCXPlan& plan, int64_t w, int64_t h,
                                            int64_t bpl) {
  const imageio::TImageParams& P = Args.Params;
  std::array<uint8_t, kHeaderSize> b{};
  b[0] = kManufacturer;
  b[1] = uint8_t(P.PCX_Version());
  b[2] = P.PCX_Compression() != imageio::ioPCX_UNCOMPRESSED ? 1 : 0;
  b[3] = plan.Depth == 1 ? 1 : plan.Depth == 4 ? 4 : 8;
  PutLe16(&b[8], uint32_t(w - 1));
  PutLe16(&b[10], uint32_t(h - 1));
  PutLe16(&b[12], uint32_t(std::clamp(P.DpiX(), 0, 65535)));
  PutLe16(&b[14], uint32_t(std::clamp(P.DpiY(), 0, 65535)));
  if (plan.Depth == 1 || plan.Depth == 4)
    for (size_t i = 0; i < (plan.Depth == 1 ? 2u : 16u); ++i) {
      b[16 + 3 * i] = plan.Palette[i].r;
      b[17 + 3 * i] = plan.Palette[i].g;
      b[18 + 3 * i] = plan.Palette[i].b;
    }
  b[65] = plan.Depth == 24 ? 3 : 1;
  PutLe16(&b[66], uint32_t(bpl));
  PutLe16(&b[68], plan.Depth == 24 ? 0 : 1);
  return b;
}

}  // namespace

void DecodePCXStream(TPxDecodeArgs& Args) {
  try {
    DecodePCX(Args);
  } catch (const raster::EAbort&) {
    throw;  // a refusal with its reason
  } catch (const std::exception&) {
    Args.Progress.Abort();
  }
}

int32_t EncodePCXStream(TPxEncodeArgs& Args) {
  TProgressRec& p = Args.Progress;
  TPCXPlan plan;
  TPxBitmap* source = nullptr;
  if (Args.Bitmap == nullptr || Args.Bitmap->IsEmpty() || !Plan(Args, plan, source)) {
    p.Abort();
    return 0;
  }
  const int64_t w = source->Width(), h = source->Height();
  int64_t bpl = plan.Depth == 1 ? (w + 7) / 8 : plan.Depth == 4 ? (w + 1) / 2 : w;
  bpl += bpl & 1;
  const auto header = MakeHeader(Args, plan, w, h, bpl);
  if (!raster::SafeStreamWrite(Args.Stream, p.Aborting, header.data(), kHeaderSize)) return 0;
  const bool rle = header[2] == 1;
  const int planes = plan.Depth == 24 ? 3 : 1;
  std::vector<uint8_t> lines(static_cast<size_t>(bpl * planes)), coded;
  raster::TPxAccessScope scope(*source, raster::TPxDataAccess::pxdRead);
  p.per1 = 100.0 / double(h);
  for (int32_t y = 0; y < int32_t(h); ++y) {
    p.Report(int32_t(double(y) * p.per1));
    if (p.IsAborting()) return 0;
    std::fill(lines.begin(), lines.end(), 0);
    const uint8_t* src = source->GetScanline(y);
    const auto* rgb = reinterpret_cast<const TRGB*>(src);
    if (plan.Depth == 1) {
      std::memcpy(lines.data(), src, size_t((w + 7) / 8));
    } else if (plan.Depth == 24) {
      for (int64_t x = 0; x < w; ++x) {
        lines[size_t(x)] = rgb[x].r;
        lines[size_t(bpl + x)] = rgb[x].g;
        lines[size_t(2 * bpl + x)] = rgb[x].b;
      }
    } else {
      for (int64_t x = 0; x < w; ++x) {
        const uint8_t index = uint8_t(plan.Quantizer->ColorIndex(rgb[x]));
        if (plan.Depth == 8)
          lines[size_t(x)] = index;
        else
          lines[size_t(x / 2)] |= (x & 1) ? index : uint8_t(index << 4);
      }
    }
    for (int k = 0; k < planes; ++k) {
      const uint8_t* line = lines.data() + k * bpl;
      if (rle) EncodeLine(line, bpl, coded);
      const bool ok = rle ? raster::SafeStreamWrite(Args.Stream, p.Aborting, coded.data(), int64_t(coded.size()))
                          : raster::SafeStreamWrite(Args.Stream, p.Aborting, line, bpl);
      if (!ok) return 0;
    }
  }
  if (plan.Depth == 8) {
    std::vector<uint8_t> tail{kPaletteMarker};
    for (const TRGB& c : plan.Palette) tail.insert(tail.end(), {c.r, c.g, c.b});
    if (!raster::SafeStreamWrite(Args.Stream, p.Aborting, tail.data(), int64_t(tail.size()))) return 0;
  }
  return 1;
}

}  // namespace codecs
