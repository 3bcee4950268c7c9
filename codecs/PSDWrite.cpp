// Photoshop writing: the header, the colour table, the image resources
// (resolution, IPTC, ICC profile, thumbnail, XMP), an empty layer section and
// the merged image in RLE rows.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/PSDCodec.h"
#include "codecs/PSDFormat.h"
#include "codecs/PackBits.h"
#include "imageio/ImageParams.h"
#include "imageio/PxJpeg.h"
#include "raster/PxStream.h"

namespace codecs {
namespace {

using namespace psd;
using raster::TPxBitmap;
using raster::TPxPixelFormat;

// High byte first, as the format stores its numbers; bits above the low 16 are dropped, so 0x0102
// gives 01 02.
void Put16(std::vector<uint8_t>& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// One resource block: "8BIM", the id, an empty name, the size, the data padded to even.
void PutResource(std::vector<uint8_t>& b, uint16_t Id, const void* Data, size_t Size) {
  b.insert(b.end(), {'8', 'B', 'I', 'M'});
  Put16(b, Id);
  // These two zero bytes are the empty name: a length of 0 and the byte that pads it to even.
  Put16(b, 0);
  // The size leaves out the padding byte: 5 bytes of data are recorded as 5 but take up 6.
  Put32(b, uint32_t(Size));
  const auto* p = static_cast<const uint8_t*>(Data);
  b.insert(b.end(), p, p + Size);
  if (Size & 1) b.push_back(0);
}

// 16.16 fixed point: 72 becomes 0x00480000. The clamp keeps the shift inside 32 bits and turns a
// negative resolution into 0.
uint32_t FixedDpi(int32_t Dpi) { return uint32_t(std::clamp(Dpi, 0, 65535)) << 16; }

// The thumbnail resource: the 28-byte header and EXIF_Bitmap as a JPEG.
std::vector<uint8_t> ThumbnailResource(TPxBitmap& Thumbnail) {
  // The conversion works in place, so it runs on a local bitmap and not on the one the parameters
  // hold.
  TPxBitmap rgb(Thumbnail);
  if (rgb.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(rgb, raster::px24RGB);
  raster::TPxMemoryStream jpeg;
  imageio::TImageParams defaults;
  // With an abort flag of its own, a thumbnail that fails to encode only leaves out its resource;
  // the image is still written.
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  imageio::EncodeJpegStream(jpeg, rgb, defaults, progress);
  if (aborting.load() || jpeg.Bytes().empty()) return {};
  const uint32_t w = uint32_t(rgb.Width()), h = uint32_t(rgb.Height());
  std::vector<uint8_t> b;
  // Six 32-bit fields, then two 16-bit ones: 24 + 4 = 28 bytes before the JPEG data.
  for (uint32_t v : {1u, w, h, w * 3, w * h * 3, uint32_t(jpeg.Bytes().size())}) Put32(b, v);
  Put16(b, 24);
  Put16(b, 1);
  b.insert(b.end(), jpeg.Bytes().begin(), jpeg.Bytes().end());
  return b;
}

// Builds the blocks without their total length, which Run puts in front. The resolution is always
// there; each other block is added only when it has data.
std::vector<uint8_t> Resources(imageio::TImageParams& P) {
  std::vector<uint8_t> b, data;
  Put32(data, FixedDpi(P.DpiX()));
  Put16(data, 1);
  Put16(data, 1);
  Put32(data, FixedDpi(P.DpiY()));
  Put16(data, 1);
  Put16(data, 1);
  PutResource(b, riResolution, data.data(), data.size());
  const std::vector<uint8_t> iptc = P.IPTC_Info().SaveToStandardBuffer(false);
  if (!iptc.empty()) PutResource(b, riIPTC, iptc.data(), iptc.size());
  if (P.HasInputICCProfile() && !P.InputICCProfile().RawBytes().empty()) {
    const auto icc = P.InputICCProfile().RawBytes();
    PutResource(b, riICC, icc.data(), icc.size());
  }
  if (P.EXIF_Bitmap() != nullptr && !P.EXIF_Bitmap()->IsEmpty()) {
    const std::vector<uint8_t> thumbnail = ThumbnailResource(*P.EXIF_Bitmap());
    if (!thumbnail.empty()) PutResource(b, riThumbnail, thumbnail.data(), thumbnail.size());
  }
  if (!P.XMP_Info().empty()) PutResource(b, riXMP, P.XMP_Info().data(), P.XMP_Info().size());
  return b;
}

// Channel Channel of row y in file order: colour channels in the file's
// order, 1-bit rows inverted, Lab a and b offset by 128, 16 bits big-endian.
void ChannelRow(TPxBitmap& B, int32_t Channel, int32_t y, std::vector<uint8_t>& Out) {
  const uint8_t* src = B.GetScanline(y);
  const int64_t w = B.Width();
  const TPxPixelFormat f = B.PixelFormat();
  const int32_t channels = raster::PxChannelCount(f);
  switch (f) {
    case raster::px1g:
      // Goes by bytes, since eight pixels share one. Photoshop's bitmap mode takes a set bit as
      // black, px1g as white.
      for (size_t i = 0; i < Out.size(); ++i) Out[i] = uint8_t(~src[i]);
      return;
    case raster::px24RGB:
      // The raster keeps blue, green, red, so channel 0 (red) is read at offset 2 and channel 2
      // (blue) at offset 0.
      for (int64_t x = 0; x < w; ++x) Out[size_t(x)] = src[3 * x + 2 - Channel];
      return;
    case raster::pxCIELab:
      // The sum wraps within a byte, which maps signed a and b to unsigned: 0 becomes 128, and
      // -128 (0x80) becomes 0. L is left as it is.
      for (int64_t x = 0; x < w; ++x) Out[size_t(x)] = uint8_t(src[3 * x + Channel] + (Channel ? 128 : 0));
      return;
    case raster::px16g:
    case raster::px48RGB:
      for (int64_t x = 0; x < w; ++x) {
        uint16_t v;
        // Copied out as a native 16-bit value, then split by shifts, so the file's byte order
        // doesn't depend on the machine's.
        std::memcpy(&v, src + 2 * (x * channels + Channel), 2);
        Out[size_t(2 * x)] = uint8_t(v >> 8);
        Out[size_t(2 * x + 1)] = uint8_t(v);
      }
      return;
    default:
      for (int64_t x = 0; x < w; ++x) Out[size_t(x)] = src[x * channels + Channel];
      return;
  }
}

// Writes one image front to back, then steps back once to fill in the row counts. The bitmap must
// already be in a pixel format that suits Mode, because nothing is converted here.
class TPSDWriter {
 public:
  TPSDWriter(TPxEncodeArgs& Args, TPxBitmap& Bitmap, int32_t Mode) : fA(Args), fB(Bitmap), fMode(Mode) {}

  bool Run() {
    const int32_t channels = raster::PxChannelCount(fB.PixelFormat());
    // Bits per channel, not per pixel: 24 / 3 = 8, 48 / 3 = 16.
    const int32_t depth = fB.BitCount() / channels;
    std::vector<uint8_t> head{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Put16(head, uint32_t(channels));
    Put32(head, uint32_t(fB.Height()));
    Put32(head, uint32_t(fB.Width()));
    Put16(head, uint32_t(depth));
    Put16(head, uint32_t(fMode));
    if (fB.PixelFormat() == raster::px8p) {
      Put32(head, kPaletteSize);
      // The table is planar: 256 reds, then the greens, then the blues. Entries past the palette's
      // length stay black.
      std::vector<uint8_t> table(kPaletteSize, 0);
      for (int32_t i = 0; i < std::min(fB.PaletteLength(), 256); ++i) {
        const raster::TRGB c = fB.GetPaletteEntry(i);
        table[size_t(i)] = c.r;
        table[size_t(256 + i)] = c.g;
        table[size_t(512 + i)] = c.b;
      }
      head.insert(head.end(), table.begin(), table.end());
    } else {
      // The colour table's length is written even when there is no table, because the reader
      // expects the field.
      Put32(head, 0);
    }
    const std::vector<uint8_t> resources = Resources(fA.Params);
    Put32(head, uint32_t(resources.size()));
    head.insert(head.end(), resources.begin(), resources.end());
    Put32(head, 0);  // no layers
    Put16(head, cpRLE);
    return Write(head) && WriteMerged(channels, depth);
  }

 private:
  bool Write(const std::vector<uint8_t>& b) {
    // An abort also counts as a failed write, so the row loop stops at the next row.
    return raster::SafeStreamWrite(fA.Stream, fA.Progress.Aborting, b.data(), int64_t(b.size())) &&
           !fA.Progress.IsAborting();
  }

  // The row-count table is reserved, the rows written, then the table filled in.
  bool WriteMerged(int32_t Channels, int32_t Depth) {
    // One 16-bit count per row of each channel: 3 channels of 100 rows make a table of 600 bytes.
    const int64_t rows = int64_t(Channels) * fB.Height();
    std::vector<uint8_t> table(size_t(rows * 2), 0);
    const int64_t tableAt = fA.Stream.Position();
    if (!Write(table)) return false;
    // Rounded up to whole bytes: 10 pixels at depth 1 take (10 + 7) / 8 = 2 bytes.
    std::vector<uint8_t> row(size_t((int64_t(fB.Width()) * Depth + 7) / 8)), packed;
    for (int32_t c = 0; c < Channels; ++c)
      for (int32_t y = 0; y < fB.Height(); ++y) {
        ChannelRow(fB, c, y, row);
        // PackBitsAppend adds to what is there, so the last row must go first.
        packed.clear();
        PackBitsAppend(row, packed);
        // Channels follow one another whole: with 100 rows, row 5 of channel 1 is entry 105, at
        // byte 210.
        const size_t k = size_t(int64_t(c) * fB.Height() + y) * 2;
        table[k] = uint8_t(packed.size() >> 8);
        table[k + 1] = uint8_t(packed.size());
        if (!Write(packed)) return false;
      }
    // Kept so that the stream ends up after the last row, not after the table.
    const int64_t end = fA.Stream.Position();
    fA.Stream.SetPosition(tableAt);
    if (!Write(table)) return false;
    fA.Stream.SetPosition(end);
    return true;
  }

  TPxEncodeArgs& fA;
  TPxBitmap& fB;
  int32_t fMode;
};

}  // namespace

int32_t EncodePSDStream(TPxEncodeArgs& Args) {
  TPxBitmap* bitmap = Args.Bitmap;
  // Refused before the first byte is written, so the stream stays untouched.
  if (bitmap == nullptr || bitmap->IsEmpty() || bitmap->Width() > kMaxSide || bitmap->Height() > kMaxSide) {
    Args.Progress.Abort();
    return 0;
  }
  // Indexed by the pixel format's value, so the table must keep the order of that enumeration. A
  // negative mode marks a format that can't be written.
  const TWriteLayout& layout = kWriteLayouts[int(bitmap->PixelFormat())];
  if (layout.Mode < 0) {
    Args.Progress.Abort();
    return 0;
  }
  std::unique_ptr<TPxBitmap> copy;
  if (layout.Format != bitmap->PixelFormat()) {
    // Converting a copy leaves the caller's raster in its own format.
    copy = std::make_unique<TPxBitmap>(*bitmap);
    raster::ConvertPixelFormat(*copy, layout.Format);
  }
  return TPSDWriter(Args, copy ? *copy : *bitmap, layout.Mode).Run() ? 1 : 0;
}

}  // namespace codecs
