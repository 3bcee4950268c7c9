// ICC profiles over the colour system of platform/ColorSystem: the raw bytes,
// their text tags, and the transform of rows and rasters between profiles.
#include "raster/colour/PxICC.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "raster/core/PxAccessScope.h"
#include "raster/colour/PxColorMemo.h"
#include "raster/core/PxLimits.h"

namespace raster {

using platform::COLOR;
using platform::TColorType;

namespace {

// Numbers are taken with a pre-increment, so the first opened profile gets 1 and 0 stays free to
// mean no profile.
std::atomic<uint64_t> gNextIdentity{0};

// How a row format turns into colour entries and back.
struct TRowCodec {
  int32_t bytes;
  TColorType type;
  void (*read)(const uint8_t* pixel, COLOR& c);
  void (*write)(const COLOR& c, uint8_t* pixel);  // nullptr: entries are not written back
};

// This undoes Word257 exactly: 200 becomes 51400, whose high byte is 200 again. Other words are
// cut down, not rounded.
uint8_t High(uint16_t w) { return uint8_t(w >> 8); }
// Multiplying by 257 repeats the byte in both halves, so 0 stays 0 and 255 reaches the full 65535.
uint16_t Word257(uint8_t b) { return uint16_t(b * 257); }

// The copy through memcpy allows a sample at an odd address, which a direct 16-bit read would not.
uint16_t LoadWord(const uint8_t* p, bool swap) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return swap ? uint16_t(SwapWord(w)) : w;
}
void StoreWord(uint8_t* p, uint16_t w, bool swap) {
  if (swap) w = uint16_t(SwapWord(w));
  std::memcpy(p, &w, 2);
}

// pxCIELab pixels hold 2.5 L and signed a and b; the colour system reads L in
// 1/655.35 steps and a, b offset by 128 in 1/257 steps.
void ReadLab(const uint8_t* p, COLOR& c) {
  // L of 250 is 100 per cent and gives 65535. Bytes 251 to 255 would pass the end of the word, so
  // the clamp holds them there.
  c.w[0] = uint16_t(std::clamp(std::nearbyint(p[0] / 2.5 * 655.35), 0.0, 65535.0));
  // The signed byte is shifted before scaling: -128 gives 0, 0 gives 32896 and 127 gives 65535.
  c.w[1] = uint16_t((int8_t(p[1]) + 128) * 257);
  c.w[2] = uint16_t((int8_t(p[2]) + 128) * 257);
}
void WriteLab(const COLOR& c, uint8_t* p) {
  // The result stops at 250, the byte that stands for L = 100, so 251 to 255 are not produced.
  p[0] = uint8_t(std::clamp(std::nearbyint(c.w[0] / 655.35 * 2.5), 0.0, 250.0));
  for (int i = 1; i < 3; ++i) p[i] = uint8_t(int8_t(int(std::nearbyint(c.w[i] / 257.0)) - 128));
}

// The position in this table is the row format code, so entries must stay in the order of the pxrf
// constants. The 4-byte CMYK rows hold inverted inks (255 means no ink), hence the subtraction
// both ways, while the 6-byte CMYK rows hold plain inks in their first four bytes and the last two
// are skipped.
constexpr TRowCodec kRowCodecs[] = {
    {3, platform::COLOR_RGB,
     [](const uint8_t* p, COLOR& c) { for (int i = 0; i < 3; ++i) c.w[i] = Word257(p[i]); },
     [](const COLOR& c, uint8_t* p) { for (int i = 0; i < 3; ++i) p[i] = High(c.w[i]); }},
    {3, platform::COLOR_RGB,
     [](const uint8_t* p, COLOR& c) { for (int i = 0; i < 3; ++i) c.w[i] = Word257(p[2 - i]); },
     [](const COLOR& c, uint8_t* p) { for (int i = 0; i < 3; ++i) p[2 - i] = High(c.w[i]); }},
    {4, platform::COLOR_CMYK,
     [](const uint8_t* p, COLOR& c) { for (int i = 0; i < 4; ++i) c.w[i] = Word257(uint8_t(255 - p[i])); },
     [](const COLOR& c, uint8_t* p) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(255 - High(c.w[i])); }},
    {6, platform::COLOR_CMYK,
     [](const uint8_t* p, COLOR& c) { for (int i = 0; i < 4; ++i) c.w[i] = Word257(p[i]); }, nullptr},
    {3, platform::COLOR_Lab, ReadLab, WriteLab},
    {1, platform::COLOR_GRAY, [](const uint8_t* p, COLOR& c) { c.w[0] = Word257(p[0]); },
     [](const COLOR& c, uint8_t* p) { p[0] = High(c.w[0]); }},
    {6, platform::COLOR_RGB,
     [](const uint8_t* p, COLOR& c) { for (int i = 0; i < 3; ++i) c.w[i] = LoadWord(p + 2 * i, false); },
     [](const COLOR& c, uint8_t* p) { for (int i = 0; i < 3; ++i) StoreWord(p + 2 * i, c.w[i], false); }},
    {6, platform::COLOR_RGB,
     [](const uint8_t* p, COLOR& c) { for (int i = 0; i < 3; ++i) c.w[i] = LoadWord(p + 2 * i, true); },
     [](const COLOR& c, uint8_t* p) { for (int i = 0; i < 3; ++i) StoreWord(p + 2 * i, c.w[i], true); }},
    {3, platform::COLOR_3_CHANNEL,
     [](const uint8_t* p, COLOR& c) { for (int i = 0; i < 3; ++i) c.w[i] = Word257(p[i]); }, nullptr},
};

