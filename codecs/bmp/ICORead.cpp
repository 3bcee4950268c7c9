// Icon and cursor reading: the directory, the chosen image's bitmap header,
// palette, colour rows and AND mask, and the PNG images icons may hold.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "codecs/bmp/BMPCodec.h"
#include "codecs/CodecBytes.h"
#include "codecs/CodecReader.h"
#include "codecs/bmp/ICOCodec.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/NativeCodecs.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/drivers/PxPngReader.h"
#include "raster/core/PxAccessScope.h"
#include "raster/core/PxLimits.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using raster::TPxBitmap;
using raster::TPxStream;
using raster::TRGB;

// Reads one image out of an icon or cursor directory and probes streams for such directories. The
// decoders find the chosen entry, seek to its image and hand the 40-byte header to
// DecodeBitmapImage, while PNG images in icons go to the PNG reader. DecodeBitmapImage weighs
// entry against header, gathers the outcome in a TIconImage, reads the palette and allocates the
// raster. TIconRows then reads colour rows and AND mask from the same stream. These parts lie one
// after another, so each reader relies on the one before having stopped at the right byte.
constexpr int64_t kMinDirectorySize = 23;
constexpr int64_t kDirectoryHeaderSize = 6;
constexpr int64_t kEntrySize = 16;
constexpr int64_t kInfoHeaderSize = 40;
constexpr uint16_t kIconType = 1, kCursorType = 2;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Above this the information header's size is not trusted over the entry's.
constexpr int64_t kTrustedHeaderSide = 2048;

// One 16-byte directory entry. The two shared words hold planes and bit count in an icon, but the
// hotspot's x and y in a cursor, so a cursor's must not be read as a depth.
struct TIconEntry {
  uint8_t Width = 0, Height = 0, Colors = 0, Reserved = 0;
  uint16_t PlanesOrHotX = 0, BitsOrHotY = 0;
  uint32_t Size = 0, Offset = 0;
};

// The stream must stand on an entry. The values are listed in the order of the struct's fields, so
// reordering those would mix them up.
TIconEntry ReadEntry(TPxStream& Stream) {
  uint8_t b[kEntrySize];
  ReadPadded(Stream, b, kEntrySize);
  return {b[0], b[1], b[2], b[3], Le16(b + 4), Le16(b + 6), Le32(b + 8), Le32(b + 12)};
}

// The directory header: type and count; false unless reserved 0 and the type matches.
bool ReadDirectoryHeader(TPxStream& Stream, uint16_t Type, uint16_t& Count) {
  uint8_t b[kDirectoryHeaderSize];
  ReadPadded(Stream, b, kDirectoryHeaderSize);
  // Count is set even when the answer is false; the decoders ignore the answer and use the count.
  Count = Le16(b + 4);
  return Le16(b) == 0 && Le16(b + 2) == Type;
}

bool ProbeDirectory(TPxStream& Stream, uint16_t Type) {
  const int64_t start = Stream.Position();
  // 23 is the 6-byte header, one 16-byte entry and at least one byte of image.
  bool ok = Stream.Size() - start >= kMinDirectorySize;
  uint16_t count = 0;
  if (ok) ok = ReadDirectoryHeader(Stream, Type, count) && count != 0;
  for (uint16_t i = 0; ok && i < count; ++i) {
    const TIconEntry e = ReadEntry(Stream);
    // Offsets count from the directory's start, and an image may not begin before the end of its
    // own entry: the first entry ends at byte 22, so its offset must be 22 or more.
    ok = e.Reserved == 0 && e.Size != 0 && int64_t(e.Offset) >= Stream.Position() - start;
  }
  Stream.SetPosition(start);
  return ok;
}

// Bits needed for a number of colours (0 for none).
int32_t BitsForColors(int32_t colors) {
  // Rounds up to the next power of two: 2 colours give 1 bit, 16 give 4, and 17 give 5.
  if (colors <= 0) return 0;
  int32_t bits = 1;
  while ((int64_t(1) << bits) < colors) ++bits;
  return bits;
}

