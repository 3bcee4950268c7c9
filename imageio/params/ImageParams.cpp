// The parameter record: linked setters, defaults, resets, copies and the file-type text.
#include "imageio/params/ImageParams.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>

namespace imageio {

namespace {

// The parameter record is run largely from a field table: resetting, copying and taking over
// compression options each walk ImageParamsFields() and pick entries by their flags. Lists,
// profiles, the thumbnail, the palette and the LZW routines sit outside that table and are handled
// by hand in each of those operations, so a new member of that kind must be added to them too.
// Linked setters keep fields that describe one fact in step. Construction goes through
// SetDefaultParams, which reads the process-wide default resolution held here in atomics;
// FileTypeStr reads the installed name lookup the same way.
std::atomic<int32_t> gDefaultDpiX{300};
std::atomic<int32_t> gDefaultDpiY{300};
std::atomic<TFileTypeNameLookup> gFileTypeNameLookup{nullptr};

// Today's local date as a day count from 1899-12-30.
TPxDateTime Today() {
  using namespace std::chrono;
  const std::time_t now = std::time(nullptr);
  // localtime_r fills this local buffer instead of the shared one of localtime, so concurrent
  // calls do not disturb each other.
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets. 1 January 1900 comes out as
  // day 2.
  const sys_days today = year{local.tm_year + 1900} / month(unsigned(local.tm_mon + 1)) / day(unsigned(local.tm_mday));
  const sys_days epoch = year{1899} / December / 30;
  return TPxDateTime{double((today - epoch).count())};
}

// A resolution read from a file as a whole number of dots: truncated toward
// zero, clamped to the integer range (NaN counts as 0).
int32_t TruncatedDpi(double v) {
  // NaN would pass through the clamp, and casting NaN or an out-of-range double to an integer is
  // undefined, so both checks come before the cast. 299.9 gives 299 and 1e12 gives 2147483647.
  if (!(v == v)) return 0;
  return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

// Copies a profile into a record's slot, or empties the slot when there is none.
// The built-in sRGB profile carries no bytes, so it is made afresh.
void CopyProfile(std::unique_ptr<raster::TPxICC>& target, const std::unique_ptr<raster::TPxICC>& source) {
  if (source == nullptr) {
    target.reset();
    return;
  }
  // An existing target object is refilled, not replaced, so references handed out by the profile
  // accessors stay valid here; the empty-source branch above ends them.
  if (target == nullptr) target = std::make_unique<raster::TPxICC>();
  if (source->IsValid() && source->RawLength() == 0)
    target->Assign_sRGBProfile();
  else
    target->Assign(*source);
}

// N is deduced from the table, so the bound follows its length: with the 11 TIFF texts, ordinal 5
// gives " LZW" and 11 gives an empty text.
template <size_t N>
std::string Detail(const char* const (&texts)[N], uint8_t ordinal) {
  return ordinal < N ? texts[ordinal] : "";
}

}  // namespace

int32_t DefaultDpiX() { return gDefaultDpiX.load(); }
int32_t DefaultDpiY() { return gDefaultDpiY.load(); }
// Affects only records that run SetDefaultParams afterwards and have an owner; existing ones keep
// their resolution.
void SetDefaultDpi(int32_t DpiX, int32_t DpiY) {
  gDefaultDpiX.store(DpiX);
  gDefaultDpiY.store(DpiY);
}
// Passing nullptr removes the lookup; FileTypeStr then leaves out name and extension.
void SetFileTypeNameLookup(TFileTypeNameLookup Lookup) { gFileTypeNameLookup.store(Lookup); }

// fImageIO has to be set before SetDefaultParams, which asks the owner for its raster. The owner
// must therefore be able to answer AttachedPxBitmap while this record is still being constructed.
TImageParams::TImageParams(TImageParamsOwner* OwnerIO) : fImageIO(OwnerIO) { SetDefaultParams(); }

TImageParams::~TImageParams() = default;

// Linked setters.
void TImageParams::SetDpiX(int32_t v) {
  fDpiX = v;
  fEXIF_XResolution = v;
}
void TImageParams::SetDpiY(int32_t v) {
  fDpiY = v;
  fEXIF_YResolution = v;
}
// SetDpiX also writes the truncated value into the Exif field, so the exact value must be stored
// after it. 72.5 leaves DpiX at 72 and the Exif resolution at 72.5.
void TImageParams::SetEXIF_XResolution(double v) {
  SetDpiX(TruncatedDpi(v));
  fEXIF_XResolution = v;
}
void TImageParams::SetEXIF_YResolution(double v) {
  SetDpiY(TruncatedDpi(v));
  fEXIF_YResolution = v;
}
void TImageParams::SetImageIndex(int32_t v) { fImageIndex = v; }
void TImageParams::SetImageCount(int32_t v) {
  fImageCount = v;
  fAVI_FrameCount = v;
  fMEDIAFILE_FrameCount = v;
}
void TImageParams::SetGetThumbnail(bool v) {
  fGetThumbnail = v;
  fJPEG_GetExifThumbnail = v;
  fRAW_GetExifThumbnail = v;
}
// Unlike SetGetThumbnail, this leaves the RAW flag as it was.
void TImageParams::SetJPEG_GetExifThumbnail(bool v) {
  fJPEG_GetExifThumbnail = v;
  fGetThumbnail = v;
}
void TImageParams::SetEnableAdjustOrientation(bool v) {
  fEnableAdjustOrientation = v;
  fTIFF_EnableAdjustOrientation = v;
  fJPEG_EnableAdjustOrientation = v;
}
void TImageParams::SetTIFF_Orientation(int32_t v) {
  fTIFF_Orientation = v;
  fEXIF_Orientation = v;
}
// Both orientation setters end in SetTIFF_Orientation, the one place that writes the pair.
void TImageParams::SetEXIF_Orientation(int32_t v) { SetTIFF_Orientation(v); }

// Setting a field back to its absent marker removes its tag; a later real value appends it at the
// end, so its position can change.
void TImageParams::MarkExifTag(int32_t Tag, bool Present) {
  const auto it = std::find(fEXIF_Tags.begin(), fEXIF_Tags.end(), Tag);
  if (Present && it == fEXIF_Tags.end()) fEXIF_Tags.push_back(Tag);
  if (!Present && it != fEXIF_Tags.end()) fEXIF_Tags.erase(it);
}

// GPS fields have no absent marker, so setting one only ever adds its tag. Tags leave when
// ResetEXIF clears the list or when the list is replaced whole.
void TImageParams::MarkGPSTag(int32_t Tag) {
  if (!HasGPSTag(Tag)) fEXIF_GPSTags.push_back(Tag);
}

bool TImageParams::HasGPSTag(int32_t Tag) const {
  return std::find(fEXIF_GPSTags.begin(), fEXIF_GPSTags.end(), Tag) != fEXIF_GPSTags.end();
}

bool TImageParams::IsColorManagementOn() const {
  if (fColorManagement == cmOn) return true;
  if (fColorManagement == cmOff) return false;
  return raster::PxEnableColorManagement.load();
}

// The reference lasts until the container is dropped by SetDefaultParams, ResetInfo or an Assign
// from a record without one.
TPxImagingAnnot& TImageParams::ImagingAnnot() {
  if (fImagingAnnot == nullptr) fImagingAnnot = std::make_unique<TPxImagingAnnot>();
  return *fImagingAnnot;
}

raster::TPxICC& TImageParams::InputICCProfile() {
  if (fInputICCProfile == nullptr) fInputICCProfile = std::make_unique<raster::TPxICC>();
  return *fInputICCProfile;
}

raster::TPxICC& TImageParams::DefaultICCProfile() {
  if (fDefaultICCProfile == nullptr) fDefaultICCProfile = std::make_unique<raster::TPxICC>();
  return *fDefaultICCProfile;
}

// sRGB is assigned only on creation, so a profile loaded later survives further calls. After
// SetDefaultParams drops the object, the next access starts from sRGB again.
raster::TPxICC& TImageParams::OutputICCProfile() {
  if (fOutputICCProfile == nullptr) {
    fOutputICCProfile = std::make_unique<raster::TPxICC>();
    fOutputICCProfile->Assign_sRGBProfile();
  }
  return *fOutputICCProfile;
}

void TImageParams::SetDefaultParams() {
  FreeColorMap();
  for (const TImageParamsField& f : ImageParamsFields())
    if (!f.Has(pfNoDefault | pfAlias | pfExif)) f.StoreValue(*this, f.Default);
  // A stand-alone record skips this block and takes neither a raster's size nor the process-wide
  // resolution.
  if (fImageIO != nullptr) {
    if (const raster::TPxBitmap* bitmap = fImageIO->AttachedPxBitmap()) {
      fWidth = bitmap->Width();
      fHeight = bitmap->Height();
    }
    SetDpiX(DefaultDpiX());
    SetDpiY(DefaultDpiY());
  }
  SetImageIndex(0);
  SetTIFF_Orientation(1);
  SetJPEG_GetExifThumbnail(false);
  fTGA_Date = Today();
  ClearFileLists();
  fLZW = DefaultLZWCoders();
  // All 16 slots are zeroed first, leaving one entry in use: 64 x 64 at 8 bits.
  ICO_Sizes.fill(TIconSize{});
  ICO_Sizes[0] = TIconSize{64, 64};
  ICO_BitCount.fill(0);
  ICO_BitCount[0] = 8;
  ResetEXIF();
  fImagingAnnot.reset();
  fInputICCProfile.reset();
  fOutputICCProfile.reset();
  fDefaultICCProfile.reset();
}

void TImageParams::ResetEXIF() {
  fEXIF_Tags.clear();
  fEXIF_GPSTags.clear();
  fEXIF_Bitmap.reset();
  for (const TImageParamsField& f : ImageParamsFields())
    if (f.Has(pfExif) && !f.Has(pfAlias)) f.StoreValue(*this, f.Default);
  fEXIF_MakerNote.Clear();
  // The kept marker would otherwise still carry the Exif data just cleared. The list may already
  // be empty here, as SetDefaultParams and ResetInfo call ClearFileLists first.
  fJPEG_MarkerList.DeleteFirstExifMarker();
}

void TImageParams::ClearFileLists() {
  fIPTC_Info.Clear();
  fJPEG_MarkerList.Clear();
  fGIF_Comments.clear();
  fDICOM_Tags.Clear();
  fPNG_TextKeys.clear();
  fPNG_TextValues.clear();
  fPXM_Comments.clear();
}

void TImageParams::ResetInfo() {
  ClearFileLists();
  fImagingAnnot.reset();
  ResetEXIF();
  for (const TImageParamsField& f : ImageParamsFields())
    if (f.Has(pfInfo) && !f.Has(pfAlias)) f.StoreValue(*this, f.Default);
  // Only the input profile goes; the output and default profiles stay, as do the LZW routines and
  // icon lists.
  fInputICCProfile.reset();
}

void TImageParams::Assign(const TImageParams& Source) {
  if (&Source == this) return;
  for (const TImageParamsField& f : ImageParamsFields())
    if (!f.Has(pfAlias)) f.StoreValue(*this, f.GetValue(Source));
  // The resolutions go through their setters; the Exif resolutions end as the source's.
  SetDpiX(Source.fDpiX);
  SetDpiY(Source.fDpiY);
  // The setters above overwrote these with whole numbers, so the source's fractions are put back
  // last.
  fEXIF_XResolution = Source.fEXIF_XResolution;
  fEXIF_YResolution = Source.fEXIF_YResolution;
  SetImageIndex(Source.fImageIndex);
  fColorMap = Source.fColorMap;
  fGIF_Comments = Source.fGIF_Comments;
  fPNG_TextKeys = Source.fPNG_TextKeys;
  fPNG_TextValues = Source.fPNG_TextValues;
  fPXM_Comments = Source.fPXM_Comments;
  fJPEG_MarkerList.Assign(&Source.fJPEG_MarkerList);
  fIPTC_Info.Assign(&Source.fIPTC_Info);
  fDICOM_Tags.Assign(&Source.fDICOM_Tags);
  fEXIF_MakerNote.Assign(Source.fEXIF_MakerNote);
  fLZW = Source.fLZW;
  ICO_Sizes = Source.ICO_Sizes;
  ICO_BitCount = Source.ICO_BitCount;
  if (Source.fImagingAnnot != nullptr)
    ImagingAnnot().Assign(*Source.fImagingAnnot);
  else
    fImagingAnnot.reset();
  CopyProfile(fInputICCProfile, Source.fInputICCProfile);
  CopyProfile(fOutputICCProfile, Source.fOutputICCProfile);
  CopyProfile(fDefaultICCProfile, Source.fDefaultICCProfile);
  // Copied whole, so the order in which the tags became present carries over as well.
  fEXIF_Tags = Source.fEXIF_Tags;
  fEXIF_GPSTags = Source.fEXIF_GPSTags;
  if (Source.fEXIF_Bitmap != nullptr) {
    if (fEXIF_Bitmap == nullptr) fEXIF_Bitmap = std::make_unique<raster::TPxBitmap>();
    // Copying reads the source raster's rows, which a file-backed raster maps in.
    fEXIF_Bitmap->Assign(*Source.fEXIF_Bitmap);
  }
}

// The pfCompression flag in the field table decides what is copied; the LZW routines are outside
// the table and follow separately.
void TImageParams::AssignCompressionInfo(const TImageParams& Source) {
  if (&Source == this) return;
  for (const TImageParamsField& f : ImageParamsFields())
    if (f.Has(pfCompression) && !f.Has(pfAlias)) f.SetValue(*this, f.GetValue(Source));
  fLZW = Source.fLZW;
}

std::string TImageParams::FileTypeStr() const {
  // These texts are indexed by enum ordinal, so their order must match the enums. Each brings its
  // own leading space because it is appended directly to the name.
  static constexpr const char* kTIFF[] = {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D",
                                          " Group 4 Fax",  " LZW",     " Jpeg v.5",    " Jpeg",
                                          " PackBits RLE", " ZIP",     " Deflate"};
  static constexpr const char* kJPEG[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
  static constexpr const char* kBMP[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
  static constexpr const char* kJ2000[] = {" Gray level", " RGB", " YCbCr"};
  std::string text, name, extension;
  // Loaded once, so the pointer tested for null is the one called even if another thread replaces
  // it meanwhile.
  const TFileTypeNameLookup lookup = gFileTypeNameLookup.load();
  if (lookup != nullptr && lookup(fFileType, name, extension)) {
    // toupper is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
    text = name + " (" + extension + ")";
  }
  switch (fFileType) {
    case 1: return text + Detail(kTIFF, uint8_t(fTIFF_Compression));
    case 2: return text + (fGIF_Interlaced ? " Interlaced" : "");
    case 3: return text + Detail(kJPEG, uint8_t(fJPEG_ColorSpace));
    case 4: return text + (fPCX_Compression == ioPCX_UNCOMPRESSED ? " Uncompressed" : "");
    case 5: return text + Detail(kBMP, uint8_t(fBMP_Version));
    case 8: return text + (fPNG_Interlaced ? " Interlaced" : "");
    case 11: return text + (fTGA_Compressed ? " Compressed" : " Uncompressed");
    case 13:
    case 14: return text + Detail(kJ2000, uint8_t(fJ2000_ColorSpace));
    case 20: return text + " (" + fRAW_Camera + ")";
    default: return text;
  }
}

}  // namespace imageio
