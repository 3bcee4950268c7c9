// The parameter record of one image: general facts, per-format load and save
// options, Exif and GPS fields, IPTC, XMP, kept JPEG markers, maker note, ICC profiles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "imageio/formats/CodecEntryPoints.h"
#include "imageio/params/ImageParamsField.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/params/PxDICOMTags.h"
#include "imageio/params/PxIPTCInfoList.h"
#include "imageio/params/PxImagingAnnot.h"
#include "imageio/params/PxMarkerList.h"
#include "imageio/params/PxTagsHandler.h"
#include "raster/core/PxBitmap.h"
#include "raster/colour/PxICC.h"

namespace imageio {

// What a parameter record asks of the image I/O object that owns it.
class TImageParamsOwner {
 public:
  virtual ~TImageParamsOwner() = default;
  // The raster the owner is attached to, or nullptr.
  virtual raster::TPxBitmap* AttachedPxBitmap() const = 0;
};

// The process-wide default resolution a record owned by an I/O object starts
// with: 300 x 300 dpi unless the start-up sets others.
int32_t DefaultDpiX();
int32_t DefaultDpiY();
void SetDefaultDpi(int32_t DpiX, int32_t DpiY);

// How FileTypeStr learns a file type's registered name and first extension:
// the format registry installs the lookup at start-up. False for a type without
// an entry (and while no lookup is installed).
using TFileTypeNameLookup = bool (*)(int32_t FileType, std::string& Name, std::string& FirstExtension);
void SetFileTypeNameLookup(TFileTypeNameLookup Lookup);

// Width and height of one icon size to write.
struct TIconSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TIconSize&, const TIconSize&) = default;
};

// Small values are passed by value, texts and colours by reference.
template <class T>
using TParamArg = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

class TImageParams {
 public:
  static constexpr int kIconSizeCount = 16;

  // OwnerIO: the owning I/O object, or nullptr for a stand-alone record.
  explicit TImageParams(TImageParamsOwner* OwnerIO = nullptr);
  ~TImageParams();
  TImageParams(const TImageParams&) = delete;
  TImageParams& operator=(const TImageParams&) = delete;

  TImageParamsOwner* ImageIO() const { return fImageIO; }