int32_t DpiOf(int32_t ppm) {
  if (ppm < 1) return imageio::DefaultDpiX();
  // 3780 pixels per metre give 96.01, so 96 dpi. Tiny values would round to 0 and are raised to 1.
  return std::max<int32_t>(1, int32_t(std::nearbyint(double(ppm) / 100.0 * 2.54)));
}

// The 40-byte information header of a directory image.
struct TInfoHeader {
  int32_t Width = 0, Height = 0;  // Height: the colour rows (half the header's)
  int32_t Bits = 0;
  int32_t PpmX = 0, PpmY = 0;
};

TInfoHeader ParseInfoHeader(const uint8_t* b) {
  TInfoHeader h;
  h.Width = int32_t(Le32(b + 4));
  // The header counts the colour rows and the equally many AND mask rows together, so a 32-row
  // icon gives 64 here. The value is signed, and DecodeBitmapImage refuses what comes out zero or
  // negative.
  h.Height = int32_t(Le32(b + 8)) / 2;
  h.Bits = Le16(b + 14);
  h.PpmX = int32_t(Le32(b + 24));
  h.PpmY = int32_t(Le32(b + 28));
  return h;
}

// What the directory and the header decide for one image.
struct TIconImage {
  bool Cursor = false;
  TIconEntry Entry;
  bool HasEntry = false;
  TInfoHeader Info;
  int64_t Width = 0, Height = 0;
  int32_t Bits = 0;
  std::vector<TRGB> Palette;
  TRGB Background{};
};

// Rows of one image, bottom-up: the colour rows, then the AND mask rows.
class TIconRows {
 public:
  // Keeps references to Args and the image, so both must outlive this object, and width, depth and
  // palette must be final by now.
  TIconRows(TPxDecodeArgs& Args, const TIconImage& I) : fArgs(Args), fI(I), fBitmap(*Args.Bitmap) {
    for (size_t i = 0; i < I.Palette.size() && i < fLookup.size(); ++i) fLookup[i] = I.Palette[i];
    // Both kinds of row are padded to four bytes: 33 pixels take 8 bytes in the mask, and 36 in a
    // colour row of 8 bits.
    fColorBytes = (I.Width * I.Bits + 31) / 32 * 4;
    fMaskBytes = (I.Width + 31) / 32 * 4;
  }

  // Answers the colour rows the data gave whole.
  int64_t Run() {
    TPxStream& s = fArgs.Stream;
    const int64_t h = fI.Height;
    std::vector<uint8_t> colors(size_t(fColorBytes * h));
    // A row cut short by the end of the data does not count: 100 bytes of 32-byte rows give 3.
    const int64_t whole = ReadPadded(s, colors.data(), int64_t(colors.size())) / fColorBytes;
    // 24 and 32 bits take the AND mask only when the stream holds all of it.
    const bool maskPresent = BytesLeft(s) >= fMaskBytes * h;
    std::vector<uint8_t> mask(size_t(fMaskBytes * h), 0);
    // Up to 8 bits the mask is always applied, so whatever part of it exists is read. The check
    // above had to come after the colour rows, when only the mask could be left.
    if (fI.Bits <= 8 || maskPresent) ReadPadded(s, mask.data(), int64_t(mask.size()));
    if (WithAlpha()) {
      auto& m = *fArgs.AlphaMask;
      if (!m) m = std::make_unique<raster::TPxMask>();
      m->AllocateBits(int32_t(fI.Width), int32_t(h), 8);
      // Starts opaque, which is what a 24-bit image without a mask keeps.
      m->Fill(255);
    }
    bool anyAlpha = false;
    for (int64_t k = 0; k < h; ++k) {
      const int32_t y = int32_t(h - 1 - k);
      StoreRow(colors.data() + k * fColorBytes, y, anyAlpha);
    }
    // In a 32-bit image a single non-zero alpha byte anywhere makes the alpha channel count and
    // the AND mask be ignored. All rows must therefore be stored before this is decided.
    const bool useAnd = fI.Bits <= 8 || (fI.Bits == 24 && maskPresent) || (fI.Bits == 32 && !anyAlpha && maskPresent);
    if (useAnd)
      for (int64_t k = 0; k < h; ++k) ApplyAnd(mask.data() + k * fMaskBytes, int32_t(h - 1 - k));
    else if (fI.Bits == 32 && !anyAlpha && WithAlpha())
      (*fArgs.AlphaMask)->Fill(255);  // no alpha bytes and no AND mask: opaque
    // fNative1 is set by StoreRow, so the rows must have gone through it first.
    if (fI.Bits == 1 && fNative1 && fI.Background == TRGB{255, 255, 255}) ShowScreenWhite(mask);
    return whole;
  }

