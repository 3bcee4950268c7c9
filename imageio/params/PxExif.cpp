// Exif blocks and raw containers through the TIFF codec's directory reader and
// writer; every failure inside a block keeps what was read and raises nothing.
#include "imageio/params/PxExif.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "imageio/formats/PxCodecTable.h"
#include "imageio/params/TIFFEnv.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "raster/core/PxAbort.h"
#include "raster/rotate/PxOrientation.h"

namespace imageio {
namespace {

constexpr uint16_t kTIFFMagic = 42;
constexpr uint16_t kRawMagicOR = 0x4F52;
constexpr uint16_t kRawMagicSR = 0x5352;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;

// One TIFF decoder call with its own abort flag; true when it left the flag
// clear. Stream errors, allocation failures and a page the reader refuses by
// name (floating-point samples) count as an abort.
bool RunDecode(raster::TPxStream& stream, raster::TPxBitmap* bitmap, TImageParams& params, bool headerOnly,
               bool exifThumbnail) {
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxDecodeArgs args{stream, bitmap, params, progress};
  args.HeaderOnly = headerOnly;
  args.IgnoreAlpha = true;
  args.RelativeOffsets = true;
  args.ExifThumbnail = exifThumbnail;
  const auto decode = ExifBlockCodec().Decode;
  if (decode == nullptr) return false;
  const TDecodeReasonsAside aside;  // a refused Exif block is not the file's refusal
  try {
    decode(args);
  } catch (const raster::EPxStreamError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const raster::EAbort&) {
    return false;
  }
  return !aborting.load();
}

int32_t RunEncode(raster::TPxStream& stream, raster::TPxBitmap* bitmap, TImageParams& params, bool insert) {
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxEncodeArgs args{stream, bitmap, params, progress};
  args.Insert = insert;
  const auto encode = ExifBlockCodec().Encode;
  if (encode == nullptr) return 0;
  const int32_t result = encode(args);
  return aborting.load() ? 0 : result;
}

// The record's thumbnail raster, made when missing, emptied (alpha plane included).
raster::TPxBitmap& EmptyExifBitmap(TImageParams& p) {
  if (p.EXIF_Bitmap() == nullptr) p.SetEXIF_Bitmap(std::make_unique<raster::TPxBitmap>());
  p.EXIF_Bitmap()->FreeImage(true);
  return *p.EXIF_Bitmap();
}

// True when every pixel byte of every row is 0.
bool IsAllBlack(raster::TPxBitmap& b) {
  const size_t bytes = size_t((int64_t(b.Width()) * b.BitCount() + 7) / 8);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    if (std::any_of(row, row + bytes, [](uint8_t v) { return v != 0; })) return false;
  }
  return true;
}

// A usable thumbnail candidate: it has a width, it is narrower than the other
// or the other has none, and it is not entirely black.
bool Preferred(raster::TPxBitmap& a, raster::TPxBitmap& other) {
  return a.Width() > 0 && (a.Width() < other.Width() || other.Width() == 0) && !IsAllBlack(a);
}

// Sets the stream back to where it was when the scope ends.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(raster::TPxStream& s) : fStream(s), fPosition(s.Position()) {}
  ~TPositionKeeper() { fStream.SetPosition(fPosition); }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;
  int64_t Position() const { return fPosition; }

 private:
  raster::TPxStream& fStream;
  int64_t fPosition;
};

}  // namespace

bool IsEXIFBlock(std::span<const uint8_t> Data) {
  static constexpr char kExif[5] = {'E', 'x', 'i', 'f', 0};
  return Data.size() >= kExifBlockMinSize && std::memcmp(Data.data(), kExif, sizeof kExif) == 0;
}

std::vector<uint8_t> BuildEXIFBlock(TImageParams& Params, bool WithHeader) {
  raster::TPxMemoryStream tiff;
  if (RunEncode(tiff, nullptr, Params, false) == 0) return {};
  raster::TPxBitmap* thumbnail = Params.EXIF_Bitmap();
  if (thumbnail != nullptr && !thumbnail->IsEmpty()) {
    const int64_t tagsOnly = tiff.Size();
    TImageParams page(Params.ImageIO());
    page.SetImageIndex(1);
    page.SetTIFF_Compression(ioTIFF_OLDJPEG);
    tiff.SetPosition(0);
    // A thumbnail that cannot be written leaves the tags alone.
    if (RunEncode(tiff, thumbnail, page, true) == 0) tiff.SetSize(tagsOnly);
  }
  std::vector<uint8_t> block;
  if (WithHeader) block.assign(std::begin(kExifBlockHeader), std::end(kExifBlockHeader));
  block.insert(block.end(), tiff.Bytes().begin(), tiff.Bytes().end());
  return block;
}