  // Field accessors from the table: Name() reads; SetName(v) writes through the
  // property (linked setters and the Exif present-tag list follow); array
  // fields take the element index first and ignore one outside the array.
#define TW_PARAMS_PLAIN_ACCESSORS(Type, Name, Default, Flags) \
  TParamArg<Type> Name() const { return f##Name; }            \
  void Set##Name(TParamArg<Type> v) { f##Name = v; }
#define TW_PARAMS_LINKED_ACCESSORS(Type, Name, Default, Flags) \
  TParamArg<Type> Name() const { return f##Name; }             \
  void Set##Name(TParamArg<Type> v);
#define TW_PARAMS_EXIF_ACCESSORS(Type, Name, Marker, Tag) \
  TParamArg<Type> Name() const { return f##Name; }        \
  void Set##Name(TParamArg<Type> v) {                     \
    f##Name = v;                                          \
    MarkExifTag(Tag, v != Type(Marker));                  \
  }
#define TW_PARAMS_GPS_ACCESSORS(Type, Name, Default, Tag) \
  TParamArg<Type> Name() const { return f##Name; }       \
  void Set##Name(TParamArg<Type> v) {                    \
    f##Name = v;                                         \
    MarkGPSTag(Tag);                                     \
  }
#define TW_PARAMS_ARRAY_ACCESSORS(Type, Name, Count, Default, Flags)                           \
  Type Name(int i) const { return i >= 0 && i < (Count) ? f##Name[size_t(i)] : Type{}; } \
  void Set##Name(int i, Type v) {                                                         \
    if (i >= 0 && i < (Count)) f##Name[size_t(i)] = v;                                    \
  }
#define TW_PARAMS_ALIAS_ACCESSORS(Type, Name, Target) \
  TParamArg<Type> Name() const { return Target(); }   \
  void Set##Name(TParamArg<Type> v) { Set##Target(v); }

  TW_IMAGE_PARAMS_FIELDS(TW_PARAMS_PLAIN_ACCESSORS, TW_PARAMS_LINKED_ACCESSORS, TW_PARAMS_EXIF_ACCESSORS,
                         TW_PARAMS_ARRAY_ACCESSORS, TW_PARAMS_GPS_ACCESSORS)
  TW_IMAGE_PARAMS_ALIASES(TW_PARAMS_ALIAS_ACCESSORS)

#undef TW_PARAMS_PLAIN_ACCESSORS
#undef TW_PARAMS_LINKED_ACCESSORS
#undef TW_PARAMS_EXIF_ACCESSORS
#undef TW_PARAMS_ARRAY_ACCESSORS
#undef TW_PARAMS_ALIAS_ACCESSORS

  // Both resolutions at once; reading gives DpiX.
  int32_t Dpi() const { return fDpiX; }
  void SetDpi(int32_t v) {
    SetDpiX(v);
    SetDpiY(v);
  }

  // The colour-management decision of a load from this record: cmOn or cmOff,
  // or the process-wide switch at the time of asking.
  bool IsColorManagementOn() const;

  // Owned lists and containers.
  TPxMarkerList& JPEG_MarkerList() { return fJPEG_MarkerList; }
  const TPxMarkerList& JPEG_MarkerList() const { return fJPEG_MarkerList; }
  TPxIPTCInfoList& IPTC_Info() { return fIPTC_Info; }
  const TPxIPTCInfoList& IPTC_Info() const { return fIPTC_Info; }
  TPxDICOMTags& DICOM_Tags() { return fDICOM_Tags; }
  const TPxDICOMTags& DICOM_Tags() const { return fDICOM_Tags; }
  TPxTagsHandler& EXIF_MakerNote() { return fEXIF_MakerNote; }
  const TPxTagsHandler& EXIF_MakerNote() const { return fEXIF_MakerNote; }
  std::vector<std::string>& GIF_Comments() { return fGIF_Comments; }
  const std::vector<std::string>& GIF_Comments() const { return fGIF_Comments; }
  std::vector<std::string>& PNG_TextKeys() { return fPNG_TextKeys; }
  const std::vector<std::string>& PNG_TextKeys() const { return fPNG_TextKeys; }
  std::vector<std::string>& PNG_TextValues() { return fPNG_TextValues; }
  const std::vector<std::string>& PNG_TextValues() const { return fPNG_TextValues; }
  std::vector<std::string>& PXM_Comments() { return fPXM_Comments; }
  const std::vector<std::string>& PXM_Comments() const { return fPXM_Comments; }

  // The Exif tags present, in the order they became present; kept by the setters
  // of the fields that have an absent marker.
  const std::vector<int32_t>& EXIF_Tags() const { return fEXIF_Tags; }
  void SetEXIF_Tags(std::vector<int32_t> Tags) { fEXIF_Tags = std::move(Tags); }
  // The GPS tags present, in the order they became present: those a reader found
  // and those whose fields were set since; the GPS writer emits only these.
  const std::vector<int32_t>& EXIF_GPSTags() const { return fEXIF_GPSTags; }
  void SetEXIF_GPSTags(std::vector<int32_t> Tags) { fEXIF_GPSTags = std::move(Tags); }
  bool HasGPSTag(int32_t Tag) const;
  // The Exif thumbnail, or nullptr; the record owns it.
  raster::TPxBitmap* EXIF_Bitmap() const { return fEXIF_Bitmap.get(); }
  void SetEXIF_Bitmap(std::unique_ptr<raster::TPxBitmap> Bitmap) { fEXIF_Bitmap = std::move(Bitmap); }

  // The annotation container and the three profiles appear on first access;
  // Has... asks without creating. OutputICCProfile starts as sRGB.
  TPxImagingAnnot& ImagingAnnot();
  bool HasImagingAnnot() const { return fImagingAnnot != nullptr; }
  raster::TPxICC& InputICCProfile();
  raster::TPxICC& OutputICCProfile();
  raster::TPxICC& DefaultICCProfile();
  bool HasInputICCProfile() const { return fInputICCProfile != nullptr; }
  bool HasOutputICCProfile() const { return fOutputICCProfile != nullptr; }
  bool HasDefaultICCProfile() const { return fDefaultICCProfile != nullptr; }
  void FreeInputICCProfile() { fInputICCProfile.reset(); }

  // LZW routines of this record; they start as the process-wide coders.
  codecs::TTIFFLZWDecompFunc TIFF_LZWDecompFunc() const { return fLZW.TIFFDecomp; }
  void SetTIFF_LZWDecompFunc(codecs::TTIFFLZWDecompFunc f) { fLZW.TIFFDecomp = f; }
  codecs::TTIFFLZWCompFunc TIFF_LZWCompFunc() const { return fLZW.TIFFComp; }
  void SetTIFF_LZWCompFunc(codecs::TTIFFLZWCompFunc f) { fLZW.TIFFComp = f; }
  codecs::TGIFLZWDecompFunc GIF_LZWDecompFunc() const { return fLZW.GIFDecomp; }
  void SetGIF_LZWDecompFunc(codecs::TGIFLZWDecompFunc f) { fLZW.GIFDecomp = f; }
  codecs::TGIFLZWCompFunc GIF_LZWCompFunc() const { return fLZW.GIFComp; }
  void SetGIF_LZWCompFunc(codecs::TGIFLZWCompFunc f) { fLZW.GIFComp = f; }

  // The palette read from the file: ColorMapCount entries, or none.
  std::span<const raster::TRGB> ColorMap() const { return fColorMap; }
  int32_t ColorMapCount() const { return int32_t(fColorMap.size()); }
  void SetColorMap(std::vector<raster::TRGB> Colors) { fColorMap = std::move(Colors); }
  void FreeColorMap() { fColorMap.clear(); }

  // Icon sizes and bit depths to write (public fields).
  std::array<TIconSize, kIconSizeCount> ICO_Sizes{};
  std::array<int32_t, kIconSizeCount> ICO_BitCount{};

  // Every field to its default.
  void SetDefaultParams();
  // Forgets the metadata of the last file and keeps every option.
  void ResetInfo();
  // The Exif and GPS group to its empty state; drops the first Exif APP1 of the marker list.
  void ResetEXIF();
  // Deep copy of every field of Source (the owner stays).
  void Assign(const TImageParams& Source);
  // Copies only the options that decide how an image is encoded.
  void AssignCompressionInfo(const TImageParams& Source);
  // The format's registered name and first extension, and the options in force,
  // such as "TIFF Bitmap (TIF) LZW".
  std::string FileTypeStr() const;

 private:
  friend const std::vector<TImageParamsField>& ImageParamsFields();
  static std::vector<TImageParamsField> BuildFieldTable();
  // Empties the lists a file fills: IPTC, markers, comments, DICOM tags, PNG texts.
  void ClearFileLists();
  // Adds the tag to the present-tag list (once) or removes it.
  void MarkExifTag(int32_t Tag, bool Present);
  void MarkGPSTag(int32_t Tag);

  TImageParamsOwner* fImageIO = nullptr;

#define TW_PARAMS_MEMBER(Type, Name, Default, Flags) Type f##Name{};
#define TW_PARAMS_EXIF_MEMBER(Type, Name, Marker, Tag) Type f##Name{};
#define TW_PARAMS_ARRAY_MEMBER(Type, Name, Count, Default, Flags) std::array<Type, Count> f##Name{};
  TW_IMAGE_PARAMS_FIELDS(TW_PARAMS_MEMBER, TW_PARAMS_MEMBER, TW_PARAMS_EXIF_MEMBER, TW_PARAMS_ARRAY_MEMBER,
                         TW_PARAMS_EXIF_MEMBER)
#undef TW_PARAMS_MEMBER
#undef TW_PARAMS_EXIF_MEMBER
#undef TW_PARAMS_ARRAY_MEMBER

  TPxMarkerList fJPEG_MarkerList;
  TPxIPTCInfoList fIPTC_Info;
  TPxDICOMTags fDICOM_Tags;
  TPxTagsHandler fEXIF_MakerNote;
  std::vector<std::string> fGIF_Comments;
  std::vector<std::string> fPNG_TextKeys;
  std::vector<std::string> fPNG_TextValues;
  std::vector<std::string> fPXM_Comments;
  std::vector<int32_t> fEXIF_Tags;
  std::vector<int32_t> fEXIF_GPSTags;
  std::unique_ptr<raster::TPxBitmap> fEXIF_Bitmap;
  std::unique_ptr<TPxImagingAnnot> fImagingAnnot;
  std::unique_ptr<raster::TPxICC> fInputICCProfile;
  std::unique_ptr<raster::TPxICC> fOutputICCProfile;
  std::unique_ptr<raster::TPxICC> fDefaultICCProfile;
  TPxLZWCoders fLZW;
  std::vector<raster::TRGB> fColorMap;
};

}  // namespace imageio