 private:
  bool WithAlpha() const { return !fArgs.IgnoreAlpha && fArgs.AlphaMask != nullptr; }
  bool Native1() const { return fBitmap.PixelFormat() == raster::px1g; }

  static int32_t IndexAt(const uint8_t* row, int32_t bits, int64_t x) {
    switch (bits) {
      // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
      case 1: return row[x / 8] >> (7 - x % 8) & 1;
      case 4: return (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
      default: return row[x];
    }
  }

  void StoreRow(const uint8_t* raw, int32_t y, bool& anyAlpha) {
    uint8_t* dst = fBitmap.GetScanline(y);
    const int64_t w = fI.Width;
    // The raster has the file's bit layout, so whole bytes are copied, including unused bits at
    // the end of the last one.
    if (Native1()) {
      fNative1 = true;
      std::memcpy(dst, raw, size_t((w + 7) / 8));
      return;
    }
    if (fBitmap.PixelFormat() == raster::px8p) {
      // Spreads packed indices to one byte per pixel, so a 4-bit image also fills a px8p row.
      for (int64_t x = 0; x < w; ++x) dst[x] = uint8_t(IndexAt(raw, fI.Bits, x));
      return;
    }
    if (fI.Bits <= 8) {
      auto* rgb = reinterpret_cast<TRGB*>(dst);
      // The table has 256 entries, so an index of up to 8 bits stays inside it even when the file
      // gives a shorter palette.
      for (int64_t x = 0; x < w; ++x) rgb[x] = fLookup[size_t(IndexAt(raw, fI.Bits, x))];
      return;
    }
    const int step = fI.Bits / 8;
    uint8_t* alpha = fI.Bits == 32 && WithAlpha() ? (*fArgs.AlphaMask)->GetScanline(y) : nullptr;
    for (int64_t x = 0; x < w; ++x) {
      // Takes the three colour bytes and steps over the fourth in 32-bit data, which is the alpha.
      std::memcpy(dst + 3 * x, raw + step * x, 3);
      if (fI.Bits != 32) continue;
      anyAlpha |= raw[4 * x + 3] != 0;
      if (alpha) alpha[x] = raw[4 * x + 3];
    }
  }

  // Pixels whose AND bit is set are transparent; colour rasters show the background there.
  void ApplyAnd(const uint8_t* andRow, int32_t y) {
    uint8_t* alpha = WithAlpha() ? (*fArgs.AlphaMask)->GetScanline(y) : nullptr;
    // Only images of up to 8 bits shown as 24-bit get the background painted in; 24-bit and 32-bit
    // images keep the colour under transparent pixels.
    const bool colour = fBitmap.PixelFormat() == raster::px24RGB && fI.Bits <= 8;
    auto* rgb = reinterpret_cast<TRGB*>(fBitmap.GetScanline(y));
    for (int64_t x = 0; x < fI.Width; ++x) {
      const bool set = (andRow[x / 8] >> (7 - x % 8) & 1) != 0;
      // Writes every pixel of the row, so the zero alpha bytes stored from a 32-bit image without
      // real alpha are replaced here.
      if (alpha) alpha[x] = set ? 0 : 255;
      if (set && colour) rgb[x] = fI.Background;
    }
  }

  // 1 bit on a white background: a transparent pixel (colour bit 0) shows
  // white, an inverting one (colour bit 1) black.
  void ShowScreenWhite(const std::vector<uint8_t>& mask) {
    for (int64_t k = 0; k < fI.Height; ++k) {
      uint8_t* row = fBitmap.GetScanline(int32_t(fI.Height - 1 - k));
      const uint8_t* andRow = mask.data() + k * fMaskBytes;
      for (int64_t b = 0; b < (fI.Width + 7) / 8; ++b) {
        uint8_t bits = andRow[b];
        // Keeps only the bits that belong to pixels, so the row's padding is not flipped: at width
        // 20 the last byte uses 4 bits and the mask is 0xF0.
        if (b == (fI.Width - 1) / 8 && fI.Width % 8 != 0) bits &= uint8_t(0xFF << (8 - fI.Width % 8));
        // XOR gives both cases at once: under a set AND bit colour 0 becomes 1 (white) and colour
        // 1 becomes 0 (black); elsewhere the bit stays.
        row[b] ^= bits;
      }
    }
  }

  TPxDecodeArgs& fArgs;
  const TIconImage& fI;
  TPxBitmap& fBitmap;
  std::array<TRGB, 256> fLookup{};  // entries the file does not give are black
  int64_t fColorBytes = 0, fMaskBytes = 0;
  bool fNative1 = false;
};

const char* FormatName(const TIconImage& I) { return I.Cursor ? "cursor" : "icon"; }

bool AllocateIconRaster(TPxDecodeArgs& Args, const TIconImage& I) {
  // Only icons can come back as px8p; a cursor of 4 or 8 bits always becomes 24-bit through the
  // lookup table.
  const bool native = !I.Cursor && Args.Params.IsNativePixelFormat();
  raster::TPxPixelFormat format = raster::px24RGB;
  if (I.Bits == 1 && (!I.Cursor || I.Palette.size() == 2)) format = raster::px1g;
  if ((I.Bits == 4 || I.Bits == 8) && native) format = raster::px8p;
  TPxBitmap& b = *Args.Bitmap;
  if (!AllocateRaster(Args, FormatName(I), I.Width, I.Height, format)) return false;
  if (format == raster::px8p) {
    // The palette takes the depth's full size, not the file's count, so every index a pixel can
    // hold has an entry.
    if (!b.AllocatePalette(I.Bits == 4 ? 16 : 256)) return Refuse(Args, "no memory for the icon's palette"), false;
    for (size_t i = 0; i < I.Palette.size() && int32_t(i) < b.PaletteLength(); ++i)
      b.SetPaletteEntry(int32_t(i), I.Palette[i]);
  }
  return true;
}

// Entries are four bytes in the file and the fourth is dropped. The stream ends up after Count
// entries, where the colour rows start.
void ReadPalette(TPxStream& Stream, int64_t Count, std::vector<TRGB>& Palette) {
  Count = std::clamp<int64_t>(Count, 0, 256);
  std::vector<uint8_t> raw(size_t(Count * 4));
  ReadPadded(Stream, raw.data(), int64_t(raw.size()));
  Palette.resize(size_t(Count));
  for (int64_t i = 0; i < Count; ++i) Palette[size_t(i)] = {raw[size_t(4 * i)], raw[size_t(4 * i + 1)], raw[size_t(4 * i + 2)]};
}

// Fills ICO_Sizes and ICO_BitCount from the first 16 entries (the stream
// stands after the directory header).
void ReadIconSizes(TPxStream& Stream, uint16_t Count, imageio::TImageParams& P) {
  P.ICO_Sizes.fill({});
  P.ICO_BitCount.fill(0);
  const int32_t n = std::min<int32_t>(Count, imageio::TImageParams::kIconSizeCount);
  for (int32_t i = 0; i < n; ++i) {
    const TIconEntry e = ReadEntry(Stream);
    // An entry with a zero side keeps its cleared slot. Its 16 bytes are already read, so the next
    // entry still lines up.
    if (e.Width == 0 || e.Height == 0) continue;
    P.ICO_Sizes[size_t(i)] = {e.Width, e.Height};
    int32_t bits = e.BitsOrHotY;
    // Without a bit count the colour count decides: 16 colours give 4 bits, and none at all gives
    // 24.
    if (bits == 0) bits = BitsForColors(e.Colors);
    P.ICO_BitCount[size_t(i)] = bits == 0 ? 24 : bits;
  }
}

void SetGeometry(imageio::TImageParams& P, const TIconImage& I) {
  P.SetWidth(int32_t(I.Width));
  P.SetHeight(int32_t(I.Height));
  P.SetOriginalWidth(int32_t(I.Width));
  P.SetOriginalHeight(int32_t(I.Height));
}

// The bitmap image at the stream's position (after the resource hotspot or
// the directory seek): header, palette, rows and mask.
void DecodeBitmapImage(TPxDecodeArgs& Args, TIconImage& I, const uint8_t* header) {
  imageio::TImageParams& P = Args.Params;
  I.Info = ParseInfoHeader(header);
  // Sizes from the header are signed: a negative or zero one is no image.
  if (I.Info.Width <= 0 || I.Info.Height <= 0)
    return Refuse(Args, std::string("the ") + FormatName(I) + " image's header gives a picture of " +
                            std::to_string(I.Info.Width) + " x " + std::to_string(I.Info.Height) +
                            " pixels: it holds no picture");
  // A resource has no directory entry, so its size can come only from this header.
  if (P.IsResource() && !I.Cursor) {
    P.SetImageIndex(0);
    P.ICO_Sizes[0] = {I.Info.Width, I.Info.Height};
  }
  P.SetDpiX(DpiOf(I.Info.PpmX));
  P.SetDpiY(DpiOf(I.Info.PpmY));
  // The header's bit count wins, then an icon entry's, then the colour count. A cursor starts from
  // 0 because its entry holds the hotspot in that place.
  I.Bits = I.Cursor ? 0 : I.Entry.BitsOrHotY;
  if (I.Info.Bits != 0) I.Bits = I.Info.Bits;
  // The entry's colour count is one byte and cannot hold 256. For a cursor 255 is taken as 256,
  // which also matters for the palette below: one entry fewer would start the rows four bytes too
  // early.
  const int32_t colors = I.Entry.Colors == 255 && I.Cursor ? 256 : I.Entry.Colors;
  if (I.Bits == 0) I.Bits = BitsForColors(colors);
  if (I.Bits == 0) return Refuse(Args, std::string("the ") + FormatName(I) + " image gives no bit count");
  if (I.Cursor) {
    P.SetBitsPerSample(I.Bits);
    P.SetSamplesPerPixel(1);
  } else {
    // From 24 bits up the depth is split into 8-bit samples, so 32 bits is reported as 4 samples
    // of 8; lower depths are one sample.
    P.SetBitsPerSample(I.Bits >= 24 ? 8 : I.Bits);
    P.SetSamplesPerPixel(I.Bits == 32 ? 4 : I.Bits == 24 ? 3 : 1);
  }
  if (!I.Cursor) {
    // A zero in the entry, as in a resource without one, leaves the choice to the header.
    I.Width = I.Entry.Width != 0 ? I.Entry.Width : I.Info.Width;
    I.Height = I.Entry.Height != 0 ? I.Entry.Height : I.Info.Height;
  }
  // The rows are laid out by the header's width: where the entry disagrees, a plausible header wins.
  if (I.Width != I.Info.Width && I.Info.Width < kTrustedHeaderSide && I.Info.Height < kTrustedHeaderSide) {
    I.Width = I.Info.Width;
    I.Height = I.Info.Height;
  }
  P.FreeColorMap();
  // The palette lies between header and rows, so it is read here even if only the header is
  // wanted; the parameters need it too.
  if (I.Bits <= 8) {
    const int64_t count = I.Cursor && colors != 0 ? colors : int64_t(1) << I.Bits;
    if (count <= 256) ReadPalette(Args.Stream, count, I.Palette);
    P.SetColorMap(I.Palette);
  }
  SetGeometry(P, I);
  // Geometry, depth, resolution and palette are all set by now, so a header-only call gets them
  // without touching the pixels.
  if (Args.HeaderOnly || Args.Bitmap == nullptr) return;
  const bool known = I.Bits == 1 || I.Bits == 4 || I.Bits == 8 || I.Bits == 24 || I.Bits == 32;
  if (!known) {
    // An icon asked for in its native format throws for an unknown depth, while other calls refuse
    // through Args.
    if (!I.Cursor && P.IsNativePixelFormat()) throw std::runtime_error("Unsupported pixel format");
    return Refuse(Args, std::string("an ") + FormatName(I) + " image of " + std::to_string(I.Bits) +
                            " bits per pixel, which this program does not read");
  }
  // The order matters: the size is tested against the limits and the first row looked for before
  // memory is taken for the raster.
  if (!WithinDecodeLimits(Args, FormatName(I), I.Width, I.Height) ||
      !FirstRowPresent(Args, FormatName(I), (I.Width * I.Bits + 31) / 32 * 4) || !AllocateIconRaster(Args, I))
    return;
  int64_t rows = 0;
  {
    // The inner block ends the write access before the row count is judged and the mask examined.
    raster::TPxAccessScope scope(*Args.Bitmap, raster::TPxDataAccess::pxdWrite);
    rows = TIconRows(Args, I).Run();
  }
  RowsRead(Args, FormatName(I), rows, I.Height);
  if (Args.IgnoreAlpha || Args.AlphaMask == nullptr || !*Args.AlphaMask) return;
  raster::TPxMask& mask = **Args.AlphaMask;
  mask.SyncFull();
  // An icon whose mask is opaque throughout comes back without one; a cursor keeps its mask.
  if (!I.Cursor && mask.Full()) Args.AlphaMask->reset();
}

void RefuseImageOffset(TPxDecodeArgs& Args, const TIconImage& I) {
  Refuse(Args, std::string("the ") + FormatName(I) + " image " + std::to_string(Args.Params.ImageIndex()) +
                   " lies past the end of the file: it holds no picture");
}

// Reads the 40 bytes at the image; true when the image is a PNG.
bool ReadImageStart(TPxStream& Stream, uint8_t* header) {
  // Moves the stream 40 bytes on. A bitmap goes on from there with its palette; for a PNG the
  // caller must step back.
  ReadPadded(Stream, header, kInfoHeaderSize);
  return std::memcmp(header, kPngSignature, sizeof kPngSignature) == 0;
}

}  // namespace

