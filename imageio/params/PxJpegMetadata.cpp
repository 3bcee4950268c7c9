// Metadata of the kept JPEG markers: IPTC, Exif and XMP read after a decode,
// and the segments rebuilt from the parameter record before an encode.
#include "imageio/params/PxJpegMetadata.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "imageio/params/ImageParams.h"
#include "imageio/params/PxExif.h"
#include "imageio/params/PxXMPSegment.h"
#include "raster/rotate/PxOrientation.h"

namespace imageio {

namespace {

std::atomic<TJpegLogHook> gLogHook{nullptr};

void Log(const std::string& Message) {
  if (const TJpegLogHook hook = gLogHook.load()) hook(Message);
}

constexpr char kPhotoshopPrefix[] = "Photoshop 3.0";  // with its zero byte: 14 bytes
constexpr uint16_t kResolutionResource = 0x03ED;
constexpr size_t kResolutionSize = 16;

uint32_t BE(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

void PutBE(uint8_t* p, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
}

// The offset of the resolution resource's data, or 0 when the payload has
// none of at least 16 bytes. Resources: "8BIM", id, a Pascal name padded to
// an even size, a 32-bit size and the data padded to an even size.
size_t FindResolutionResource(const std::vector<uint8_t>& Data) {
  size_t pos = 0;
  if (Data.size() >= sizeof(kPhotoshopPrefix) && std::memcmp(Data.data(), kPhotoshopPrefix, sizeof(kPhotoshopPrefix)) == 0)
    pos = sizeof(kPhotoshopPrefix);
  while (Data.size() - pos >= 12 && std::memcmp(Data.data() + pos, "8BIM", 4) == 0) {
    const uint16_t id = uint16_t(BE(Data.data() + pos + 4, 2));
    const size_t nameField = (size_t(Data[pos + 6]) + 2) & ~size_t(1);
    if (Data.size() - pos - 6 < nameField + 4) return 0;
    const size_t sizeAt = pos + 6 + nameField;
    const size_t size = BE(Data.data() + sizeAt, 4);
    const size_t dataAt = sizeAt + 4;
    if (size > Data.size() - dataAt) return 0;
    if (id == kResolutionResource) return size >= kResolutionSize ? dataAt : 0;
    pos = dataAt + size + (size & 1);
    if (pos > Data.size()) return 0;
  }
  return 0;
}

// Step 1: the resolution inside the first Photoshop APP13 block.
void UpdatePhotoshopResolution(TImageParams& Params) {
  TPxMarkerList& list = Params.JPEG_MarkerList();
  const int idx = list.IndexOf(TPxMarkerList::kAPP13);
  if (idx < 0) return;
  const std::span<const uint8_t> data = list.Data(idx);
  std::vector<uint8_t> copy(data.begin(), data.end());
  if (SetPhotoshopResolution(copy, Params.DpiX(), Params.DpiY()))
    list.SetMarker(idx, TPxMarkerList::kAPP13, copy.data(), int64_t(copy.size()));
}

// Step 2: the IPTC list as a Photoshop APP13 block.
void UpdateIptcBlock(TImageParams& Params) {
  TPxMarkerList& list = Params.JPEG_MarkerList();
  TPxIPTCInfoList& iptc = Params.IPTC_Info();
  if (!iptc.UserChanged() && !(iptc.Count() > 0 && list.Count() == 0)) return;
  const std::vector<uint8_t> block = iptc.SaveToStandardBuffer(true);
  const int idx = list.IndexOf(TPxMarkerList::kAPP13);
  if (block.empty()) {
    if (idx >= 0) list.DeleteMarker(idx);
    return;
  }
  if (int64_t(block.size()) > TPxMarkerList::kMaxMarkerData) {
    Log("IPTC data too large for a JPEG segment, not written");
    return;
  }
  if (idx >= 0)
    list.SetMarker(idx, TPxMarkerList::kAPP13, block.data(), int64_t(block.size()));
  else
    list.AddMarker(TPxMarkerList::kAPP13, block.data(), int64_t(block.size()));
}

// A block for one segment; false (with a log line) when it does not fit.
bool FitsSegment(const std::vector<uint8_t>& Block, const char* What) {
  if (int64_t(Block.size()) <= TPxMarkerList::kMaxMarkerData) return true;
  Log(std::string(What) + " too large for a JPEG segment, not written");
  return false;
}

// Step 3: the record's Exif fields as an Exif APP1 segment in place of the
// file's. A block too large for one segment first loses its thumbnail.
void UpdateExifBlock(TImageParams& Params) {
  if (!Params.EXIF_HasEXIFData()) return;
  std::vector<uint8_t> block = BuildEXIFBlock(Params, true);
  raster::TPxBitmap* thumbnail = Params.EXIF_Bitmap();
  if (int64_t(block.size()) > TPxMarkerList::kMaxMarkerData && thumbnail != nullptr && !thumbnail->IsEmpty()) {
    auto kept = std::make_unique<raster::TPxBitmap>();
    kept->Assign(*thumbnail);
    Params.SetEXIF_Bitmap(nullptr);
    block = BuildEXIFBlock(Params, true);
    Params.SetEXIF_Bitmap(std::move(kept));
    Log("Exif thumbnail too large for a JPEG segment, Exif written without it");
  }
  TPxMarkerList& list = Params.JPEG_MarkerList();
  list.DeleteFirstExifMarker();
  if (FitsSegment(block, "Exif data")) list.AddMarker(TPxMarkerList::kAPP1, block.data(), int64_t(block.size()));
}

int FirstXmpMarker(const TPxMarkerList& List) {
  for (int i = 0; i < List.Count(); ++i)
    if (List.MarkerType(i) == TPxMarkerList::kAPP1 && FindXMPPacket(List.Data(i)) != nullptr) return i;
  return -1;
}

// Step 4: the record's XMP packet in place of the file's.
void UpdateXmpBlock(TImageParams& Params) {
  TPxMarkerList& list = Params.JPEG_MarkerList();
  if (const int idx = FirstXmpMarker(list); idx >= 0) list.DeleteMarker(idx);
  if (Params.XMP_Info().empty()) return;
  const std::vector<uint8_t> block = BuildXMPAPP1Block(Params);
  if (FitsSegment(block, "XMP data")) list.AddMarker(TPxMarkerList::kAPP1, block.data(), int64_t(block.size()));
}

// Reading the block set the resolution to the block's, and to the default resolution where
// the block states none (or 0): there the JFIF header's density (JfifX, JfifY) stays, as in a
// file without Exif. True when the block states both.
bool KeepJfifDensityWhereExifStatesNone(TImageParams& Params, std::span<const uint8_t> Block, int32_t JfifX,
                                        int32_t JfifY) {
  const TExifResolutionTags tags = ExifBlockResolutionTags(Block);
  const bool x = tags.X && Params.EXIF_XResolution() > 0, y = tags.Y && Params.EXIF_YResolution() > 0;
  if (!x) Params.SetDpiX(JfifX);
  if (!y) Params.SetDpiY(JfifY);
  return x && y;
}

// The first Exif APP1: the fields, the resolution when the JFIF header gave
// none (1 x 1), and the orientation applied when asked.
void ReadExif(TImageParams& Params, raster::TPxBitmap* Bitmap) {
  const TPxMarkerList& list = Params.JPEG_MarkerList();
  const int32_t jfifX = Params.DpiX(), jfifY = Params.DpiY();
  for (int i = 0; i < list.Count(); ++i) {
    if (list.MarkerType(i) != TPxMarkerList::kAPP1 || !LoadEXIFFromBlock(list.Data(i), Params)) continue;
    const bool stated = KeepJfifDensityWhereExifStatesNone(Params, list.Data(i), jfifX, jfifY);
    if (stated && Params.DpiX() == 1 && Params.DpiY() == 1) {
      const double f = Params.EXIF_ResolutionUnit() == 3 ? 2.54 : 1.0;
      Params.SetDpiX(int32_t(std::trunc(Params.EXIF_XResolution() * f)));
      Params.SetDpiY(int32_t(std::trunc(Params.EXIF_YResolution() * f)));
    } else {
      Params.SetDpiX(Params.DpiX());
      Params.SetDpiY(Params.DpiY());
    }
    if (Params.JPEG_EnableAdjustOrientation() && Bitmap != nullptr && !Bitmap->IsEmpty()) {
      raster::ApplyOrientation(*Bitmap, Params.EXIF_Orientation());
      Params.SetEXIF_Orientation(1);
    }
    return;
  }
}

void ReadXmp(TImageParams& Params) {
  const TPxMarkerList& list = Params.JPEG_MarkerList();
  if (const int idx = FirstXmpMarker(list); idx >= 0) LoadXMPFromAPP1(list.Data(idx), Params);
}

void ReadIptc(TImageParams& Params) {
  const TPxMarkerList& list = Params.JPEG_MarkerList();
  for (int i = 0; i < list.Count(); ++i) {
    if (list.MarkerType(i) != TPxMarkerList::kAPP13) continue;
    if (Params.IPTC_Info().LoadFromStandardBuffer(list.MarkerData(i), list.MarkerLength(i))) break;
  }
  // What the file held is not a change of the program's.
  Params.IPTC_Info().SetUserChanged(false);
}

}  // namespace

bool SetPhotoshopResolution(std::vector<uint8_t>& Data, int32_t DpiX, int32_t DpiY) {
  const size_t at = FindResolutionResource(Data);
  if (at == 0) return false;
  uint8_t* p = Data.data() + at;
  PutBE(p, uint32_t(DpiX) << 16, 4);
  PutBE(p + 4, 1, 2);
  PutBE(p + 6, 1, 2);
  PutBE(p + 8, uint32_t(DpiY) << 16, 4);
  PutBE(p + 12, 1, 2);
  PutBE(p + 14, 1, 2);
  return true;
}

void SetJpegLogHook(TJpegLogHook Hook) { gLogHook.store(Hook); }

void ReadJpegMarkerMetadata(TImageParams& Params, raster::TPxBitmap* Bitmap) {
  ReadIptc(Params);
  ReadExif(Params, Bitmap);
  ReadXmp(Params);
}

void PrepareJpegMarkers(TImageParams& Params) {
  UpdatePhotoshopResolution(Params);
  UpdateIptcBlock(Params);
  UpdateExifBlock(Params);
  UpdateXmpBlock(Params);
}

}  // namespace imageio