// A code outside the table, such as the -1 of RowCodeOf, gives nullptr.
const TRowCodec* RowCodec(int32_t code) {
  return code >= 0 && code < int32_t(std::size(kRowCodecs)) ? &kRowCodecs[code] : nullptr;
}

// One row of count pixels through the transform, entry by entry.
bool TranslateRow(platform::HTRANSFORM transform, const TRowCodec& in, const void* input, const TRowCodec& out,
                  void* output, uint32_t count) {
  // The whole row is read into source before anything is written, so input and output may be the
  // same memory even when their pixel sizes differ. If the colour system refuses, the output is
  // untouched. The caller must have checked that out has a write function.
  std::vector<COLOR> source(count), target(count);
  const auto* from = static_cast<const uint8_t*>(input);
  for (size_t x = 0; x < count; ++x) in.read(from + x * size_t(in.bytes), source[x]);
  if (!platform::TranslateColors(transform, source.data(), count, in.type, target.data(), out.type)) return false;
  auto* to = static_cast<uint8_t*>(output);
  for (size_t x = 0; x < count; ++x) out.write(target[x], to + x * size_t(out.bytes));
  return true;
}

// Row codes of the pixel formats a whole raster may be converted between.
int32_t RowCodeOf(TPxPixelFormat f) {
  // Palette, bit, float, 16-bit grey and 32-bit RGB rasters have no code here and get -1, which
  // ConvertBitmap refuses.
  switch (f) {
    case px8g: return pxrfGray;
    case px24RGB: return pxrfBGR;
    case pxCMYK: return pxrfCMYK;
    case px48RGB: return pxrfRGB48;
    case pxCIELab: return pxrfCIELab;
    default: return -1;
  }
}

// This checks that a row is long enough for the code, not that the code suits the pixel format:
// 100 pixels of 6 bytes need a row of 600 bytes. An unknown code counts 0 bytes and is left for
// Transform to refuse.
bool RowHolds(const TPxBitmap& b, int32_t code) {
  return !b.IsEmpty() && int64_t(b.Width()) * PxRowFormatBytes(code) <= b.RowLen();
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A zero-terminated text of fewer than 1000 characters starting at start and
// ending inside the profile, as UTF-8 (the bytes read as Latin-1); false when
// there is none.
bool ProfileText(std::span<const uint8_t> raw, int64_t start, std::string& text) {
  constexpr int64_t kMaxText = 1000;
  // The start comes from the profile's own tag table, so it may lie outside the data. When the
  // result is false, text keeps its former content.
  if (start < 0 || start >= int64_t(raw.size())) return false;
  const int64_t end = std::min<int64_t>(int64_t(raw.size()), start + kMaxText);
  const auto first = raw.begin() + start;
  const auto zero = std::find(first, raw.begin() + end, uint8_t(0));
  if (zero == raw.begin() + end) return false;
  text.clear();
  for (auto it = first; it != zero; ++it) {
    if (*it < 0x80) {
      text += char(*it);
    } else {
      // Latin-1 bytes from 0x80 up take two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
      text += char(0xC0 | (*it >> 6));
      text += char(0x80 | (*it & 0x3F));
    }
  }
  return true;
}

}  // namespace

