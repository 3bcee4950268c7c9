// HD Photo reading and writing over the JPEG XR library's C calls (PxJxrLib.h).
#include "imageio/drivers/PxHDPhoto.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/params/PxExif.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatHandlers.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "imageio/drivers/PxJxrLib.h"
#include "imageio/system/PxStreamBytes.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxAccessScope.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxLimits.h"

namespace imageio {
namespace {

constexpr const char* kDecoderName = "HD Photo";

// The directory tags the container must hold, and those that place the coded image.
enum : uint16_t {
  kTagPixelFormat = 0xBC01,
  kTagWidth = 0xBC80,
  kTagHeight = 0xBC81,
  kTagImageOffset = 0xBCC0,
  kTagImageBytes = 0xBCC1,
  kTagAlphaOffset = 0xBCC2,
};
constexpr uint16_t kRequiredTags[] = {kTagWidth, kTagHeight, kTagPixelFormat, kTagImageOffset, kTagImageBytes};
constexpr uint32_t kMaxEntries = 4096;
constexpr uint16_t kTypeShort = 3, kTypeLong = 4;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The first directory's tags with their single short or long value (other entries map to
// nullopt); nullopt when the stream holds no such directory. Reads from the stream's position.
std::optional<std::map<uint16_t, std::optional<uint32_t>>> ReadFirstDirectory(raster::TPxStream& Stream) {
  const int64_t start = Stream.Position();
  const int64_t size = Stream.Size() - start;
  uint8_t head[8];
  if (size <= 8 || Stream.Read(head, 8) != 8 || head[0] != 'I' || head[1] != 'I') return std::nullopt;
  const int64_t at = Le32(head + 4);
  uint8_t count[2];
  if (at < 8 || at + 2 > size) return std::nullopt;
  Stream.SetPosition(start + at);
  if (Stream.Read(count, 2) != 2) return std::nullopt;
  const uint32_t entries = Le16(count);
  if (entries == 0 || entries > kMaxEntries || at + 2 + int64_t(entries) * 12 > size) return std::nullopt;
  std::vector<uint8_t> table(size_t(entries) * 12);
  if (Stream.Read(table.data(), int64_t(table.size())) != int64_t(table.size())) return std::nullopt;
  std::map<uint16_t, std::optional<uint32_t>> tags;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = table.data() + size_t(i) * 12;
    const uint16_t type = Le16(e + 2);
    std::optional<uint32_t> value;
    if (Le32(e + 4) == 1 && type == kTypeShort) value = Le16(e + 8);
    if (Le32(e + 4) == 1 && type == kTypeLong) value = Le32(e + 8);
    tags.emplace(Le16(e), value);
  }
  return tags;
}

struct TKeepPosition {
  raster::TPxStream& Stream;
  int64_t At = Stream.Position();
  ~TKeepPosition() { Stream.SetPosition(At); }
};

// One plane of the decoded pixels copied into a raster: Channels bytes a pixel, the bytes
// From.. taken in order (blue, green, red for colour; the grey or alpha byte alone).
void CopyRows(raster::TPxBitmap& Target, const std::vector<uint8_t>& Pixels, int64_t Stride, int32_t Channels,
              int32_t From, int32_t Count) {
  raster::TPxAccessScope writeOnly(Target, raster::TPxDataAccess::pxdWrite);
  const int32_t width = Target.Width();
  for (int32_t y = 0; y < Target.Height(); ++y) {
    const uint8_t* source = Pixels.data() + Stride * y + From;
    uint8_t* row = Target.GetScanline(y);
    for (int32_t x = 0; x < width; ++x, source += Channels, row += Count) std::memcpy(row, source, size_t(Count));
  }
  Target.ReleaseScanline();
}

// How a frame is decoded: the library's layout, its bytes a pixel, the raster's format, and the
// samples and bits the record gives.
struct TDecodedLayout {
  tw_jxr_layout Layout;
  int32_t Bytes;
  raster::TPxPixelFormat Format;
  int32_t Samples, Bits;
};
constexpr TDecodedLayout kBilevel{TW_JXR_GREY8, 1, raster::px1g, 1, 1};
constexpr TDecodedLayout kGrey{TW_JXR_GREY8, 1, raster::px8g, 1, 8};
constexpr TDecodedLayout kColour{TW_JXR_BGR24, 3, raster::px24RGB, 3, 8};
constexpr TDecodedLayout kColourAlpha{TW_JXR_BGRA32, 4, raster::px24RGB, 3, 8};
// The images kept at their own depth in the native layout.
constexpr TDecodedLayout kOwnLayouts[] = {
    {TW_JXR_GREY16, 2, raster::px16g, 1, 16},
    {TW_JXR_RGB48, 6, raster::px48RGB, 3, 16},
    {TW_JXR_CMYK32, 4, raster::pxCMYK, 4, 8},
};

// Black and white stays so (read as grey, which the library gives in the file's own sense of
// black); in the native layout grey stays grey and 16-bit grey, 48-bit colour and CMYK keep
// their samples; everything else becomes 24-bit colour, with the alpha plane of an image that
// has one.
const TDecodedLayout& ChooseLayout(const tw_jxr_info& Info, bool Native) {
  if (Info.bilevel && !Info.has_alpha) return kBilevel;
  if (Native && !Info.has_alpha) {
    for (const TDecodedLayout& own : kOwnLayouts)
      if (own.Layout == Info.own_layout) return own;
    if (Info.grey) return kGrey;
  }
  return Info.has_alpha ? kColourAlpha : kColour;
}

// Grey rows into a px1g raster: a set bit (white) from half the grey up.
void ThresholdRows(raster::TPxBitmap& Target, const std::vector<uint8_t>& Pixels, int64_t Stride) {
  raster::TPxAccessScope writeOnly(Target, raster::TPxDataAccess::pxdWrite);
  const int32_t width = Target.Width();
  for (int32_t y = 0; y < Target.Height(); ++y) {
    const uint8_t* source = Pixels.data() + Stride * y;
    uint8_t* row = Target.GetScanline(y);
    std::memset(row, 0, size_t((int64_t(width) + 7) / 8));
    for (int32_t x = 0; x < width; ++x)
      if (source[x] >= 128) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
  Target.ReleaseScanline();
}

// The library's inks (0 = none) into the raster's inverted inks.
void InvertRows(raster::TPxBitmap& Target) {
  raster::TPxAccessScope access(Target, raster::TPxDataAccess::pxdReadWrite);
  const int64_t bytes = int64_t(Target.Width()) * 4;
  for (int32_t y = 0; y < Target.Height(); ++y) {
    uint8_t* row = Target.GetScanline(y);
    for (int64_t i = 0; i < bytes; ++i) row[i] = uint8_t(255 - row[i]);
  }
  Target.ReleaseScanline();
}

void FillRecord(TImageParams& Params, const tw_jxr_info& Info, int32_t Samples, int32_t Bits) {
  Params.SetWidth(Info.width);
  Params.SetHeight(Info.height);
  Params.SetOriginalWidth(Info.width);
  Params.SetOriginalHeight(Info.height);
  Params.SetDpiX(std::isfinite(Info.dpi_x) ? int32_t(std::clamp(Info.dpi_x, 0.0f, 1.0e6f)) : 0);
  Params.SetDpiY(std::isfinite(Info.dpi_y) ? int32_t(std::clamp(Info.dpi_y, 0.0f, 1.0e6f)) : 0);
  Params.SetSamplesPerPixel(Samples);
  Params.SetBitsPerSample(Bits);
  Params.SetImageCount(int32_t(std::max<uint32_t>(Info.frames, 1)));
}

// Runs in the child (or here, without isolation).
void DecodeHere(raster::TPxStream& Stream, raster::TPxBitmap* Bitmap, TImageParams& Params,
                codecs::TProgressRec& Progress, bool HeaderOnly) {
  const std::optional<TPxStreamRest> rest = TPxStreamRest::Read(Stream);
  if (!rest) return Progress.Abort();
  const std::span<const uint8_t> bytes = rest->Bytes();
  const int64_t end = HDPhotoImageEnd(bytes);
  tw_jxr_info info{};
  if (end <= 0 || end > int64_t(bytes.size()) || !tw_jxr_read_info(bytes.data(), bytes.size(), &info))
    return Progress.Abort();
  if (HeaderOnly || Bitmap == nullptr) {
    FillRecord(Params, info, int32_t(info.channels), int32_t(info.bits_per_sample));
    return;
  }
  if (!raster::PxWithinDecodeLimits(info.width, info.height)) return Progress.Abort();
  const TDecodedLayout& kind = ChooseLayout(info, Params.IsNativePixelFormat());
  const int64_t stride = int64_t(info.width) * kind.Bytes;
  std::vector<uint8_t> pixels;
  try {
    pixels.resize(size_t(stride * info.height));
  } catch (const std::bad_alloc&) {
    return Progress.Abort();
  }
  if (!tw_jxr_decode(bytes.data(), bytes.size(), kind.Layout, pixels.data(), size_t(stride))) return Progress.Abort();
  Bitmap->FreeImage(true);
  if (!Bitmap->Allocate(info.width, info.height, kind.Format)) return Progress.Abort();
  if (kind.Format == raster::px1g)
    ThresholdRows(*Bitmap, pixels, stride);
  else
    CopyRows(*Bitmap, pixels, stride, kind.Bytes, 0, kind.Bytes == 4 && kind.Format != raster::pxCMYK ? 3 : kind.Bytes);
  if (kind.Format == raster::pxCMYK) InvertRows(*Bitmap);
  if (kind.Layout == TW_JXR_BGRA32) CopyRows(*Bitmap->AlphaChannel(), pixels, stride, 4, 3, 1);
  FillRecord(Params, info, kind.Samples, kind.Bits);
}

// The record's facts of the image itself, kept over the Exif read (whose first directory
// is the container's, without the TIFF size and resolution tags).
struct TImageFacts {
  int32_t Width, Height, OriginalWidth, OriginalHeight, DpiX, DpiY, Samples, Bits, Count;
  explicit TImageFacts(const TImageParams& p)
      : Width(p.Width()), Height(p.Height()), OriginalWidth(p.OriginalWidth()), OriginalHeight(p.OriginalHeight()),
        DpiX(p.DpiX()), DpiY(p.DpiY()), Samples(p.SamplesPerPixel()), Bits(p.BitsPerSample()), Count(p.ImageCount()) {}
  void Restore(TImageParams& p) const {
    p.SetWidth(Width), p.SetHeight(Height), p.SetOriginalWidth(OriginalWidth), p.SetOriginalHeight(OriginalHeight);
    p.SetDpiX(DpiX), p.SetDpiY(DpiY), p.SetSamplesPerPixel(Samples), p.SetBitsPerSample(Bits), p.SetImageCount(Count);
  }
};

// ---- Exif in the container's first directory ----------------------------------------

// The tags of the record's Exif block that go into the container's first directory.
constexpr uint16_t kExifTags[] = {0x010F, 0x0110, 0x0112, 0x011A, 0x011B, 0x0128, 0x0131, 0x0132,
                                  0x013B, 0x013E, 0x013F, 0x0211, 0x0213, 0x0214, 0x4746, 0x4749,
                                  0x8298, 0x8769, 0x8825, 0x9C9B, 0x9C9C, 0x9C9D, 0x9C9E, 0x9C9F};
// Tags whose value is the offset of a directory.
constexpr uint16_t kExifPointer = 0x8769, kGpsPointer = 0x8825, kInteropPointer = 0xA005;

void Put32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Bytes of one value of a TIFF field type; 0 for unknown types.
uint32_t TypeSize(uint16_t Type) {
  static constexpr uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return Type < sizeof kSizes ? kSizes[Type] : 0;
}

struct TEntry {
  uint8_t Bytes[12];
  uint16_t Tag() const { return Le16(Bytes); }
};

// The entries of the little-endian directory at At, and the offset of the next one.
bool ReadDirectory(std::span<const uint8_t> B, size_t At, std::vector<TEntry>& Entries, uint32_t& Next) {
  if (At < 8 || At + 2 > B.size()) return false;
  const size_t count = Le16(&B[At]);
  if (count == 0 || count > kMaxEntries || At + 2 + count * 12 + 4 > B.size()) return false;
  Entries.resize(count);
  for (size_t i = 0; i < count; ++i) std::memcpy(Entries[i].Bytes, &B[At + 2 + 12 * i], 12);
  Next = Le32(&B[At + 2 + count * 12]);
  return true;
}

// Moves the offsets of the directory at At of a block placed Shift bytes into the file (values
// out of line, sub-directories and their own values); Depth bounds the nesting.
bool ShiftDirectory(std::vector<uint8_t>& B, size_t At, uint32_t Shift, int Depth) {
  std::vector<TEntry> entries;
  uint32_t next = 0;
  if (Depth > 3 || !ReadDirectory(B, At, entries, next)) return false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t field = At + 2 + 12 * i;
    const uint16_t tag = entries[i].Tag();
    const uint64_t bytes = uint64_t(TypeSize(Le16(&B[field + 2]))) * Le32(&B[field + 4]);
    const uint32_t value = Le32(&B[field + 8]);
    if (tag == kExifPointer || tag == kGpsPointer || tag == kInteropPointer) {
      if (!ShiftDirectory(B, value, Shift, Depth + 1)) return false;
      Put32At(B, field + 8, value + Shift);
    } else if (bytes > 4) {
      Put32At(B, field + 8, value + Shift);
    }
  }
  return true;
}

// True when the container's first directory, at the stream position, holds any of the Exif
// tags: a file may keep them there without an Exif directory. The position is kept.
bool FirstDirectoryHoldsExif(raster::TPxStream& Stream) {
  const TKeepPosition keep{Stream};
  const auto tags = ReadFirstDirectory(Stream);
  return tags &&
         std::any_of(std::begin(kExifTags), std::end(kExifTags), [&](uint16_t tag) { return tags->contains(tag); });
}

}  // namespace