bool LoadEXIFFromBlock(std::span<const uint8_t> Data, TImageParams& Params) {
  if (!IsEXIFBlock(Data)) return false;
  const std::span<const uint8_t> tiffBytes = Data.subspan(std::size(kExifBlockHeader));
  raster::TPxMemStream stream(tiffBytes.data(), int64_t(tiffBytes.size()));
  TImageParams tags(Params.ImageIO());
  raster::TPxBitmap& thumbnail = EmptyExifBitmap(Params);
  // A damaged directory still gives the fields read before the damage.
  RunDecode(stream, nullptr, tags, true, false);
  CopyEXIFFields(tags, Params);
  Params.SetEXIF_HasEXIFData(true);
  tags.SetImageIndex(1);
  stream.SetPosition(0);
  if (!RunDecode(stream, &thumbnail, tags, false, true)) thumbnail.FreeImage(true);
  raster::ApplyOrientation(thumbnail, Params.TIFF_Orientation());
  return true;
}

TExifResolutionTags ExifBlockResolutionTags(std::span<const uint8_t> Data) {
  if (!IsEXIFBlock(Data)) return {};
  const std::span<const uint8_t> tiffBytes = Data.subspan(std::size(kExifBlockHeader));
  raster::TPxMemStream stream(tiffBytes.data(), int64_t(tiffBytes.size()));
  codecs::TTIFFEnv env;
  env.Stream = &stream;
  uint8_t header[8] = {};
  if (!codecs::TIFFReadBytesAt(env, 0, header, 8) || header[0] != header[1] || (header[0] != 'I' && header[0] != 'M'))
    return {};
  env.Intel = header[0] == 'I';
  uint32_t first = 0;
  for (int i = 0; i < 4; ++i) first |= uint32_t(header[4 + i]) << (env.Intel ? 8 * i : 8 * (3 - i));
  if (!codecs::TIFFLoadIFD(env, first)) return {};
  return {codecs::TIFFTagExists(env, kTagXResolution) >= 0, codecs::TIFFTagExists(env, kTagYResolution) >= 0};
}

bool LoadEXIFFromTIFFStream(raster::TPxStream& Stream, TImageParams& Params) {
  TPositionKeeper keep(Stream);
  EmptyExifBitmap(Params);
  // The first directory, whatever page the record names.
  const int32_t index = Params.ImageIndex();
  Params.SetImageIndex(0);
  RunDecode(Stream, nullptr, Params, true, false);
  Params.SetImageIndex(index);
  return true;
}

int64_t FindTIFFHeader(raster::TPxStream& Stream) {
  TPositionKeeper keep(Stream);
  const int64_t size = Stream.Size();
  std::vector<uint8_t> head(size_t(std::clamp<int64_t>(size - keep.Position(), 0, kTIFFHeaderSearchLength)));
  const int64_t n = head.empty() ? 0 : Stream.Read(head.data(), int64_t(head.size()));
  for (int64_t i = 0; i + 8 <= n; ++i) {
    const uint8_t* p = head.data() + i;
    const bool intel = p[0] == 'I' && p[1] == 'I';
    if (!intel && !(p[0] == 'M' && p[1] == 'M')) continue;
    const uint16_t magic = intel ? uint16_t(p[2] | p[3] << 8) : uint16_t(p[2] << 8 | p[3]);
    const uint32_t first = intel ? uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24
                                 : uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | uint32_t(p[7]);
    if (int64_t(first) < size && (magic == kTIFFMagic || magic == kRawMagicOR || magic == kRawMagicSR)) return i;
  }
  return -1;
}

bool LoadRawEXIFAndImages(raster::TPxStream& Stream, TImageParams& Params) {
  TPositionKeeper keep(Stream);
  TImageParams tags(Params.ImageIO());
  raster::TPxBitmap first, second;
  raster::TPxBitmap& thumbnail = EmptyExifBitmap(Params);
  RunDecode(Stream, nullptr, tags, true, false);
  CopyEXIFFields(tags, Params);
  Params.SetEXIF_HasEXIFData(true);
  raster::TPxBitmap* pages[2] = {&first, &second};
  for (int32_t index = 0; index < 2; ++index) {
    tags.SetImageIndex(index);
    Stream.SetPosition(keep.Position());
    if (!RunDecode(Stream, pages[index], tags, false, false)) pages[index]->FreeImage(true);
  }
  if (Preferred(first, second))
    thumbnail.Assign(first);
  else if (Preferred(second, first))
    thumbnail.Assign(second);
  return true;
}

void CopyEXIFFields(const TImageParams& Source, TImageParams& Dest) {
  if (&Source == &Dest) return;
  for (const TImageParamsField& f : ImageParamsFields()) {
    if (!f.Has(pfExif) || f.Has(pfAlias) || f.Name == "EXIF_HasEXIFData") continue;
    f.SetValue(Dest, f.GetValue(Source));
  }
  Dest.SetEXIF_ImageDescription(Source.TIFF_ImageDescription());
  Dest.SetEXIF_Tags(Source.EXIF_Tags());
  Dest.SetEXIF_GPSTags(Source.EXIF_GPSTags());
  Dest.EXIF_MakerNote().Assign(Source.EXIF_MakerNote());
}

}  // namespace imageio