// The signatures are four characters long, trailing spaces included, and are compared in full. A
// profile too short to hold one, or one with an unlisted signature, gives 0 for unknown.
int32_t PxProfileChannels(std::span<const uint8_t> profile) {
  constexpr size_t kSpaceAt = 16;  // the data colour space signature of the header
  static constexpr std::pair<std::string_view, int32_t> kChannels[] = {
      {"GRAY", 1}, {"RGB ", 3}, {"Lab ", 3}, {"XYZ ", 3}, {"YCbr", 3}, {"Luv ", 3}, {"Yxy ", 3},
      {"HSV ", 3}, {"HLS ", 3}, {"CMY ", 3}, {"3CLR", 3}, {"CMYK", 4}, {"4CLR", 4}};
  if (profile.size() < kSpaceAt + 4) return 0;
  const std::string_view space(reinterpret_cast<const char*>(profile.data()) + kSpaceAt, 4);
  for (const auto& [name, channels] : kChannels)
    if (name == space) return channels;
  return 0;
}

// A mismatch is reported just when both counts are known: a GRAY profile is refused for 3
// channels, but an unknown colour space or a channel count of 0 is accepted.
bool PxProfileFitsChannels(std::span<const uint8_t> profile, int32_t channels) {
  const int32_t own = PxProfileChannels(profile);
  return channels <= 0 || own == 0 || own == channels;
}

int32_t PxRowFormatBytes(int32_t code) {
  const TRowCodec* codec = RowCodec(code);
  return codec ? codec->bytes : 0;
}

// ---- profile bytes ----------------------------------------------------------

TPxICC::TPxICC(bool /*UseLCMS*/) {}

TPxICC::~TPxICC() { Clear(); }

void TPxICC::Clear() {
  // The transform goes before the profile it was made from.
  FreeTransform();
  fMSProfile.reset();
  fIdentity = 0;
  fInputFormat = fOutputFormat = -1;
  fDestination = 0;
  fIntent = fFlags = 0;
  fRaw.clear();
  fRaw.shrink_to_fit();
  fCopyright.clear();
  fDescription.clear();
  // FreeTransform above sets this flag when it releases a transform, so the reset has to come
  // after it.
  fApplied = false;
}

// Opens the profile held in fRaw; empty data leaves the object without a profile. The text tags
// are read even when the colour system refuses the bytes.
void TPxICC::OpenRaw() {
  fCopyright.clear();
  fDescription.clear();
  // The colour system takes the size as 32 bits, so a larger block would be cut short by the cast.
  if (fRaw.empty() || fRaw.size() > UINT32_MAX) return;
  platform::PROFILE profile{platform::PROFILE_MEMBUFFER, fRaw.data(), uint32_t(fRaw.size())};
  fMSProfile.reset(platform::OpenColorProfile(profile));
  // Each successful opening gets a new number, even for the same bytes. A transform cached in
  // another object for the earlier profile then no longer matches and is rebuilt.
  if (fMSProfile) fIdentity = ++gNextIdentity;
  ReadTextTags();
}