std::vector<uint8_t> HDPhotoWithExif(std::span<const uint8_t> Container, TImageParams& Params) {
  std::vector<uint8_t> out(Container.begin(), Container.end());
  if (!Params.EXIF_HasEXIFData() || out.size() < 8 || out[0] != 'I' || out[1] != 'I' || out.size() > UINT32_MAX / 2) return out;
  std::vector<TEntry> own, built;
  uint32_t next = 0, builtNext = 0;
  if (!ReadDirectory(out, Le32(&out[4]), own, next)) return out;
  std::vector<uint8_t> block = BuildEXIFBlock(Params, false);
  if (block.size() < 8 || block[0] != 'I' || block[1] != 'I' || !ReadDirectory(block, Le32(&block[4]), built, builtNext))
    return out;
  // The block goes after the container at an even offset; its offsets move with it.
  out.resize(out.size() + (out.size() & 1));
  const uint32_t shift = uint32_t(out.size());
  std::vector<TEntry> copied;
  for (size_t i = 0; i < built.size(); ++i) {
    const uint16_t tag = built[i].Tag();
    if (std::find(std::begin(kExifTags), std::end(kExifTags), tag) == std::end(kExifTags)) continue;
    const size_t field = Le32(&block[4]) + 2 + 12 * i;
    const uint32_t value = Le32(&block[field + 8]);
    const uint64_t bytes = uint64_t(TypeSize(Le16(&block[field + 2]))) * Le32(&block[field + 4]);
    if (tag == kExifPointer || tag == kGpsPointer) {
      if (!ShiftDirectory(block, value, shift, 1)) continue;
    } else if (bytes <= 4) {
      copied.push_back(built[i]);
      continue;
    } else if (bytes > block.size() || value > block.size() - bytes) {
      continue;
    }
    TEntry e = built[i];
    e.Bytes[8] = uint8_t(value + shift), e.Bytes[9] = uint8_t((value + shift) >> 8);
    e.Bytes[10] = uint8_t((value + shift) >> 16), e.Bytes[11] = uint8_t((value + shift) >> 24);
    copied.push_back(e);
  }
  if (copied.empty()) {
    out.resize(Container.size());
    return out;
  }
  out.insert(out.end(), block.begin(), block.end());
  // The first directory again, after the block, with the copied tags in tag order.
  std::vector<TEntry> merged;
  for (const TEntry& e : own)
    if (std::none_of(copied.begin(), copied.end(), [&](const TEntry& c) { return c.Tag() == e.Tag(); }))
      merged.push_back(e);
  merged.insert(merged.end(), copied.begin(), copied.end());
  std::stable_sort(merged.begin(), merged.end(), [](const TEntry& a, const TEntry& b) { return a.Tag() < b.Tag(); });
  out.resize(out.size() + (out.size() & 1));
  const uint32_t directory = uint32_t(out.size());
  out.push_back(uint8_t(merged.size())), out.push_back(uint8_t(merged.size() >> 8));
  for (const TEntry& e : merged) out.insert(out.end(), e.Bytes, e.Bytes + 12);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(next >> (8 * i)));
  Put32At(out, 4, directory);
  return out;
}

