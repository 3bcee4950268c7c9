// The per-file metadata record of the file list: file dates and size, image
// size, an Exif summary, the user's rating and comment, and the XMP, IPTC and ICC containers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "imageio/metadata/IccProfile.h"
#include "imageio/metadata/IptcData.h"
#include "imageio/metadata/XmpData.h"
#include "raster/core/PxStream.h"

namespace imageio {

// Days since 1899-12-30; the fraction is the time of day. 0 = no date.
using TDateTime = double;

// A valid date and time as TDateTime; 0 when the parts do not form one.
TDateTime EncodeExifDateTime(int year, int month, int day, int hour, int minute, int second);
// "year:month:day hour:minute:second" read as six numbers (0 for a part that is not a number).
TDateTime ParseExifDateTime(std::string_view text);

// Stars of a Microsoft rating percentage and the percentage of a star count.
int32_t MsRatingToStars(int32_t percent);
int32_t StarsToMsRating(int32_t stars);

struct TSystemData {
  TDateTime DateCreated = 0;
  TDateTime DateAccessed = 0;
  TDateTime DateModified = 0;
  int64_t Size = 0;
};

struct TImageData {
  int32_t Width = 0;
  int32_t Height = 0;
};

enum class TMetaDataKind : uint8_t { mtSystem, mtImage, mtZef, mtExif, mtIPTC, mtXMP, mtOrientation, mtICC };
using enum TMetaDataKind;

// Which groups of metadata were read: a set of TMetaDataKind.
class TMetaDataType {
 public:
  bool Contains(TMetaDataKind k) const { return (FBits >> unsigned(k)) & 1u; }
  void Include(TMetaDataKind k) { FBits |= 1u << unsigned(k); }
  void Exclude(TMetaDataKind k) { FBits &= ~(1u << unsigned(k)); }
  bool Empty() const { return FBits == 0; }
  uint32_t Bits() const { return FBits; }
  bool operator==(const TMetaDataType&) const = default;

 private:
  uint32_t FBits = 0;
};

enum class TExifTagType : uint8_t { ettByte, ettASCII, ettShort, ettLong, ettRational, ettUndefined, ettSLong, ettSRational };
using enum TExifTagType;

// Numerator and denominator pairs of a rational tag.
using TRational = std::vector<int32_t>;
// The value of a tag: integer types as a number, text as bytes, rationals as pairs.
using TExifValue = std::variant<std::monostate, int64_t, std::string, TRational>;

struct TExifTag {
  int32_t TagId = 0;
  TExifTagType TagType = ettByte;
  int32_t Length = 0;  // bytes of the value in the file
  TExifValue Value;
  void AssignTo(TExifTag& dest) const;
};

// Raw Exif tags; a tag keeps its address while it is in the list.
class TExifList {
 public:
  TExifTag& Add();
  // The last tag with that number, or none.
  const TExifTag* GetTagById(int32_t tagId) const;
  // Deletes the tag from the list; false when it is not in the list.
  bool Remove(const TExifTag* tag);
  void Clear() { FTags.clear(); }
  size_t Count() const { return FTags.size(); }
  const TExifTag& operator[](size_t i) const { return *FTags[i]; }
  void Assign(const TExifList& other);

 private:
  std::vector<std::unique_ptr<TExifTag>> FTags;
};

// The plain fields of the Exif summary, each with its empty value.
struct TExifSummary {
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  std::string Description;
  TDateTime Date = 0;
  TDateTime DateOriginal = 0;
  TDateTime DateDigitized = 0;
  std::string CameraModel;
  std::string Software;
  std::string Artist;
  std::string Copyright;
  double Aperture = 0;
  double FNumber = 0;
  double ExposureTime = 0;
  int32_t ExposureProgram = 0;
  bool Flash = false;
  int32_t IsoSpeed = 0;
  double ShutterSpeed = 0;
  double FocalLength = 0;
  std::string SubjectDistanceRange;
  double SubjectDistance = 0;
  std::string SceneCapture;
  std::string Sharpness;
  std::string Saturation;
  std::string WhiteBalance;
  int32_t Orientation = 0;
  int32_t OrgOrientation = 0;
  int32_t ColorSpace = 0;
  int32_t Rating = -1;
  int32_t MsRating = -1;
  float DpiX = 0;
  float DpiY = 0;
  std::string LensName;
};

// The Exif summary with its GPS fields; changing a GPS reference or text marks
// the owning record's GPS as modified.
class TExifData : public TExifSummary {
 public:
  using TGpsValue = std::array<double, 3>;  // degrees, minutes, seconds