// The copyright and description of version 2 text tags: "cprt" holds its text
// 8 bytes into the tag, "desc" 12 bytes in. A malformed tag table ends the
// search quietly.
void TPxICC::ReadTextTags() {
  // The tag count follows the 128-byte header, and each 12-byte entry holds a signature, an offset
  // and a size. Entry 2 thus starts at 132 + 24 = 156.
  constexpr int64_t kHeader = 128, kEntry = 12, kMaxTags = 1000, kMaxTag = 1000;
  const int64_t size = int64_t(fRaw.size());
  if (size < kHeader + 4) return;
  const int64_t count = int32_t(BigEndian32(&fRaw[kHeader]));
  if (count < 0 || count > kMaxTags) return;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t entry = kHeader + 4 + i * kEntry;
    if (entry + kEntry > size) return;
    const uint8_t* e = &fRaw[size_t(entry)];
    // Read as signed, values of 2^31 and above turn negative and are refused by the next check.
    // Offsets are counted from the start of the profile.
    const int64_t offset = int32_t(BigEndian32(e + 4)), tagSize = int32_t(BigEndian32(e + 8));
    if (offset < 0 || tagSize < 0 || offset > size || tagSize > size) return;
    // An oversized tag is passed over and the search continues, unlike a bad offset, which ends
    // it.
    if (tagSize >= kMaxTag) continue;
    if (std::memcmp(e, "cprt", 4) == 0) {
      ProfileText(fRaw, offset + 8, fCopyright);
    } else if (std::memcmp(e, "desc", 4) == 0) {
      ProfileText(fRaw, offset + 12, fDescription);
    }
  }
}

// Clear runs first and releases fRaw, so buffer must not point into this object's own bytes. Empty
// or oversized input leaves the object cleared.
void TPxICC::LoadFromBuffer(const void* buffer, int64_t bufferlen) {
  Clear();
  if (!buffer || bufferlen <= 0 || !PxBlobWithinLimits(bufferlen)) return;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  fRaw.assign(bytes, bytes + bufferlen);
  OpenRaw();
}

// With StandardICC the rest of the stream is the profile. Otherwise a 4-byte little-endian length
// comes first: bytes 1, 2, 0, 0 mean 513 bytes.
void TPxICC::LoadFromStream(TPxStream& Stream, bool StandardICC) {
  Clear();
  int64_t length;
  if (StandardICC) {
    length = std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
  } else {
    uint8_t le[4];
    Stream.ReadBuffer(le, 4);
    length = int64_t(uint32_t(le[0]) | uint32_t(le[1]) << 8 | uint32_t(le[2]) << 16 | uint32_t(le[3]) << 24);
  }
  if (length == 0) return;
  if (!PxBlobWithinLimits(length)) {
    // The oversized profile is stepped over, so the stream stands at whatever follows it, and the
    // object stays cleared.
    Stream.Seek(length, TSeekOrigin::soCurrent);
    return;
  }
  // Read in pieces so that a length the stream cannot back allocates nothing large.
  constexpr int64_t kPiece = 1 << 20;
  while (int64_t(fRaw.size()) < length) {
    const int64_t n = std::min(kPiece, length - int64_t(fRaw.size()));
    const size_t at = fRaw.size();
    fRaw.resize(at + size_t(n));
    Stream.ReadBuffer(fRaw.data() + at, n);
  }
  OpenRaw();
}