bool InjectTIFFExif(raster::TPxStream& Stream, TImageParams& Params) {
  const int64_t at = Stream.Position();
  const std::optional<TPxStreamRest> rest = TPxStreamRest::Read(Stream);
  if (!rest) return false;
  const std::vector<uint8_t> updated = HDPhotoWithExif(rest->Bytes(), Params);
  Stream.SetPosition(at);
  Stream.WriteBuffer(updated);
  Stream.SetPosition(at);
  return true;
}

bool ProbeHDPStream(raster::TPxStream& Stream) {
  const TKeepPosition keep{Stream};
  const auto tags = ReadFirstDirectory(Stream);
  return tags && std::all_of(std::begin(kRequiredTags), std::end(kRequiredTags),
                             [&](uint16_t tag) { return tags->contains(tag); });
}

int64_t HDPhotoImageEnd(std::span<const uint8_t> Bytes) {
  raster::TPxMemStream stream(Bytes);
  const auto tags = ReadFirstDirectory(stream);
  if (!tags) return 0;
  const auto value = [&](uint16_t tag) -> std::optional<int64_t> {
    const auto it = tags->find(tag);
    return it == tags->end() || !it->second ? std::nullopt : std::optional<int64_t>(*it->second);
  };
  const auto offset = value(kTagImageOffset), count = value(kTagImageBytes);
  if (!offset || !count || *count == 0) return 0;
  int64_t end = *offset + *count;
  // The library's own writer stores the file's size as the alpha plane's byte count, so only
  // the plane's start is held to the file.
  if (const auto alphaOffset = value(kTagAlphaOffset)) end = std::max(end, *alphaOffset + 1);
  return end;
}