  explicit TExifData(TZefMetaData& owner) : FOwner(owner) {}
  TExifData(const TExifData&) = delete;
  TExifData& operator=(const TExifData&) = delete;

  void Reset();
  void Assign(const TExifData& other);

  const std::string& GpsLatitudeRef() const { return FGpsLatitudeRef; }
  const std::string& GpsLongitudeRef() const { return FGpsLongitudeRef; }
  void SetGpsLatitudeRef(const std::string& value);
  void SetGpsLongitudeRef(const std::string& value);
  TGpsValue GpsLatitude{};
  TGpsValue GpsLongitude{};
  // The three values joined by "|" ("48|51|24.5"); setting needs exactly three parts.
  std::string GpsLatitudeStr() const;
  std::string GpsLongitudeStr() const;
  void SetGpsLatitudeStr(std::string_view text);
  void SetGpsLongitudeStr(std::string_view text);

 private:
  void SetGpsText(TGpsValue& target, std::string_view text);

  TZefMetaData& FOwner;
  std::string FGpsLatitudeRef;
  std::string FGpsLongitudeRef;
};

class TZefMetaData {
 public:
  // Default alternate-stream name of the record, and the extended attribute
  // that holds the record's XML on this system.
  static constexpr std::string_view kDefaultStreamName = ":\x05ZefSummaryInformation:$DATA";
  static constexpr std::string_view kSummaryAttribute = "user.ZefSummaryInformation";

  TZefMetaData();
  TZefMetaData(const TZefMetaData&) = delete;
  TZefMetaData& operator=(const TZefMetaData&) = delete;

  TSystemData& SystemData() { return FSystemData; }
  const TSystemData& SystemData() const { return FSystemData; }
  TImageData& ImageData() { return FImageData; }
  const TImageData& ImageData() const { return FImageData; }
  TExifData& ExifData() { return FExifData; }
  const TExifData& ExifData() const { return FExifData; }
  TMetaDataType& MetaDataType() { return FMetaDataType; }
  const TMetaDataType& MetaDataType() const { return FMetaDataType; }
  int32_t Interest() const { return FInterest; }
  void SetInterest(int32_t value) { FInterest = value; }
  bool HasEXIF() const { return FHasEXIF; }
  void SetHasEXIF(bool value) { FHasEXIF = value; }
  uint32_t Orientation() const { return FOrientation; }
  void SetOrientation(uint32_t value) { FOrientation = value; }
  const std::string& NTFSStreamName() const { return FStreamName; }
  bool GpsModified() const { return FGpsModified; }

  // The larger of the interest and the XMP and Exif ratings (in stars).
  int32_t Rating() const;
  // Sets the interest, the Exif ratings and the XMP ratings.
  void SetRating(int32_t value);

  void ResetValues();
  void Assign(const TZefMetaData& other);

  // The "ZefMetaData" element with the interest and the comment, as XML text.
  std::string ToXml() const;
  // Reads Interest and Comment from XML text; an error keeps what was set.
  void ReadFromStream(raster::TPxStream& stream);
  // Replaces the stream's content by the backup-stream header, the stream name
  // (UTF-16) and the XML text.
  void WriteToStream(raster::TPxStream& stream) const;
  // The record's XML in the file's extended attribute. Both answer false, and
  // raise nothing, where the file system keeps no user attributes.
  bool WriteSummaryAttribute(const std::string& fileName) const;
  bool ReadSummaryAttribute(const std::string& fileName);

  // Copies one Exif tag into the summary, then clears GpsModified.
  void FillExifData(const TExifTag& tag);

  std::string Comment;
  TExifList ExifList;
  TXmpData XmpData;
  TIptcData IptcData;
  TIccProfile IccProfile;

 private:
  friend class TExifData;

  TSystemData FSystemData;
  TImageData FImageData;
  TExifData FExifData;
  TMetaDataType FMetaDataType;
  bool FHasEXIF = false;
  uint32_t FOrientation = 0;
  bool FGpsModified = false;
  std::string FStreamName;
  int32_t FInterest = 0;
};

}  // namespace imageio
