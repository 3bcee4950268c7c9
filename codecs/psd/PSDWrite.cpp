// Photoshop writing: the header, the colour table, the image resources
// (resolution, IPTC, ICC profile, thumbnail, XMP), the layer section (the
// caller's layers, each channel in RLE rows, or empty) and the merged image in RLE rows.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/psd/PSDCodec.h"
#include "codecs/psd/PSDFormat.h"
#include "codecs/PackBits.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxLayer.h"
#include "imageio/drivers/PxJpeg.h"
#include "raster/colour/PxICC.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxStream.h"
#include "raster/resample/PxResample.h"

namespace codecs {
namespace {

using namespace psd;
using raster::TPxBitmap;
using raster::TPxPixelFormat;

void Put16(std::vector<uint8_t>& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// One resource block: "8BIM", the id, an empty name, the size, the data padded to even.
void PutResource(std::vector<uint8_t>& b, uint16_t Id, const void* Data, size_t Size) {
  b.insert(b.end(), {'8', 'B', 'I', 'M'});
  Put16(b, Id);
  Put16(b, 0);
  Put32(b, uint32_t(Size));
  const auto* p = static_cast<const uint8_t*>(Data);
  b.insert(b.end(), p, p + Size);
  if (Size & 1) b.push_back(0);
}

uint32_t FixedDpi(int32_t Dpi) { return uint32_t(std::clamp(Dpi, 0, 65535)) << 16; }

// The thumbnail resource: the 28-byte header and EXIF_Bitmap as a JPEG.
std::vector<uint8_t> ThumbnailResource(TPxBitmap& Thumbnail) {
  TPxBitmap rgb(Thumbnail);
  if (rgb.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(rgb, raster::px24RGB);
  raster::TPxMemoryStream jpeg;
  imageio::TImageParams defaults;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  imageio::EncodeJpegStream(jpeg, rgb, defaults, progress);
  if (aborting.load() || jpeg.Bytes().empty()) return {};
  const uint32_t w = uint32_t(rgb.Width()), h = uint32_t(rgb.Height());
  std::vector<uint8_t> b;
  for (uint32_t v : {1u, w, h, w * 3, w * h * 3, uint32_t(jpeg.Bytes().size())}) Put32(b, v);
  Put16(b, 24);
  Put16(b, 1);
  b.insert(b.end(), jpeg.Bytes().begin(), jpeg.Bytes().end());
  return b;
}

// The colour channels a profile of a document of this mode describes (an indexed
// document's palette is RGB).
int32_t ProfileChannelsOfMode(int32_t Mode) {
  switch (Mode) {
    case cmBitmap:
    case cmGrey: return 1;
    case cmCMYK: return 4;
    default: return 3;
  }
}

std::vector<uint8_t> Resources(imageio::TImageParams& P, int32_t Mode) {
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
  // A profile of other channels than the document's (a CMYK source's profile in an RGB
  // document) would misdescribe it: it stays out.
  if (P.HasInputICCProfile() && !P.InputICCProfile().RawBytes().empty()) {
    const auto icc = P.InputICCProfile().RawBytes();
    if (raster::PxProfileFitsChannels(icc, ProfileChannelsOfMode(Mode))) PutResource(b, riICC, icc.data(), icc.size());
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
      for (size_t i = 0; i < Out.size(); ++i) Out[i] = uint8_t(~src[i]);
      return;
    case raster::px24RGB:
      for (int64_t x = 0; x < w; ++x) Out[size_t(x)] = src[3 * x + 2 - Channel];
      return;
    case raster::pxCIELab:
      for (int64_t x = 0; x < w; ++x) Out[size_t(x)] = uint8_t(src[3 * x + Channel] + (Channel ? 128 : 0));
      return;
    case raster::px16g:
    case raster::px48RGB:
      for (int64_t x = 0; x < w; ++x) {
        uint16_t v;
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

// One channel of a layer as the layer section stores it: the compression word (RLE),
// a 16-bit byte count per row, then the packed rows; Row(y, out) fills one row.
template <class RowFn>
std::vector<uint8_t> ChannelData(int32_t Height, size_t RowBytes, RowFn&& Row) {
  std::vector<uint8_t> counts, rows, row(RowBytes), packed;
  Put16(counts, cpRLE);
  for (int32_t y = 0; y < Height; ++y) {
    Row(y, row);
    packed.clear();
    PackBitsAppend(row, packed);
    Put16(counts, uint32_t(packed.size()));
    rows.insert(rows.end(), packed.begin(), packed.end());
  }
  counts.insert(counts.end(), rows.begin(), rows.end());
  return counts;
}

// A grey plane (alpha or user mask) at the document's depth: 8-bit values as they
// are, in 16-bit documents each value times 257, big-endian; in bitmap documents one
// bit a value, set (as black is) below half.
std::vector<uint8_t> GreyChannel(TPxBitmap& Plane, int32_t Depth) {
  const int32_t width = Plane.Width();
  const size_t rowBytes = size_t((int64_t(width) * Depth + 7) / 8);
  return ChannelData(Plane.Height(), rowBytes, [&](int32_t y, std::vector<uint8_t>& out) {
    const uint8_t* src = Plane.GetScanline(y);
    if (Depth == 1) std::fill(out.begin(), out.end(), uint8_t(0));
    for (int32_t x = 0; x < width; ++x) {
      if (Depth == 16) {
        out[size_t(2 * x)] = src[x];
        out[size_t(2 * x + 1)] = src[x];
      } else if (Depth == 1) {
        if (src[x] < 128) out[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
      } else {
        out[size_t(x)] = src[x];
      }
    }
  });
}

bool ConvertedTo(TPxBitmap& B, raster::TPxPixelFormat Format) {
  if (B.PixelFormat() != Format) raster::ConvertPixelFormat(B, Format);
  return B.PixelFormat() == Format;
}

// A layer's transparency: its own alpha plane, else its raster's alpha channel.
TPxBitmap* LayerAlpha(const TPxLayer& Layer) {
  if (Layer.Alpha) return Layer.Alpha.get();
  return Layer.Bitmap->HasAlphaChannel() ? Layer.Bitmap->AlphaChannel() : nullptr;
}

void PutRect(std::vector<uint8_t>& b, int32_t X, int32_t Y, const TPxBitmap& B) {
  for (int64_t v : {int64_t(Y), int64_t(X), int64_t(Y) + B.Height(), int64_t(X) + B.Width()}) Put32(b, uint32_t(v));
}

// The layers as the document stores them, on copies: each raster that is not a mask
// converted to the document's format and, when its size is not the displayed one,
// resampled to it (with the layer's filter when it asks for one, else by nearest
// pixels), its transparency with it. False when a layer cannot be prepared.
bool PrepareLayers(const std::vector<TPxLayer>& Layers, raster::TPxPixelFormat Format, std::vector<TPxLayer>& Out) {
  for (const TPxLayer& layer : Layers) {
    TPxLayer& copy = Out.emplace_back();
    copy.PosX = layer.PosX, copy.PosY = layer.PosY;
    copy.Transparency = layer.Transparency;
    copy.Name = layer.Name;
    copy.Visible = layer.Visible, copy.Cropped = layer.Cropped, copy.IsMask = layer.IsMask;
    if (!layer.Bitmap || layer.Bitmap->IsEmpty()) continue;
    copy.Bitmap = std::make_unique<TPxBitmap>(*layer.Bitmap);
    if (layer.Alpha) copy.Alpha = std::make_unique<TPxBitmap>(*layer.Alpha);
    if (layer.IsMask) continue;
    if (!ConvertedTo(*copy.Bitmap, Format)) return false;
    const int32_t w = layer.DisplayedWidth(), h = layer.DisplayedHeight();
    if (w == copy.Bitmap->Width() && h == copy.Bitmap->Height()) continue;
    if (w > kMaxSide || h > kMaxSide || !raster::PxWithinDecodeLimits(w, h)) return false;
    const raster::TResampleFilter filter = layer.UseResampleFilter ? layer.ResampleFilter : raster::rfNone;
    if (!raster::Resample(*copy.Bitmap, w, h, filter) || !ConvertedTo(*copy.Bitmap, Format)) return false;
    if (copy.Alpha && (!ConvertedTo(*copy.Alpha, raster::px8g) || !raster::Resample(*copy.Alpha, w, h, filter)))
      return false;
  }
  return true;
}

// The layer and mask section of the document (its own length first): every layer
// that is not a mask with its record, then all channel data, then an empty global
// mask. Layers are converted to the document's format on copies. False when a layer
// cannot be converted.
bool LayerSection(const std::vector<TPxLayer>& Layers, raster::TPxPixelFormat Format, int32_t Depth,
                  const TProgressRec& Progress, std::vector<uint8_t>& Out) {
  std::vector<uint8_t> records, data;
  int32_t count = 0;
  const auto countable = [](const TPxLayer& l) { return !l.IsMask && l.Bitmap && !l.Bitmap->IsEmpty(); };
  const int64_t total = std::count_if(Layers.begin(), Layers.end(), countable);
  for (size_t i = 0; i < Layers.size(); ++i) {
    const TPxLayer& layer = Layers[i];
    if (!countable(layer)) continue;
    const TPxLayer* mask = i + 1 < Layers.size() && Layers[i + 1].IsMask && Layers[i + 1].Bitmap ? &Layers[i + 1] : nullptr;
    TPxBitmap pixels(*layer.Bitmap);
    if (!ConvertedTo(pixels, Format)) return false;
    std::vector<std::pair<int16_t, std::vector<uint8_t>>> channels;
    if (TPxBitmap* alpha = LayerAlpha(layer)) {
      TPxBitmap grey(*alpha);
      if (!ConvertedTo(grey, raster::px8g)) return false;
      if (grey.Width() == pixels.Width() && grey.Height() == pixels.Height())
        channels.emplace_back(-1, GreyChannel(grey, Depth));
    }
    const int32_t colours = raster::PxChannelCount(Format);
    const size_t rowBytes = size_t((int64_t(pixels.Width()) * Depth + 7) / 8);
    for (int32_t c = 0; c < colours; ++c)
      channels.emplace_back(int16_t(c), ChannelData(pixels.Height(), rowBytes, [&](int32_t y, std::vector<uint8_t>& row) {
                              ChannelRow(pixels, c, y, row);
                            }));
    std::vector<uint8_t> maskData;
    if (mask) {
      TPxBitmap grey(*mask->Bitmap);
      if (!ConvertedTo(grey, raster::px8g)) return false;
      channels.emplace_back(-2, GreyChannel(grey, Depth));
      PutRect(maskData, mask->PosX, mask->PosY, grey);
      maskData.insert(maskData.end(), {0, 0, 0, 0});  // default colour, flags, padding
    }
    PutRect(records, layer.PosX, layer.PosY, pixels);
    Put16(records, uint32_t(channels.size()));
    for (const auto& [id, bytes] : channels) {
      Put16(records, uint16_t(id));
      Put32(records, uint32_t(bytes.size()));
      data.insert(data.end(), bytes.begin(), bytes.end());
    }
    records.insert(records.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm'});
    records.insert(records.end(), {layer.Transparency, uint8_t(0), uint8_t(layer.Visible ? 0 : 2), uint8_t(0)});
    std::vector<uint8_t> extra;
    Put32(extra, uint32_t(maskData.size()));
    extra.insert(extra.end(), maskData.begin(), maskData.end());
    Put32(extra, 0);  // no blending ranges
    const std::string name = layer.Name.substr(0, 255);
    extra.push_back(uint8_t(name.size()));
    extra.insert(extra.end(), name.begin(), name.end());
    for (size_t padded = name.size() + 1; padded % 4 != 0; ++padded) extra.push_back(0);  // to 4 bytes
    Put32(records, uint32_t(extra.size()));
    records.insert(records.end(), extra.begin(), extra.end());
    Progress.Report(int32_t(double(count) / double(total) * 100));
    ++count;
  }
  std::vector<uint8_t> info;
  if (count > 0) {
    Put16(info, uint32_t(count));
    info.insert(info.end(), records.begin(), records.end());
    info.insert(info.end(), data.begin(), data.end());
    if (info.size() & 1) info.push_back(0);
  }
  std::vector<uint8_t> section;
  if (count > 0) {
    Put32(section, uint32_t(info.size()));
    section.insert(section.end(), info.begin(), info.end());
    Put32(section, 0);  // no global layer mask
  }
  Put32(Out, uint32_t(section.size()));
  Out.insert(Out.end(), section.begin(), section.end());
  return true;
}

class TPSDWriter {
 public:
  TPSDWriter(TPxEncodeArgs& Args, TPxBitmap& Bitmap, int32_t Mode, const std::vector<TPxLayer>& Layers)
      : fA(Args), fB(Bitmap), fMode(Mode), fLayers(Layers) {}

  bool Run() {
    const int32_t channels = raster::PxChannelCount(fB.PixelFormat());
    const int32_t depth = fB.BitCount() / channels;
    std::vector<uint8_t> head{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Put16(head, uint32_t(channels));
    Put32(head, uint32_t(fB.Height()));
    Put32(head, uint32_t(fB.Width()));
    Put16(head, uint32_t(depth));
    Put16(head, uint32_t(fMode));
    if (fB.PixelFormat() == raster::px8p) {
      Put32(head, kPaletteSize);
      std::vector<uint8_t> table(kPaletteSize, 0);
      for (int32_t i = 0; i < std::min(fB.PaletteLength(), 256); ++i) {
        const raster::TRGB c = fB.GetPaletteEntry(i);
        table[size_t(i)] = c.r;
        table[size_t(256 + i)] = c.g;
        table[size_t(512 + i)] = c.b;
      }
      head.insert(head.end(), table.begin(), table.end());
    } else {
      Put32(head, 0);
    }
    const std::vector<uint8_t> resources = Resources(fA.Params, fMode);
    Put32(head, uint32_t(resources.size()));
    head.insert(head.end(), resources.begin(), resources.end());
    if (!LayerSection(fLayers, fB.PixelFormat(), depth, fA.Progress, head)) {
      fA.Progress.Abort();
      return false;
    }
    Put16(head, cpRLE);
    return Write(head) && WriteMerged(channels, depth);
  }

 private:
  bool Write(const std::vector<uint8_t>& b) {
    return raster::SafeStreamWrite(fA.Stream, fA.Progress.Aborting, b.data(), int64_t(b.size())) &&
           !fA.Progress.IsAborting();
  }

  // The row-count table is reserved, the rows written, then the table filled in.
  bool WriteMerged(int32_t Channels, int32_t Depth) {
    const int64_t rows = int64_t(Channels) * fB.Height();
    std::vector<uint8_t> table(size_t(rows * 2), 0);
    const int64_t tableAt = fA.Stream.Position();
    if (!Write(table)) return false;
    std::vector<uint8_t> row(size_t((int64_t(fB.Width()) * Depth + 7) / 8)), packed;
    for (int32_t c = 0; c < Channels; ++c) {
      for (int32_t y = 0; y < fB.Height(); ++y) {
        ChannelRow(fB, c, y, row);
        packed.clear();
        PackBitsAppend(row, packed);
        const size_t k = size_t(int64_t(c) * fB.Height() + y) * 2;
        table[k] = uint8_t(packed.size() >> 8);
        table[k + 1] = uint8_t(packed.size());
        if (!Write(packed)) return false;
      }
      if (!fLayers.empty()) fA.Progress.Report(int32_t(double(c) / double(Channels) * 100));
    }
    const int64_t end = fA.Stream.Position();
    fA.Stream.SetPosition(tableAt);
    if (!Write(table)) return false;
    fA.Stream.SetPosition(end);
    return true;
  }

  TPxEncodeArgs& fA;
  TPxBitmap& fB;
  int32_t fMode;
  const std::vector<TPxLayer>& fLayers;  // prepared
};

}  // namespace

int32_t EncodePSDStream(TPxEncodeArgs& Args) {
  // Without a raster of its own the document is its first layer's raster, which also
  // gives the colour mode.
  TPxBitmap* bitmap = Args.Bitmap != nullptr && !Args.Bitmap->IsEmpty() ? Args.Bitmap : nullptr;
  const TPxLayer* first = nullptr;
  if (bitmap == nullptr && Args.Layers != nullptr)
    for (const TPxLayer& layer : *Args.Layers)
      if (!layer.IsMask && layer.Bitmap && !layer.Bitmap->IsEmpty()) {
        first = &layer;
        break;
      }
  const TPxBitmap* source = bitmap != nullptr ? bitmap : first != nullptr ? first->Bitmap.get() : nullptr;
  const TWriteLayout* layout = source != nullptr ? &kWriteLayouts[int(source->PixelFormat())] : nullptr;
  std::vector<TPxLayer> layers;
  if (layout == nullptr || layout->Mode < 0 || (Args.Layers && !PrepareLayers(*Args.Layers, layout->Format, layers))) {
    Args.Progress.Abort();
    return 0;
  }
  std::unique_ptr<TPxBitmap> copy;
  if (bitmap == nullptr) {
    for (TPxLayer& layer : layers)
      if (!layer.IsMask && layer.Bitmap) {
        bitmap = layer.Bitmap.get();
        break;
      }
  } else if (layout->Format != bitmap->PixelFormat()) {
    copy = std::make_unique<TPxBitmap>(*bitmap);
    raster::ConvertPixelFormat(*copy, layout->Format);
  }
  if (bitmap == nullptr || bitmap->Width() > kMaxSide || bitmap->Height() > kMaxSide) {
    Args.Progress.Abort();
    return 0;
  }
  return TPSDWriter(Args, copy ? *copy : *bitmap, layout->Mode, layers).Run() ? 1 : 0;
}

}  // namespace codecs
