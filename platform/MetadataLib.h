// Exif, XMP and IPTC of image files through the metadata library (libexiv2): tags by number,
// values as text, XMP properties removed by namespace, the blocks written into a JPEG.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Starts the library's XMP support and silences its console messages. Call once on the main
// thread before any task reads metadata; later calls do nothing (the readers call it too, so
// a tool that forgets still works).
void InitMetadataLib();

// XMP namespaces whose properties the engine removes from oversized packets.
inline constexpr std::string_view kXmpNsBasic = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kXmpNsPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr std::string_view kXmpNsCameraRaw = "http://ns.adobe.com/camera-raw-settings/1.0/";

// Exif tags the engine asks for by number.
enum TExifTag : uint16_t {
  etImageDescription = 270,
  etModel = 272,
  etOrientation = 274,
  etXResolution = 282,
  etYResolution = 283,
  etResolutionUnit = 296,
  etSoftware = 305,
  etDateTime = 306,
  etArtist = 315,
  etCopyright = 33432,
  etExposureTime = 33434,
  etFNumber = 33437,
  etExposureProgram = 34850,
  etISOSpeedRatings = 34855,
  etDateTimeOriginal = 36867,
  etDateTimeDigitized = 36868,
  etShutterSpeedValue = 37377,
  etApertureValue = 37378,
  etFocalLength = 37386,
  etXPAuthor = 40093,
  etExposureMode = 41986,
  etLensModel = 42036,
};

// An Exif date-time "YYYY:MM:DD HH:MM:SS" taken apart.
struct TExifDateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  friend bool operator==(const TExifDateTime&, const TExifDateTime&) = default;
};

// The Exif block of one file with its XMP packet. One object serves one thread at a time;
// different objects may be used on different threads at once.
class TExifData {
 public:
  TExifData();
  ~TExifData();
  TExifData(const TExifData&) = delete;
  TExifData& operator=(const TExifData&) = delete;

  // Reads the Exif tags and the XMP packet of a file (or of a whole file held in memory).
  // True when the library could read the file, with or without metadata; false, with the
  // block emptied and the reason in LastError, for anything else. Never raises.
  bool LoadFromFile(const std::string& path);
  bool LoadFromBuffer(std::span<const uint8_t> bytes);
  const std::string& LastError() const;

  void Clear();         // the Exif tags and the packet
  void ClearExif();     // only the Exif tags
  void RemoveThumbnail();  // the thumbnail directory and its image
  void RemoveMakerNote();  // the maker note and every tag decoded from it
  bool Empty() const;   // no Exif tag

  // Tags of the main directory and the Exif sub-directory, by number.
  bool HasTag(uint16_t tag) const;
  // The value as text ("" when absent); texts lose trailing zero bytes and blanks.
  std::string TagText(uint16_t tag) const;
  int TagCount(uint16_t tag) const;  // number of components, 0 when absent
  std::optional<int64_t> TagInteger(uint16_t tag, int index = 0) const;
  // Rationals as their quotient (nullopt for a zero denominator), integers as they are.
  std::optional<double> TagFloat(uint16_t tag, int index = 0) const;
  std::optional<std::pair<int32_t, int32_t>> TagRational(uint16_t tag, int index = 0) const;
  // A date-time tag; nullopt when absent or not of the Exif form.
  std::optional<TExifDateTime> TagDateTime(uint16_t tag) const;
  // False when the library refuses the value; the block is then unchanged.
  bool SetTagText(uint16_t tag, const std::string& text);
  bool SetTagInteger(uint16_t tag, uint16_t value);
  bool SetTagRational(uint16_t tag, uint32_t numerator, uint32_t denominator);
  void RemoveTag(uint16_t tag);

  // Orientation 1 to 8, 0 when absent.
  int Orientation() const;
  void SetOrientation(int orientation);
  // X and Y resolution in dots per inch.
  void SetResolution(int dpiX, int dpiY);
  // The artist (315), else the Windows author (40093); "" when neither is set.
  std::string Author() const;

  // The XMP packet as text ("" when none). SetXmpPacket keeps the text as given.
  const std::string& XmpPacket() const;
  void SetXmpPacket(std::string packet);
  // Removes one property (with its array items and qualifiers), or every property, of a
  // namespace; the number removed. A packet the library cannot parse is left alone (0).
  int RemoveXmpProperty(std::string_view namespaceUri, std::string_view name);
  int RemoveXmpNamespace(std::string_view namespaceUri);

  // Writes the Exif block and the packet into the complete JPEG held in jpeg, replacing its
  // own; its other segments stay. False (jpeg unchanged, reason in LastError) on failure.
  bool WriteToJpeg(std::vector<uint8_t>& jpeg) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};

// The IPTC records of one file.
class TIPTCData {
 public:
  TIPTCData();
  ~TIPTCData();
  TIPTCData(const TIPTCData&) = delete;
  TIPTCData& operator=(const TIPTCData&) = delete;

  // As TExifData's loaders.
  bool LoadFromFile(const std::string& path);
  bool LoadFromBuffer(std::span<const uint8_t> bytes);
  const std::string& LastError() const;

  void Clear();
  bool Empty() const;
  // Every value of the dataset (record 2 holds the application data), in file order.
  std::vector<std::string> Datasets(uint16_t record, uint16_t dataset) const;
  // The first value, "" when absent.
  std::string Dataset(uint16_t record, uint16_t dataset) const;
  bool AddDataset(uint16_t record, uint16_t dataset, const std::string& value);

  // Writes the records into the complete JPEG held in jpeg, replacing its own.
  bool WriteToJpeg(std::vector<uint8_t>& jpeg) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};

}  // namespace platform
