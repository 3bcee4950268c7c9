// Photoshop reading: the header, the colour table, the image resources, the
// layer section (skipped, or read for its layers) and the merged image.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "codecs/CodecReader.h"
#include "codecs/psd/PSDCodec.h"
#include "codecs/psd/PSDFormat.h"
#include "codecs/PackBits.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/NativeCodecs.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/drivers/PxJpeg.h"
#include "imageio/formats/PxLayer.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxLimits.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using namespace psd;
using raster::TPxBitmap;
using raster::TPxPixelFormat;
using raster::TPxStream;

// The sides are 64-bit because the file holds them as unsigned 32-bit numbers, which may exceed
// int32_t until the decode limits have been checked.
struct THeader {
  int32_t Channels = 0;
  int64_t Height = 0, Width = 0;
  int32_t Depth = 0;
  int32_t Mode = 0;
};

bool ReadExact(TPxStream& S, void* Dst, int64_t Count) { return S.Read(Dst, Count) == Count; }

// The fields are filled before they are judged, so H holds values even when the answer is false.
// Height comes before width in the file, and a side of zero is not refused here.
bool ParseHeader(const uint8_t* b, THeader& H) {
  H.Channels = Be16(b + 12);
  H.Height = Be32(b + 14);
  H.Width = Be32(b + 18);
  H.Depth = Be16(b + 22);
  H.Mode = Be16(b + 24);
  return std::memcmp(b, "8BPS", 4) == 0 && Be16(b + 4) == 1 && H.Channels >= 1 && H.Channels <= kMaxChannels &&
         H.Depth >= 1 && H.Depth <= kMaxDepth && H.Mode < kModeCount;
}

// Rows are padded to whole bytes: a width of 10 takes 2 bytes at depth 1 and 20 bytes at depth 16.
int64_t RowBytesOf(int64_t Width, int32_t Depth) { return (Width * Depth + 7) / 8; }

constexpr char kFormat[] = "PSD";
constexpr char kTruncated[] = "the PSD data ends early";
constexpr char kLayerDamaged[] = "the PSD layer records are damaged or end early";

// Where the rows of one channel go: a raster of the layout's format (colour
// channels) and an alpha plane reached row by row.
struct TChannelTarget {
  TPxBitmap* Bitmap = nullptr;
  const TModeLayout* Layout = nullptr;
  // The sample depth in the file, which may differ from that of the raster: 16-bit CMYK, for
  // example, is placed in pxCMYK with 8 bits per sample.
  int32_t Depth = 8;
  int32_t Width = 0, Height = 0;
  raster::TPxMask* AlphaMask = nullptr;   // the merged image's transparency
  TPxBitmap* AlphaBitmap = nullptr;       // a layer's transparency
  // It is indexed with raw pixel bytes, so it must hold 256 entries.
  const std::vector<uint8_t>* IndexAlpha = nullptr;  // indexed: alpha per palette index

  // A null answer means that nobody wants transparency, and PlaceRow then drops those samples.
  uint8_t* AlphaRow(int32_t y) const {
    if (AlphaMask != nullptr) return AlphaMask->GetScanline(y);
    return AlphaBitmap != nullptr ? AlphaBitmap->GetScanline(y) : nullptr;
  }
};