bool ProbeICOStream(TPxStream& Stream) { return ProbeDirectory(Stream, kIconType); }
bool ProbeCURStream(TPxStream& Stream) { return ProbeDirectory(Stream, kCursorType); }

// Takes the count without looking at the type word, which ProbeICOStream checks.
int32_t CountICOImages(TPxStream& Stream) {
  const int64_t start = Stream.Position();
  uint8_t b[kDirectoryHeaderSize];
  ReadPadded(Stream, b, kDirectoryHeaderSize);
  Stream.SetPosition(start);
  return Le16(b + 4);
}

void DecodeICOStream(TPxDecodeArgs& Args) {
  TPxStream& s = Args.Stream;
  imageio::TImageParams& P = Args.Params;
  const int64_t start = s.Position();
  TIconImage image;
  image.Background = P.ICO_Background();
  uint8_t header[kInfoHeaderSize];
  // A resource skips the directory, so image.Entry stays zero and size and depth come from the
  // image's own header.
  if (!P.IsResource()) {
    uint16_t count = 0;
    ReadDirectoryHeader(s, kIconType, count);
    s.SetPosition(start);
    uint8_t magic[2];
    ReadPadded(s, magic, 2);
    if (magic[0] == 'B' && magic[1] == 'M') {
      // A plain bitmap named as an icon.
      s.SetPosition(start);
      // The changes go into a copy, so the caller's own DataLength and WithoutFileHeader stay as
      // they were.
      TPxDecodeArgs bmp = Args;
      bmp.DataLength = s.Size();
      bmp.WithoutFileHeader = false;
      return DecodeBMPStream(bmp);
    }
    s.SetPosition(start + kDirectoryHeaderSize);
    // Set before the index is tested, so a caller with an index outside the directory still learns
    // the count.
    P.SetImageCount(count);
    const int32_t index = P.ImageIndex();
    if (index < 0 || index >= count) return;
    ReadIconSizes(s, count, P);
    // The chosen entry by its position in the directory.
    s.SetPosition(start + kDirectoryHeaderSize + kEntrySize * index);
    image.Entry = ReadEntry(s);
    image.HasEntry = true;
    // The whole 40-byte header must fit in the stream. The sum is made in 64 bits, so a large
    // 32-bit offset does not wrap.
    if (start + int64_t(image.Entry.Offset) + kInfoHeaderSize > s.Size()) return RefuseImageOffset(Args, image);
    s.SetPosition(start + int64_t(image.Entry.Offset));
  }
  if (ReadImageStart(s, header)) {
    // The PNG reader needs the signature, which ReadImageStart has already consumed.
    s.SetPosition(s.Position() - kInfoHeaderSize);
    imageio::DecodePngEntry(Args);
    return;
  }
  DecodeBitmapImage(Args, image, header);
}