void DecodeHDPStream(codecs::TPxDecodeArgs& Args) {
  const bool headerOnly = Args.HeaderOnly || Args.Bitmap == nullptr;
  const int64_t base = Args.Stream.Position();
  Args.Progress.Report(0);
  DecodeApart(kDecoderName, Args.Stream, Args.Bitmap, Args.Params, Args.Progress, !headerOnly,
              [headerOnly](raster::TPxStream& Stream, raster::TPxBitmap* Bitmap, TImageParams& Params,
                           codecs::TProgressRec& Progress) { DecodeHere(Stream, Bitmap, Params, Progress, headerOnly); });
  if (Args.Progress.IsAborting()) return;
  // The container's first directory holds the Exif and GPS directories as a TIFF file does.
  const TImageFacts facts(Args.Params);
  const int64_t end = Args.Stream.Position();
  Args.Stream.SetPosition(base);
  try {
    LoadEXIFFromTIFFStream(Args.Stream, Args.Params);
    if (FirstDirectoryHoldsExif(Args.Stream)) Args.Params.SetEXIF_HasEXIFData(true);
  } catch (const raster::EAbort&) {
    // A directory the TIFF reader refuses holds no Exif we could use: the image stands.
  }
  Args.Stream.SetPosition(end);
  facts.Restore(Args.Params);
  Args.Progress.Report(0);
}