// Sample x of a row as 8 bits: the high byte of 16-bit samples; a 1-bit
// sample is a bitmap-mode bit (set is black, so 0).
uint8_t Sample8(const uint8_t* Src, int32_t Depth, int32_t x) {
  // Bits run from the high end of each byte: x = 10 is in byte 1, shifted down by 7 - 2 = 5.
  if (Depth == 1) return (Src[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
  return Depth == 16 ? Src[2 * x] : Src[x];
}

// The file stores one plane per channel while the raster interleaves them. Each call writes only
// its own channel's places in Dst, so a colour row is complete only after all its colour channels
// have been placed.
void PlaceColour(const TChannelTarget& T, int32_t Channel, const uint8_t* Src, uint8_t* Dst) {
  const int32_t w = T.Width;
  switch (T.Layout->Format) {
    case raster::px1g:
      // A set bit is black in the file but light in the raster, hence the inversion.
      for (int64_t i = 0; i < RowBytesOf(w, 1); ++i) Dst[i] = uint8_t(~Src[i]);
      return;
    case raster::px8g:
    case raster::px8p:
      for (int32_t x = 0; x < w; ++x) Dst[x] = Sample8(Src, T.Depth, x);
      return;
    case raster::px24RGB:
      // The raster keeps blue first, so channel 0 (red) goes to offset 2 and channel 2 (blue) to
      // offset 0. Src is read bytewise because the layout table pairs px24RGB only with depth 8.
      for (int32_t x = 0; x < w; ++x) Dst[3 * x + 2 - Channel] = Src[x];
      return;
    case raster::pxCMYK:
      for (int32_t x = 0; x < w; ++x) Dst[4 * x + Channel] = Sample8(Src, T.Depth, x);
      return;
    case raster::pxCIELab:
      // The file stores a and b with an offset of 128 and the raster stores them as signed bytes:
      // 128 becomes 0, and 100 becomes -28, kept as 228. Lightness is channel 0 and is not
      // shifted.
      for (int32_t x = 0; x < w; ++x) Dst[3 * x + Channel] = uint8_t(Sample8(Src, T.Depth, x) - (Channel ? 128 : 0));
      return;
    case raster::px16g:
    case raster::px48RGB: {
      const int32_t step = T.Layout->Colours;
      for (int32_t x = 0; x < w; ++x) {
        // Big-endian samples become native words. Unlike px24RGB, the channels keep the order of
        // the file: with 3 colours, x = 2 and channel 1 go to byte 2 * (2 * 3 + 1) = 14.
        const uint16_t v = Be16(Src + 2 * x);
        std::memcpy(Dst + 2 * (int64_t(x) * step + Channel), &v, 2);
      }
      return;
    }
    default: return;
  }
}

// One decoded row of channel Channel (-1: transparency) placed at row y.
void PlaceRow(const TChannelTarget& T, int32_t Channel, const uint8_t* Src, int32_t y) {
  // For an RGB document channels 0 to 2 are colour, and 3 or -1 is transparency. Channel 4 and
  // above match neither test and are dropped, though their rows still had to be read to keep the
  // stream in step.
  if (Channel >= 0 && Channel < T.Layout->Colours) {
    uint8_t* dst = T.Bitmap->GetScanline(y);
    PlaceColour(T, Channel, Src, dst);
    // For an indexed image the transparency follows from the palette indices just written to dst.
    // If the document also has a channel 1, its rows arrive later and replace these values.
    if (Channel != 0 || T.IndexAlpha == nullptr) return;
    if (uint8_t* alpha = T.AlphaRow(y))
      for (int32_t x = 0; x < T.Width; ++x) alpha[x] = (*T.IndexAlpha)[dst[x]];
    return;
  }
  if (Channel != -1 && Channel != T.Layout->Colours) return;
  if (uint8_t* alpha = T.AlphaRow(y))
    for (int32_t x = 0; x < T.Width; ++x) alpha[x] = Sample8(Src, T.Depth, x);
}

// Reads the rows of one channel: raw rows of RowBytes, or RLE rows of the
// byte counts given. False when the stream runs out.
class TRowReader {
 public:
  TRowReader(TPxStream& Stream, int64_t RowBytes) : fS(Stream), fRow(size_t(RowBytes)) {}

  // Count matters only for RLE; raw rows have a fixed length. A count of 0 is accepted and gives a
  // row of zeros.
  bool Read(uint16_t Compression, uint16_t Count) {
    if (Compression == cpRaw) return ReadExact(fS, fRow.data(), int64_t(fRow.size()));
    fPacked.resize(Count);
    if (!ReadExact(fS, fPacked.data(), Count)) return false;
    size_t pos = 0;
    const size_t filled = UnpackBits(fPacked, pos, fRow);
    // The buffer is reused from row to row, so without this a row that unpacks short would end in
    // pixels of the previous one.
    std::fill(fRow.begin() + ptrdiff_t(filled), fRow.end(), uint8_t(0));
    return true;
  }
  // The pointer shows the row of the latest Read and its contents change with the next one.
  const uint8_t* Row() const { return fRow.data(); }

 private:
  TPxStream& fS;
  std::vector<uint8_t> fRow, fPacked;
};

// The RLE byte counts of Rows rows; false when the stream is shorter.
bool ReadCounts(TPxStream& S, int64_t Rows, std::vector<uint16_t>& Counts) {
  // The table is measured against the rest of the stream before memory is taken, so a huge row
  // count in a short file fails early.
  if (Rows * 2 > S.Size() - S.Position()) return false;
  std::vector<uint8_t> raw(size_t(Rows * 2));
  if (!ReadExact(S, raw.data(), Rows * 2)) return false;
  Counts.resize(size_t(Rows));
  for (int64_t i = 0; i < Rows; ++i) Counts[size_t(i)] = Be16(raw.data() + 2 * i);
  return true;
}

// Zip with prediction stores each sample as the difference from the one to
// its left (16-bit samples as big-endian words).
void UndoPrediction(std::vector<uint8_t>& Plane, int64_t RowBytes, int32_t Depth) {
  // Prediction starts afresh on each row, so the first sample of a row is stored as it is.
  for (size_t at = 0; at + size_t(RowBytes) <= Plane.size(); at += size_t(RowBytes)) {
    uint8_t* row = Plane.data() + at;
    if (Depth == 16) {
      // The order has to be left to right, since each sum needs the neighbour already restored.
      // Sums wrap at 65536.
      for (int64_t i = 2; i + 1 < RowBytes; i += 2) {
        const uint16_t v = uint16_t(Be16(row + i) + Be16(row + i - 2));
        row[i] = uint8_t(v >> 8);
        row[i + 1] = uint8_t(v);
      }
    } else if (Depth == 8) {
      // Sums wrap at 256: the stored bytes 10, 5, 250 become 10, 15, 9.
      for (int64_t i = 1; i < RowBytes; ++i) row[i] = uint8_t(row[i] + row[i - 1]);
    }
  }
}

// Run takes the sections in file order, and each step leaves the stream where the next one begins.
// A step that answers false ends the run. The header, palette, transparent index and thumbnail
// flag gathered early on steer the later layer and image steps, so the steps can't be reordered.
class TPSDReader : TCodecReader {
 public:
  explicit TPSDReader(TPxDecodeArgs& Args) : TCodecReader(Args) {}

  void Run();

 private:
  bool Aborting() const { return fA.Progress.IsAborting(); }
  bool ReadHeader();
  void FillParams();
  bool ReadColourData();
  bool ReadResources();
  void HandleResource(uint16_t Id, const std::vector<uint8_t>& Data);
  void ReadThumbnail(const std::vector<uint8_t>& Data);
  bool ReadLayerSection();
  bool ReadLayerRecords(int32_t Count, int64_t InfoEnd, std::vector<TPxLayer>& Layers,
                        std::vector<std::vector<std::pair<int16_t, uint32_t>>>& Channels,
                        std::vector<std::array<int64_t, 8>>& Rects);
  bool ReadLayerChannel(TPxLayer& Layer, int16_t Id, int64_t End);
  bool InflatePlane(int64_t Packed, int64_t Size, std::vector<uint8_t>& Plane);
  bool AllocateLayer(TPxLayer& Layer, int64_t Width, int64_t Height, const TModeLayout& Layout);
  bool ReadMerged();
  bool ReadMergedChannels(uint16_t Compression, const std::vector<uint16_t>& Counts, const TChannelTarget& T);
  void FinishMask();
  void ToRGB();

  int64_t fStart = 0;
  THeader fH;
  // Points into the constant table kReadLayouts, so it is not owned. It is null until Run looks it
  // up, and stays null for a mode and depth that are not in the table.
  const TModeLayout* fLayout = nullptr;
  std::vector<raster::TRGB> fPalette;
  // The value -1 means that no such resource was found. The range is checked only where ReadMerged
  // uses it.
  int32_t fTransparentIndex = -1;
  bool fHasICC = false;
  // Set once the caller's raster holds the thumbnail; from then on the layers and the merged image
  // are skipped.
  bool fThumbnailShown = false;
};

bool TPSDReader::ReadHeader() {
  uint8_t b[kHeaderSize] = {};
  fStart = fS.Position();
  if (!ReadExact(fS, b, kHeaderSize) || !ParseHeader(b, fH)) return Fail("the file does not start with a PSD header this program reads");
  return true;
}

// The 96 dpi set here is a default that the resolution resource may replace, so this must run
// before ReadResources.
void TPSDReader::FillParams() {
  fP.SetImageCount(1);
  // The sides are still unchecked here, and a caller that wants only the header gets them this
  // way, so they are clamped rather than cut to 32 bits.
  fP.SetWidth(int32_t(std::min<int64_t>(fH.Width, INT32_MAX)));
  fP.SetHeight(int32_t(std::min<int64_t>(fH.Height, INT32_MAX)));
  fP.SetOriginalWidth(fP.Width());
  fP.SetOriginalHeight(fP.Height());
  fP.SetBitsPerSample(fH.Depth);
  fP.SetSamplesPerPixel(fH.Channels);
  fP.SetDpiX(96);
  fP.SetDpiY(96);
}

bool TPSDReader::ReadColourData() {
  uint8_t b[4];
  if (!ReadExact(fS, b, 4)) return Fail(kTruncated);
  const int64_t length = Be32(b), at = fS.Position();
  if (length > fS.Size() - at) return Fail("the PSD colour-mode data runs past the end of the file");
  // Only a block of exactly 768 bytes is taken as a palette. Data of another length, as a duotone
  // document has, is skipped.
  if (length == kPaletteSize) {
    uint8_t table[kPaletteSize];
    if (!ReadExact(fS, table, kPaletteSize)) return Fail(kTruncated);
    fPalette.resize(256);
    // The table holds 256 reds, then 256 greens, then 256 blues, while the entry is filled blue
    // first. Entry 5 is built from bytes 517, 261 and 5.
    for (int i = 0; i < 256; ++i) fPalette[size_t(i)] = {table[512 + i], table[256 + i], table[i]};
    fP.SetColorMap(fPalette);
  }
  fS.SetPosition(at + length);
  return true;
}

// Blocks of "8BIM", id, a Pascal name padded to even, a 32-bit size and the
// data padded to even. A block that does not fit ends the section quietly.
bool TPSDReader::ReadResources() {
  uint8_t b[4];
  if (!ReadExact(fS, b, 4)) return Fail(kTruncated);
  const int64_t start = fS.Position(), end = start + Be32(b);
  if (end > fS.Size()) return Fail("the PSD image resources run past the end of the file");
  std::vector<uint8_t> data;
  // The smallest block takes 12 bytes: 4 of signature, 2 of id, 2 for an empty name and 4 of size.
  while (fS.Position() + 12 <= end) {
    // The padding byte after data of odd size is stepped over here, at the start of the next
    // block. Evenness is counted from the start of the section, not of the file.
    if ((fS.Position() - start) & 1) fS.SetPosition(fS.Position() + 1);
    uint8_t head[7];
    if (!ReadExact(fS, head, 7) || std::memcmp(head, "8BIM", 4) != 0) break;
    const uint16_t id = Be16(head + 4);
    // Length byte and name together are rounded up to even: an empty name takes 2 bytes, one of 3
    // letters takes 4 and one of 4 letters takes 6.
    const int64_t nameField = (1 + int64_t(head[6]) + 1) & ~int64_t(1);
    // The length byte is already read with the 7 head bytes but counts in nameField, so one is
    // taken off.
    fS.SetPosition(fS.Position() - 1 + nameField);
    if (!ReadExact(fS, b, 4)) break;
    const int64_t size = Be32(b);
    // The size is compared with what is left of the section before the buffer grows to it.
    if (size > end - fS.Position() || !raster::PxBlobWithinLimits(size)) break;
    data.resize(size_t(size));
    if (!ReadExact(fS, data.data(), size)) break;
    HandleResource(id, data);
  }
  // The position is set from the section length, so a block that ended the loop early can't shift
  // the layer section.
  fS.SetPosition(end);
  return true;
}

void TPSDReader::HandleResource(uint16_t Id, const std::vector<uint8_t>& Data) {
  switch (Id) {
    case riResolution:
      if (Data.size() < kResolutionSize) return;
      // Resolutions are 16.16 fixed-point numbers: 4718592 / 65536 = 72, and a fraction is cut
      // off. The vertical value is at offset 8, behind the horizontal one and two 2-byte unit
      // fields, which are not looked at.
      fP.SetDpiX(int32_t(Be32(Data.data()) / 65536));
      fP.SetDpiY(int32_t(Be32(Data.data() + 8) / 65536));
      return;
    case riIPTC:
      fP.IPTC_Info().Clear();
      fP.IPTC_Info().LoadFromStandardBuffer(Data.data(), int64_t(Data.size()));
      return;
    case riThumbnail: return ReadThumbnail(Data);
    case riICC:
      fP.InputICCProfile().LoadFromBuffer(Data);
      fHasICC = true;
      return;
    case riTransparentIndex:
      if (Data.size() >= 2) fTransparentIndex = Be16(Data.data());
      return;
    case riXMP: fP.SetXMP_Info(std::string(Data.begin(), Data.end())); return;
    default: return;
  }
}

// The JPEG after the thumbnail header becomes EXIF_Bitmap, and the image
// itself when the caller asked for the thumbnail.
void TPSDReader::ReadThumbnail(const std::vector<uint8_t>& Data) {
  if (Data.size() < kThumbnailHeaderSize) return;
  raster::TPxMemStream jpeg(Data.data() + kThumbnailHeaderSize, int64_t(Data.size() - kThumbnailHeaderSize));
  auto thumbnail = std::make_unique<TPxBitmap>();
  imageio::TImageParams scratch;
  // The thumbnail is decoded with its own abort flag, progress record and parameters. A broken
  // JPEG therefore neither aborts the document nor overwrites the values gathered in fP; the
  // method just returns.
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  try {
    imageio::DecodeJpegStream(jpeg, nullptr, thumbnail.get(), imageio::TJpegDecodeFlags{}, progress, scratch);
  } catch (const std::exception&) {
    return;
  }
  if (aborting.load() || thumbnail->IsEmpty()) return;
  if (fP.GetThumbnail() && fA.Bitmap != nullptr && !fA.HeaderOnly) {
    // The copy has to come before the move below, which gives the thumbnail away.
    fA.Bitmap->Assign(*thumbnail);
    fThumbnailShown = true;
  }
  fP.SetEXIF_Bitmap(std::move(thumbnail));
}

bool TPSDReader::AllocateLayer(TPxLayer& Layer, int64_t Width, int64_t Height, const TModeLayout& Layout) {
  // An empty layer is not an error: its Bitmap stays null, which is how ReadLayerChannel and
  // ReadLayerSection recognise it.
  if (Width == 0 || Height == 0) return true;
  if (!raster::PxWithinDecodeLimits(Width, Height)) return Fail("a PSD layer of " + SizeText(Width, Height) + " exceeds the decode limits");
  Layer.Bitmap = std::make_unique<TPxBitmap>();
  if (!Layer.Bitmap->Allocate(int32_t(Width), int32_t(Height), Layout.Format)) return Fail("no memory for a PSD layer of " + SizeText(Width, Height));
  // The palette is either empty or exactly 256 entries long, as ReadColourData leaves it, so the
  // fixed loop count fits.
  if (Layout.Format == raster::px8p && !fPalette.empty()) {
    Layer.Bitmap->AllocatePalette(256);
    for (int i = 0; i < 256; ++i) Layer.Bitmap->SetPaletteEntry(i, fPalette[size_t(i)]);
  }
  return true;
}

// One channel of a layer at the stream position, within End: its compression
// word, for RLE the row counts, then the rows.
bool TPSDReader::ReadLayerChannel(TPxLayer& Layer, int16_t Id, int64_t End) {
  TPxBitmap* bitmap = Layer.Bitmap.get();
  // Without a bitmap, or without room for the compression word, there is nothing to place. That
  // counts as success, because the caller sets the position for the next channel itself.
  if (bitmap == nullptr || End - fS.Position() < 2) return true;
  if (Id == -1 && !Layer.Alpha) {
    Layer.Alpha = std::make_unique<TPxBitmap>();
    if (!Layer.Alpha->Allocate(bitmap->Width(), bitmap->Height(), raster::px8g)) return Fail("no memory for a PSD layer's transparency");
    // Starting at 255 makes the layer opaque wherever no transparency row is placed.
    Layer.Alpha->FillBytes(255);
  }
  TChannelTarget t;
  t.Bitmap = bitmap;
  // A mask is placed as a single 8-bit grey channel whatever the colour mode, yet its samples
  // still have the document's depth, so 16-bit masks keep their high bytes.
  t.Layout = Layer.IsMask ? ReadLayout(8, cmGrey) : fLayout;
  t.Depth = fH.Depth;
  t.Width = bitmap->Width();
  t.Height = bitmap->Height();
  t.AlphaBitmap = Layer.Alpha.get();
  uint8_t b[2];
  if (!ReadExact(fS, b, 2)) return Fail(kLayerDamaged);
  const uint16_t compression = Be16(b);
  const int32_t channel = Layer.IsMask ? 0 : Id;
  const int64_t rowBytes = RowBytesOf(t.Width, fH.Depth);
  if (compression == cpZip || compression == cpZipPredicted) {
    std::vector<uint8_t> plane;
    // The packed length is not stored on its own: it is what remains of the channel after the
    // compression word.
    if (!InflatePlane(End - fS.Position(), rowBytes * t.Height, plane)) return Fail("the ZIP data of a PSD layer does not inflate");
    if (compression == cpZipPredicted) UndoPrediction(plane, rowBytes, fH.Depth);
    for (int32_t y = 0; y < t.Height; ++y) PlaceRow(t, channel, plane.data() + y * rowBytes, y);
    return true;
  }
  if (compression != cpRaw && compression != cpRLE) return Fail("a PSD layer channel of compression " + std::to_string(compression) + ", which this program does not read");
  std::vector<uint16_t> counts;
  if (compression == cpRLE && !ReadCounts(fS, t.Height, counts)) return Fail(kLayerDamaged);
  TRowReader rows(fS, rowBytes);
  for (int32_t y = 0; y < t.Height; ++y) {
    // The rows are read without knowledge of End, so the check after each one catches a channel
    // that runs into its neighbour's data.
    if (!rows.Read(compression, counts.empty() ? 0 : counts[size_t(y)]) || fS.Position() > End) return Fail(kLayerDamaged);
    PlaceRow(t, channel, rows.Row(), y);
  }
  return true;
}

// Reads Packed bytes of zlib data and inflates exactly Size bytes from them.
bool TPSDReader::InflatePlane(int64_t Packed, int64_t Size, std::vector<uint8_t>& Plane) {
  // Both sizes come from the file, so they are tested before either buffer is allocated.
  if (!raster::PxBlobWithinLimits(Packed) || !raster::PxBlobWithinLimits(Size)) return false;
  std::vector<uint8_t> packed(static_cast<size_t>(Packed));
  if (!ReadExact(fS, packed.data(), Packed)) return false;
  Plane.assign(size_t(Size), 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = packed.data();
  z.avail_in = uInt(std::min<int64_t>(Packed, UINT32_MAX));
  z.next_out = Plane.data();
  z.avail_out = uInt(std::min<int64_t>(Size, UINT32_MAX));
  const int result = inflate(&z, Z_FINISH);
  // Success rests on the number of bytes produced. A stream that fills the plane without reaching
  // its end marker is accepted, while one that ends short is refused even if zlib reports a proper
  // end.
  const bool full = z.total_out == uLong(Size);
  inflateEnd(&z);
  return full && (result == Z_STREAM_END || result == Z_BUF_ERROR || result == Z_OK);
}

// Every layer record: rectangle, channels, blending, extra data with the
// user mask rectangle and the name. Inverted rectangles, layers beyond the
// decode limits and channel data past the section are refused.
bool TPSDReader::ReadLayerRecords(int32_t Count, int64_t InfoEnd, std::vector<TPxLayer>& Layers,
                                  std::vector<std::vector<std::pair<int16_t, uint32_t>>>& Channels,
                                  std::vector<std::array<int64_t, 8>>& Rects) {
  // A record has at least 18 bytes of rectangle and channel count and 16 of blending data. The
  // test refuses an impossible count before any record is read.
  constexpr int64_t kMinRecord = 34;
  if (int64_t(Count) * kMinRecord > InfoEnd - fS.Position()) return Fail(kLayerDamaged);
  for (int32_t i = 0; i < Count; ++i) {
    uint8_t r[18];
    if (!ReadExact(fS, r, 18)) return Fail(kLayerDamaged);
    // Edges are signed, since a layer may begin left of or above the document. They are widened to
    // 64 bits so that right - left can't overflow.
    const int64_t top = int32_t(Be32(r)), left = int32_t(Be32(r + 4)), bottom = int32_t(Be32(r + 8)),
                  right = int32_t(Be32(r + 12));
    const int32_t channels = Be16(r + 16);
    if (bottom < top || right < left) return Fail(kLayerDamaged);
    // Rectangles without area pass, as a layer may have no pixels.
    if (right - left > 0 && bottom - top > 0 && !raster::PxWithinDecodeLimits(right - left, bottom - top))
      return Fail("a PSD layer of " + SizeText(right - left, bottom - top) + " exceeds the decode limits");
    if (int64_t(channels) * 6 > InfoEnd - fS.Position()) return Fail(kLayerDamaged);
    std::vector<uint8_t> c(size_t(channels) * 6);
    if (!ReadExact(fS, c.data(), int64_t(c.size()))) return Fail(kLayerDamaged);
    auto& list = Channels.emplace_back();
    // Each entry has 6 bytes: a signed id and the data length. The stored word 65535 is id -1,
    // transparency, and 65534 is -2, the user mask.
    for (int32_t k = 0; k < channels; ++k) list.emplace_back(int16_t(Be16(&c[size_t(k) * 6])), Be32(&c[size_t(k) * 6 + 2]));
    uint8_t blend[16];
    if (!ReadExact(fS, blend, 16)) return Fail(kLayerDamaged);
    TPxLayer& layer = Layers.emplace_back();
    layer.PosX = int32_t(left);
    layer.PosY = int32_t(top);
    // Of the 16 bytes, number 8 is the opacity, 9 the clipping and 10 the flags, where the bit of
    // value 2 means hidden. The last four give the length of the extra data.
    layer.Transparency = blend[8];
    layer.Cropped = blend[9] == 0;
    layer.Visible = (blend[10] & 2) == 0;
    const int64_t extraStart = fS.Position(), extraEnd = extraStart + Be32(blend + 12);
    if (extraEnd > InfoEnd) return Fail(kLayerDamaged);
    // The first four numbers are the layer's top, left, bottom and right, the last four those of
    // its mask, left at zero without one. Layers, Channels and Rects gain one entry per record, so
    // one index fits all three.
    auto& rect = Rects.emplace_back(std::array<int64_t, 8>{top, left, bottom, right, 0, 0, 0, 0});
    uint8_t m[20] = {};
    if (!ReadExact(fS, m, 4)) return Fail(kLayerDamaged);
    const int64_t maskLength = Be32(m), maskStart = fS.Position();
    if (maskLength >= 16 && ReadExact(fS, m + 4, 16))
      for (int k = 0; k < 4; ++k) rect[size_t(4 + k)] = int32_t(Be32(m + 4 + 4 * k));
    fS.SetPosition(maskStart + maskLength);
    if (!ReadExact(fS, m, 4)) return Fail(kLayerDamaged);
    // The blending ranges are skipped by their length. That length is unchecked here, and the
    // comparison with extraEnd below catches one that leads too far.
    fS.SetPosition(fS.Position() + Be32(m));
    uint8_t nameLength = 0;
    if (fS.Position() < extraEnd && ReadExact(fS, &nameLength, 1)) {
      // The name is cut to what the extra data can still hold, so its length byte can't pull in
      // bytes of the next record.
      layer.Name.resize(std::min<int64_t>(nameLength, std::max<int64_t>(extraEnd - fS.Position(), 0)));
      if (!ReadExact(fS, layer.Name.data(), int64_t(layer.Name.size()))) return Fail(kLayerDamaged);
    }
    if (fS.Position() > extraEnd) return Fail(kLayerDamaged);
    fS.SetPosition(extraEnd);
  }
  return true;
}

// The layer and mask section: skipped without a layer list, or with two
// layers or more when the caller does not load layers.
bool TPSDReader::ReadLayerSection() {
  uint8_t b[4];
  if (!ReadExact(fS, b, 4)) return Fail(kTruncated);
  const int64_t start = fS.Position(), end = start + Be32(b);
  if (end > fS.Size()) return Fail("the PSD layer section runs past the end of the file");
  if (end == start) return true;
  uint8_t info[6] = {};
  if (!ReadExact(fS, info, 4)) return Fail(kLayerDamaged);
  const int64_t infoEnd = fS.Position() + Be32(info);
  if (infoEnd > end) return Fail(kLayerDamaged);
  int32_t count = 0;
  // The count may be negative, which in this format says that the first alpha channel belongs to
  // the merged image. Only the size matters here, so -3 means 3 layers.
  if (infoEnd - fS.Position() >= 2 && ReadExact(fS, info + 4, 2)) count = std::abs(int32_t(int16_t(Be16(info + 4))));
  if (fA.Layers == nullptr || fThumbnailShown || count == 0 || (count >= 2 && !fA.LoadLayers)) {
    fS.SetPosition(end);
    return true;
  }
  std::vector<TPxLayer> layers;
  std::vector<std::vector<std::pair<int16_t, uint32_t>>> channels;
  std::vector<std::array<int64_t, 8>> rects;
  if (!ReadLayerRecords(count, infoEnd, layers, channels, rects)) return false;
  // The pixel data of all layers follows the last record without a gap. Adding up the declared
  // lengths first refuses a damaged section before any layer raster is allocated.
  int64_t at = fS.Position();
  for (const auto& list : channels)
    for (const auto& [id, length] : list) at += length;
  if (at > infoEnd) return Fail(kLayerDamaged);
  // Layers are collected here and handed over only at the end, so a failure midway leaves the
  // caller's list as it was.
  std::vector<TPxLayer> out;
  at = fS.Position();
  for (size_t i = 0; i < layers.size(); ++i) {
    TPxLayer mask;
    mask.IsMask = true;
    mask.Visible = false;
    const auto& r = rects[i];
    mask.PosX = int32_t(r[5]);
    mask.PosY = int32_t(r[4]);
    if (!AllocateLayer(layers[i], r[3] - r[1], r[2] - r[0], *fLayout)) return false;
    for (const auto& [id, length] : channels[i]) {
      const int64_t channelEnd = at + length;
      fS.SetPosition(at);
      // The mask raster is made when its channel turns up, with the size from the second half of
      // the rectangle entry.
      if (id == -2 && !mask.Bitmap) {
        if (r[6] < r[4] || r[7] < r[5]) return Fail(kLayerDamaged);
        if (!AllocateLayer(mask, r[7] - r[5], r[6] - r[4], *ReadLayout(8, cmGrey))) return false;
      }
      // Ids below -2 match neither call, so their data is passed over.
      if (id >= -1 && !ReadLayerChannel(layers[i], id, channelEnd)) return false;
      if (id == -2 && !ReadLayerChannel(mask, 0, channelEnd)) return false;
      // The next channel starts where the declared length says, not where the decoder stopped, so
      // leftover bytes do no harm.
      at = channelEnd;
    }
    if (fA.Progress.fOnProgress) fA.Progress.Report(int32_t(double(i) / double(count) * 100));
    if (Aborting()) return false;
    const bool empty = !layers[i].Bitmap;
    if (!empty) out.push_back(std::move(layers[i]));
    // The mask goes directly behind its layer, which is how the two are matched in the list. The
    // mask of an empty layer is dropped with it.
    if (!empty && mask.Bitmap) out.push_back(std::move(mask));
  }
  fS.SetPosition(end);
  *fA.Layers = std::move(out);
  return true;
}

bool TPSDReader::ReadMergedChannels(uint16_t Compression, const std::vector<uint16_t>& Counts,
                                    const TChannelTarget& T) {
  TRowReader rows(fS, RowBytesOf(T.Width, fH.Depth));
  TProgressRec& progress = fA.Progress;
  progress.per1 = 100.0 / double(int64_t(fH.Channels) * T.Height);
  int64_t done = 0;
  int32_t reported = -1;
  // All planes are read in turn, one whole channel after another, including those that PlaceRow
  // drops.
  for (int32_t c = 0; c < fH.Channels; ++c)
    for (int32_t y = 0; y < T.Height; ++y, ++done) {
      // The RLE counts of all channels form one table: with 100 rows, row 5 of channel 1 uses
      // count 105.
      const size_t k = size_t(int64_t(c) * T.Height + y);
      if (!rows.Read(Compression, Counts.empty() ? 0 : Counts[k])) return Fail(kTruncated);
      PlaceRow(T, c, rows.Row(), y);
      const int32_t percent = int32_t(double(done) * progress.per1);
      // Progress goes out only when the whole percentage changes, not for every row.
      if (progress.fOnProgress && percent != reported) progress.Report(reported = percent);
      if (Aborting()) return false;
    }
  return true;
}

bool TPSDReader::ReadMerged() {
  uint8_t b[2];
  if (!ReadExact(fS, b, 2)) return Fail("the PSD data ends before its image data: it holds no picture");
  const uint16_t compression = Be16(b);
  if (compression != cpRaw && compression != cpRLE) return Fail("a PSD image of compression " + std::to_string(compression) + ", which this program does not read");
  std::vector<uint16_t> counts;
  // Here the counts of every channel stand together before the first row, whereas each layer
  // channel carries its own.
  if (compression == cpRLE && !ReadCounts(fS, int64_t(fH.Channels) * fH.Height, counts)) return Fail(kTruncated);
  if (compression == cpRaw && !FirstRowPresent(fA, kFormat, RowBytesOf(fH.Width, fH.Depth))) return false;
  // The size of raw data is known beforehand, so a truncated file is refused before the raster is
  // allocated.
  if (compression == cpRaw && int64_t(fH.Channels) * fH.Height * RowBytesOf(fH.Width, fH.Depth) > fS.Size() - fS.Position())
    return Fail(kTruncated);
  TPxBitmap& bitmap = *fA.Bitmap;
  if (!AllocateRaster(fA, kFormat, fH.Width, fH.Height, fLayout->Format)) return false;
  std::vector<uint8_t> indexAlpha;
  if (fLayout->Format == raster::px8p) {
    bitmap.AllocatePalette(256);
    for (size_t i = 0; i < fPalette.size(); ++i) bitmap.SetPaletteEntry(int32_t(i), fPalette[i]);
    if (fTransparentIndex >= 0 && fTransparentIndex < 256) {
      // All palette entries are opaque but the transparent one, and PlaceRow looks each pixel up
      // in this table.
      indexAlpha.assign(256, 255);
      indexAlpha[size_t(fTransparentIndex)] = 0;
    }
  }
  // There is transparency when the document has a channel beyond its colours, such as a fourth in
  // RGB, or when a palette index is marked transparent.
  const bool alphaChannel = fH.Channels > fLayout->Colours || !indexAlpha.empty();
  raster::TPxMask* mask = nullptr;
  if (alphaChannel && fA.AlphaMask != nullptr && !fA.IgnoreAlpha) {
    auto& slot = *fA.AlphaMask;
    if (!slot) slot = std::make_unique<raster::TPxMask>();
    slot->AllocateBits(bitmap.Width(), bitmap.Height(), 8);
    slot->Fill(255);
    mask = slot.get();
  }
  TChannelTarget t;
  t.Bitmap = &bitmap;
  t.Layout = fLayout;
  t.Depth = fH.Depth;
  t.Width = bitmap.Width();
  t.Height = bitmap.Height();
  t.AlphaMask = mask;
  t.IndexAlpha = indexAlpha.empty() ? nullptr : &indexAlpha;
  return ReadMergedChannels(compression, counts, t);
}

// A mask that is opaque everywhere is dropped.
void TPSDReader::FinishMask() {
  // The mask may be missing because the caller gave no slot or because the image had no
  // transparency.
  if (fA.AlphaMask == nullptr || !*fA.AlphaMask) return;
  raster::TPxMask& mask = **fA.AlphaMask;
  for (int32_t y = 0; y < mask.Height(); ++y) {
    const uint8_t* row = mask.GetScanline(y);
    if (std::any_of(row, row + mask.Width(), [](uint8_t a) { return a != 255; })) return;
  }
  fA.AlphaMask->reset();
}

// Everything but bilevel becomes 24-bit colour, through the document's
// profile when colour management applies.
void TPSDReader::ToRGB() {
  auto convert = [&](TPxBitmap& b) {
    if (b.IsEmpty() || b.PixelFormat() == raster::px1g || b.PixelFormat() == raster::px24RGB) return;
    raster::ConvertPixelFormat(b, raster::px24RGB);
  };
  TPxBitmap& bitmap = *fA.Bitmap;
  const bool managed = fHasICC && fP.IsColorManagementOn() && fP.InputICCProfile().IsValid() &&
                       !fP.InputICCProfile().IsApplied() && fP.OutputICCProfile().IsValid();
  // The profile step comes first, while the raster still has the document's own colours. The plain
  // conversion after it leaves a px24RGB raster alone and handles one that no profile was applied
  // to.
  if (!fThumbnailShown && managed && bitmap.PixelFormat() != raster::px1g)
    fP.InputICCProfile().ConvertBitmap(bitmap, raster::px24RGB, fP.OutputICCProfile());
  convert(bitmap);
  if (fA.Layers == nullptr) return;
  // Layers get the plain conversion only, without the profile. Masks stay 8-bit grey.
  for (TPxLayer& layer : *fA.Layers)
    if (!layer.IsMask && layer.Bitmap) convert(*layer.Bitmap);
}

void TPSDReader::Run() {
  if (fA.Progress.fOnProgress) fA.Progress.Report(0);
  if (!ReadHeader()) return;
  FillParams();
  if (!ReadColourData() || !ReadResources()) return;
  if (fA.Bitmap == nullptr || fA.HeaderOnly) return;
  fLayout = ReadLayout(fH.Depth, fH.Mode);
  // The resources are read by now, so a document whose mode can't be decoded may still have been
  // answered with its thumbnail. It fails only if that did not happen.
  if (fLayout == nullptr && !fThumbnailShown) {
    Fail("a PSD of colour mode " + std::to_string(fH.Mode) + " at " + std::to_string(fH.Depth) +
         " bits, which this program does not read");
    return;
  }
  if (!fThumbnailShown && !WithinDecodeLimits(fA, kFormat, fH.Width, fH.Height)) return;
  // This call is needed even when no layers are wanted, because it moves the stream past the
  // section to the merged image.
  if (fLayout != nullptr && !ReadLayerSection()) return;
  if (!fThumbnailShown && !ReadMerged()) return;
  FinishMask();
  if (!fP.IsNativePixelFormat()) ToRGB();
}

}  // namespace

bool ProbePSDStream(TPxStream& Stream) {
  const int64_t at = Stream.Position();
  uint8_t b[kHeaderSize] = {};
  // The count read is not looked at: the buffer starts as zeros, so an empty stream fails the
  // signature test.
  Stream.Read(b, kHeaderSize);
  Stream.SetPosition(at);
  THeader h;
  return ParseHeader(b, h);
}

void DecodePSDStream(TPxDecodeArgs& Args) { TPSDReader(Args).Run(); }

void RegisterPSDCodec() {
  // The entry is taken from the table and only its three functions are replaced, so its other
  // fields are registered again unchanged.
  TPxCodecEntry entry = imageio::CodecEntry(imageio::pxftPSD);
  entry.Probe = ProbePSDStream;
  entry.Decode = DecodePSDStream;
  entry.Encode = EncodePSDStream;
  imageio::RegisterCodec(imageio::pxftPSD, entry);
}

}  // namespace codecs