void DecodeCURStream(TPxDecodeArgs& Args) {
  TPxStream& s = Args.Stream;
  imageio::TImageParams& P = Args.Params;
  const int64_t start = s.Position();
  TIconImage image;
  image.Cursor = true;
  image.Background = P.CUR_Background();
  // A cursor resource starts with its hotspot, two 16-bit words ahead of the header; in a file the
  // hotspot comes from the entry.
  if (P.IsResource()) {
    uint8_t hot[4];
    ReadPadded(s, hot, 4);
    P.SetCUR_XHotSpot(Le16(hot));
    P.SetCUR_YHotSpot(Le16(hot + 2));
  } else {
    uint16_t count = 0;
    ReadDirectoryHeader(s, kCursorType, count);
    P.SetImageCount(count);
    const int32_t index = P.ImageIndex();
    if (index < 0 || index >= count) return;
    s.SetPosition(start + kDirectoryHeaderSize + kEntrySize * index);
    image.Entry = ReadEntry(s);
    image.HasEntry = true;
    // A side of 256 does not fit the entry's byte and is stored as 0.
    image.Width = image.Entry.Width == 0 ? 256 : image.Entry.Width;
    image.Height = image.Entry.Height == 0 ? 256 : image.Entry.Height;
    P.SetCUR_XHotSpot(image.Entry.PlanesOrHotX);
    P.SetCUR_YHotSpot(image.Entry.BitsOrHotY);
    if (start + int64_t(image.Entry.Offset) + kInfoHeaderSize > s.Size()) return RefuseImageOffset(Args, image);
    s.SetPosition(start + int64_t(image.Entry.Offset));
  }
  uint8_t header[kInfoHeaderSize];
  ReadPadded(s, header, kInfoHeaderSize);
  // DecodeBitmapImage fills in width and height only for icons, so a cursor resource, having no
  // entry, must take them from the header here.
  if (P.IsResource()) {
    const TInfoHeader info = ParseInfoHeader(header);
    image.Width = info.Width;
    image.Height = info.Height;
  }
  DecodeBitmapImage(Args, image, header);
}

// Each entry is fetched, given its functions and registered again, so the fields not assigned here
// keep their values. Only icons get a page counter here.
void RegisterICOCodec() {
  TPxCodecEntry icon = imageio::CodecEntry(imageio::pxftICO);
  icon.Probe = ProbeICOStream;
  icon.Decode = DecodeICOStream;
  icon.CountPages = CountICOImages;
  imageio::RegisterCodec(imageio::pxftICO, icon);
  TPxCodecEntry cursor = imageio::CodecEntry(imageio::pxftCUR);
  cursor.Probe = ProbeCURStream;
  cursor.Decode = DecodeCURStream;
  imageio::RegisterCodec(imageio::pxftCUR, cursor);
}

}  // namespace codecs