int32_t CountHDPFrames(raster::TPxStream& Stream) {
  const TKeepPosition keep{Stream};
  TImageParams scratch;
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxDecodeArgs args{Stream, nullptr, scratch, progress};
  args.HeaderOnly = true;
  try {
    DecodeHDPStream(args);
  } catch (const raster::EAbort&) {
    return 0;
  }
  return aborting.load() ? 0 : scratch.ImageCount();
}

int HDPhotoQuantiser(double ImageQuality, bool Lossless) {
  if (Lossless || !(ImageQuality < 1.0)) return 1;
  const double q = std::max(ImageQuality, 0.0);
  return std::clamp(int(std::lround(1.0 + (1.0 - q) * 254.0)), 2, 255);
}

int32_t EncodeHDPStream(codecs::TPxEncodeArgs& Args) { return EncodeHDPStream(Args, THDPhotoCodecOptions{}); }

int32_t EncodeHDPStream(codecs::TPxEncodeArgs& Args, const THDPhotoCodecOptions& Options) {
  if (Args.Bitmap == nullptr || Args.Bitmap->IsEmpty()) {
    Args.Progress.Abort();
    return 0;
  }
  raster::TPxBitmap& source = *Args.Bitmap;
  std::unique_ptr<raster::TPxBitmap> converted;
  if (source.PixelFormat() != raster::px8g && source.PixelFormat() != raster::px24RGB) {
    converted = std::make_unique<raster::TPxBitmap>(source);
    raster::ConvertPixelFormat(*converted, raster::px24RGB);
  }
  raster::TPxBitmap& image = converted ? *converted : source;
  const bool grey = image.PixelFormat() == raster::px8g;
  raster::TPxBitmap* alpha = !grey && source.HasAlphaChannel() ? source.AlphaChannel() : nullptr;
  const int32_t channels = grey ? 1 : alpha ? 4 : 3;
  const int32_t width = image.Width(), height = image.Height();
  const int64_t stride = int64_t(width) * channels;
  std::vector<uint8_t> pixels(size_t(stride * height));
  {
    raster::TPxAccessScope readOnly(image, raster::TPxDataAccess::pxdRead);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = image.GetScanline(y);
      uint8_t* target = pixels.data() + stride * y;
      for (int32_t x = 0; x < width; ++x, target += channels) std::memcpy(target, row + int64_t(x) * (grey ? 1 : 3), grey ? 1 : 3);
    }
    image.ReleaseScanline();
  }
  if (alpha != nullptr) {
    raster::TPxAccessScope readOnly(*alpha, raster::TPxDataAccess::pxdRead);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = alpha->GetScanline(y);
      uint8_t* target = pixels.data() + stride * y + 3;
      for (int32_t x = 0; x < width; ++x, target += 4) *target = row[x];
    }
    alpha->ReleaseScanline();
  }
  uint8_t* encoded = nullptr;
  size_t size = 0;
  const bool lossless = Args.Params.HDP_Lossless();
  tw_jxr_options options = tw_jxr_default_options(HDPhotoQuantiser(Args.Params.HDP_ImageQuality(), lossless));
  if (Options.UseCodecOptions) {
    options.quantiser = lossless ? 1 : std::max<int>(Options.Quality, 1);
    options.overlap = Options.Overlap;
    options.subsampling = lossless ? 3 : Options.Subsampling;
  }
  options.tile_rows = Options.HorizontalTileSlices;
  options.tile_columns = Options.VerticalTileSlices;
  options.frequency_order = Options.FrequencyOrder ? 1 : 0;
  const tw_jxr_layout layout = grey ? TW_JXR_GREY8 : alpha ? TW_JXR_BGRA32 : TW_JXR_BGR24;
  const bool ok = tw_jxr_encode(pixels.data(), size_t(stride), width, height, layout, float(Args.Params.DpiX()),
                                float(Args.Params.DpiY()), &options, &encoded, &size) != 0;
  const std::unique_ptr<uint8_t, void (*)(uint8_t*)> owned(encoded, tw_jxr_free);
  const int64_t at = Args.Stream.Position();
  if (!ok || Args.Stream.Write(encoded, int64_t(size)) != int64_t(size)) {
    Args.Progress.Abort();
    return 0;
  }
  // The record's Exif fields into the written container.
  Args.Stream.SetPosition(at);
  InjectTIFFExif(Args.Stream, Args.Params);
  Args.Stream.SetPosition(Args.Stream.Size());
  return 1;
}

void RegisterHDPhotoCodec() {
  codecs::TPxCodecEntry entry;
  entry.Probe = ProbeHDPStream;
  entry.Decode = DecodeHDPStream;
  entry.Encode = EncodeHDPStream;
  entry.CountPages = CountHDPFrames;
  RegisterCodec(pxftHDP, entry);
}

}  // namespace imageio