// The counterpart of LoadFromStream with the same StandardICC value. Without it, an empty profile
// is written as four zero bytes, which load again as no profile.
void TPxICC::SaveToStream(TPxStream& Stream, bool StandardICC) const {
  if (!StandardICC) {
    const uint32_t n = uint32_t(fRaw.size());
    const uint8_t le[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    Stream.WriteBuffer(le, 4);
  }
  Stream.WriteBuffer(fRaw);
}

void TPxICC::LoadFromFile(const std::string& FileName) {
  TPxWideFileStream file(FileName, TPxWideFileStream::fmOpenRead | TPxWideFileStream::fmShareDenyWrite);
  LoadFromStream(file, true);
}

// Just the raw bytes are taken and opened anew, so the copy has its own handle and identity and
// starts without a cached transform. Assigning an object to itself must return early, since Clear
// would drop the bytes about to be copied.
void TPxICC::Assign(const TPxICC& source) {
  if (&source == this) return;
  Clear();
  fRaw = source.fRaw;
  OpenRaw();
}

// The profile is opened by name, so fRaw stays empty; MemoName recognises the built-in profile by
// that.
void TPxICC::Assign_sRGBProfile() {
  Clear();
  const std::string_view name = platform::kSRGBProfileName;
  platform::PROFILE profile{platform::PROFILE_FILENAME, name.data(), uint32_t(name.size())};
  fMSProfile.reset(platform::OpenColorProfile(profile));
  if (fMSProfile) fIdentity = ++gNextIdentity;
}

void TPxICC::Assign_LabProfile(double, double, double) { Clear(); }
void TPxICC::Assign_LabProfileFromTemp(int32_t) { Clear(); }
void TPxICC::Assign_LabProfileD50() { Clear(); }
void TPxICC::Assign_XYZProfile() { Clear(); }

// ---- transforms -------------------------------------------------------------

std::span<const uint8_t> TPxICC::MemoName() const {
  // A valid profile without bytes is the colour system's own sRGB profile.
  static constexpr uint8_t kBuiltInSRGB[] = {'b', 'u', 'i', 'l', 't', '-', 'i', 'n', ' ', 's', 'R', 'G', 'B'};
  // An invalid profile gives an empty name, for which TPxColorMemo::For returns no memo. Otherwise
  // the span may point into fRaw and holds just until the profile changes.
  if (!IsValid()) return {};
  if (fRaw.empty()) return kBuiltInSRGB;
  return fRaw;
}

// The memo goes with the transform, because its entries are that transform's answers. fApplied is
// set just when there was a transform to release, which records that the profile has been in use.
void TPxICC::FreeTransform() {
  fMemo.reset();
  if (!fMSTransform) return;
  fMSTransform.reset();
  fApplied = true;
}

// The colour system is always asked for the perceptual intent in its best
// mode; the caller's Intent and Flags only decide when the transform is made anew.
bool TPxICC::MakeTransform(TPxICC& Destination) {
  // Both profiles have to be open before their handles are passed on. On failure fMSTransform is
  // left empty, which Transform checks for.
  if (!IsValid() || !Destination.IsValid()) return false;
  const platform::HPROFILE profiles[2] = {fMSProfile.get(), Destination.fMSProfile.get()};
  const uint32_t intents[2] = {platform::INTENT_PERCEPTUAL, platform::INTENT_PERCEPTUAL};
  fMSTransform.reset(platform::CreateMultiProfileTransform(
      profiles, intents, platform::BEST_MODE | platform::USE_RELATIVE_COLORIMETRIC, platform::INDEX_DONT_CARE));
  return fMSTransform != nullptr;
}

// Converts one row, making the transform on the first call and keeping it for later rows with the
// same settings. The object may hold one transform at a time, so alternating between two
// destinations or format pairs rebuilds it on each change.
bool TPxICC::Transform(TPxICC& Destination, int32_t InputFormat, int32_t OutputFormat, int32_t Intent, int32_t Flags,
                       const void* InputBuffer, void* OutputBuffer, int32_t ImageWidth) {
  const TRowCodec* in = RowCodec(InputFormat);
  const TRowCodec* out = RowCodec(OutputFormat);
  // Formats without a write function can serve as input but not as output.
  if (!in || !out || !out->write) return false;
  // The cached transform serves one destination profile and one set of codes.
  if (!fMSTransform || fInputFormat != InputFormat || fOutputFormat != OutputFormat || fIntent != Intent ||
      fFlags != Flags || fDestination != Destination.fIdentity) {
    FreeTransform();
    MakeTransform(Destination);
    // The settings are stored even if no transform could be made; the test for an empty
    // fMSTransform above makes the next call try again.
    fInputFormat = InputFormat;
    fOutputFormat = OutputFormat;
    fIntent = Intent;
    fFlags = Flags;
    fDestination = Destination.fIdentity;
    // 8-bit RGB rows convert through a table shared with every load between the same profiles.
    const auto isRGB = [](int32_t code) { return code == pxrfRGB || code == pxrfBGR; };
    if (fMSTransform && isRGB(InputFormat) && isRGB(OutputFormat))
      fMemo = TPxColorMemo::For(MemoName(), Destination.MemoName());
  }
  if (!fMSTransform) return false;
  // A width of 0 succeeds before the buffers are looked at, so such a call can prepare the
  // transform without a row.
  if (ImageWidth <= 0) return true;
  if (!InputBuffer || !OutputBuffer) return false;

  const platform::HTRANSFORM transform = fMSTransform.get();
  if (fMemo) {
    // The memo's entries are this transform's answers, taken in red, green, blue order.
    const TPxColorMemo::TConvert convert = [transform](const uint8_t* rgb, uint8_t* out, uint32_t count) {
      // The memo works in red, green, blue order whatever the row formats are, so both sides use
      // the plain RGB codec.
      const TRowCodec& plain = kRowCodecs[pxrfRGB];
      return TranslateRow(transform, plain, rgb, plain, out, count);
    };
    // Blue lies opposite red in the 3-byte pixel, hence 2 - inRed. When the memo declines, it has
    // left the row untouched, so the direct conversion below still finds the original input, even
    // in place.
    const int inRed = InputFormat == pxrfRGB ? 0 : 2, outRed = OutputFormat == pxrfRGB ? 0 : 2;
    if (fMemo->ConvertRow(static_cast<const uint8_t*>(InputBuffer), inRed, 2 - inRed,
                          static_cast<uint8_t*>(OutputBuffer), outRed, 2 - outRed, uint32_t(ImageWidth), convert))
      return true;
  }
  return TranslateRow(transform, *in, InputBuffer, *out, OutputBuffer, uint32_t(ImageWidth));
}

// Rows of source (nullptr: target itself) through the transform into target.
bool TPxICC::TransformRows(TPxBitmap* source, int32_t sourceCode, TPxBitmap& target, int32_t targetCode,
                           TPxICC& profile, int32_t Intent, int32_t Flags) {
  // In place, the one raster must have rows long enough for both formats. The loops stop at the
  // first row that fails, and rows converted before it stay converted.
  if (!RowHolds(source ? *source : target, sourceCode) || !RowHolds(target, targetCode)) return false;
  const int32_t width = target.Width();
  bool ok = true;
  if (source) {
    TPxAccessScope readOnly(*source, TPxDataAccess::pxdRead);
    TPxAccessScope readWrite(target, TPxDataAccess::pxdReadWrite);
    for (int32_t y = 0; ok && y < target.Height(); ++y) {
      const uint8_t* from = source->GetScanline(y);
      ok = Transform(profile, sourceCode, targetCode, Intent, Flags, from, target.GetScanline(y), width);
    }
    source->ReleaseScanline();
  } else {
    for (int32_t y = 0; ok && y < target.Height(); ++y) {
      uint8_t* row = target.GetScanline(y);
      ok = Transform(profile, sourceCode, targetCode, Intent, Flags, row, row, width);
    }
  }
  // The scanline is released after a failed row as well, since the loops end through ok and do not
  // return early.
  target.ReleaseScanline();
  return ok;
}

bool TPxICC::Apply(TPxBitmap& SourceBitmap, int32_t SourceFormat, TPxBitmap& DestinationBitmap,
                   int32_t DestinationFormat, TPxICC& DestinationProfile, int32_t Intent, int32_t Flags) {
  if (&SourceBitmap == &DestinationBitmap)
    return Apply2(SourceBitmap, SourceFormat, DestinationFormat, DestinationProfile, Intent, Flags);
  if (SourceBitmap.IsEmpty() || DestinationBitmap.PixelFormat() == pxnull) return false;
  // A destination of another size is allocated anew in its own pixel format, so its earlier
  // content is lost.
  if (DestinationBitmap.Width() != SourceBitmap.Width() || DestinationBitmap.Height() != SourceBitmap.Height()) {
    if (!DestinationBitmap.Allocate(SourceBitmap.Width(), SourceBitmap.Height(), DestinationBitmap.PixelFormat()))
      return false;
  }
  return TransformRows(&SourceBitmap, SourceFormat, DestinationBitmap, DestinationFormat, DestinationProfile, Intent,
                       Flags);
}

// Converts in place: the bytes of the rows change, but the pixel format of the bitmap does not.
bool TPxICC::Apply2(TPxBitmap& Bitmap, int32_t SourceFormat, int32_t DestinationFormat, TPxICC& DestinationProfile,
                    int32_t Intent, int32_t Flags) {
  return TransformRows(nullptr, SourceFormat, Bitmap, DestinationFormat, DestinationProfile, Intent, Flags);
}

// The result is built in a separate raster and assigned at the end, so a failure on the way leaves
// Bitmap with its former pixels and format.
bool TPxICC::ConvertBitmap(TPxBitmap& Bitmap, TPxPixelFormat DestPixelFormat, TPxICC& DestProfile) {
  const int32_t sourceCode = RowCodeOf(Bitmap.PixelFormat()), targetCode = RowCodeOf(DestPixelFormat);
  if (sourceCode < 0 || targetCode < 0 || Bitmap.IsEmpty()) return false;
  TPxBitmap converted;
  converted.SetMinFileSize(Bitmap.MinFileSize());
  if (!converted.Allocate(Bitmap.Width(), Bitmap.Height(), DestPixelFormat)) return false;
  if (!TransformRows(&Bitmap, sourceCode, converted, targetCode, DestProfile, 0, 0)) return false;
  // Releasing the transform also sets fApplied, which marks this profile as already applied to the
  // picture.
  FreeTransform();
  Bitmap.AssignImage(converted);
  return true;
}

namespace {

// Each object holds one direction: fCMYK the transform from ink to sRGB, fSRGB the one back. The
// const conversions use the transforms made in the constructor, so nothing may release them
// afterwards.
class TPxICCCMYKTransforms : public TPxCMYKTransforms {
 public:
  explicit TPxICCCMYKTransforms(std::span<const uint8_t> profile) {
    fCMYK.LoadFromBuffer(profile);
    fSRGB.Assign_sRGBProfile();
    // One pixel each way makes both transforms, as every conversion will use them.
    const uint8_t white[4] = {255, 255, 255, 255};
    uint8_t rgb[3], cmyk[4];
    // The second call runs after the first has filled rgb, and its destination is the same CMYK
    // profile. If either fails, fReady stays false and the object is not handed out.
    fReady = fCMYK.Transform(fSRGB, pxrfCMYK, pxrfBGR, 0, 0, white, rgb, 1) &&
             fSRGB.Transform(fCMYK, pxrfBGR, pxrfCMYK, 0, 0, rgb, cmyk, 1);
  }
  bool Ready() const { return fReady; }

  // These entry points take 16-bit values straight into the colour system, without the inversion
  // that pxrfCMYK rows go through.
  void CMYKToRGB(const uint16_t ink[4], uint16_t rgb[3]) const override {
    Translate(fCMYK, ink, 4, platform::COLOR_CMYK, rgb, 3, platform::COLOR_RGB);
  }
  void RGBToCMYK(const uint16_t rgb[3], uint16_t ink[4]) const override {
    Translate(fSRGB, rgb, 3, platform::COLOR_RGB, ink, 4, platform::COLOR_CMYK);
  }

 private:
  static void Translate(const TPxICC& from, const uint16_t* in, int inCount, TColorType inType, uint16_t* out,
                        int outCount, TColorType outType) {
    COLOR source, target;
    std::copy(in, in + inCount, source.w);
    platform::TranslateColors(from.MSTransform(), &source, 1, inType, &target, outType);
    std::copy(target.w, target.w + outCount, out);
  }

  TPxICC fCMYK, fSRGB;
  bool fReady = false;
};

}  // namespace

// Returns nullptr when the profile cannot be opened or either direction cannot be made.
std::unique_ptr<TPxCMYKTransforms> PxMakeICCCMYKTransforms(std::span<const uint8_t> CMYKProfile) {
  auto transforms = std::make_unique<TPxICCCMYKTransforms>(CMYKProfile);
  if (!transforms->Ready()) return nullptr;
  return transforms;
}

bool PxColorManageRow(TPxICC* Input, TPxICC* Default, TPxICC* Output, const void* InputRow, int32_t InputFormat,
                      void* OutputRow, int32_t OutputFormat, int32_t Width, bool enabled) {
  // A valid Input wins over Default. Default steps in when it is valid itself and Input is missing
  // or invalid; with neither usable, the check below refuses.
  TPxICC* source = (!Default || !Default->IsValid() || (Input && Input->IsValid())) ? Input : Default;
  // False tells the caller that the row was not converted here. A source profile that reports
  // itself applied is refused as well, so its pixels are not converted a second time.
  if (!enabled || !source || !source->IsValid() || source->IsApplied() || !Output || !Output->IsValid()) return false;
  return source->Transform(*Output, InputFormat, OutputFormat, 0, 0, InputRow, OutputRow, Width);
}

}  // namespace raster
