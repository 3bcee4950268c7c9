// IPTC data sets of record 2 as a list of values with named fields, read from
// and written into a JPEG's APP13 "Photoshop 3.0" segment.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "raster/core/PxStream.h"

namespace imageio {

// APP13 identifier of Photoshop image resources.
inline constexpr std::string_view kPhotoshopIdentifier{"Photoshop 3.0\0", 14};
// The image resource that holds the IPTC records.
inline constexpr uint16_t kIptcResource = 0x0404;
// Longest value of one data set (the length's top bit marks extended data sets).
inline constexpr size_t kMaxIptcValue = 0x7FFF;

// The named fields, each bound to its data set number.
enum class TIptcField : uint8_t {
  Title = 5, Urgency = 10, Keywords = 25, Instructions = 40, Creator = 80, CreatorTitle = 85, City = 90,
  State = 95, CountryCode = 100, Country = 101, TransmissionReference = 103, Headline = 105, Credit = 110,
  Source = 115, Copyright = 116, Description = 120, DescriptionWriter = 122
};

struct TIptcFieldName {
  TIptcField Field;
  std::string_view Name;
};
inline constexpr TIptcFieldName kIptcFields[] = {
    {TIptcField::Title, "Title"}, {TIptcField::Urgency, "Urgency"}, {TIptcField::Keywords, "Keywords"},
    {TIptcField::Instructions, "Instructions"}, {TIptcField::Creator, "Creator"},
    {TIptcField::CreatorTitle, "CreatorTitle"}, {TIptcField::City, "City"}, {TIptcField::State, "State"},
    {TIptcField::CountryCode, "CountryCode"}, {TIptcField::Country, "Country"},
    {TIptcField::TransmissionReference, "TransmissionReference"}, {TIptcField::Headline, "Headline"},
    {TIptcField::Credit, "Credit"}, {TIptcField::Source, "Source"}, {TIptcField::Copyright, "Copyright"},
    {TIptcField::Description, "Description"}, {TIptcField::DescriptionWriter, "DescriptionWriter"}};

struct TIptcSegment {
  uint8_t IptcType = 0;  // data set number of record 2
  std::string Value;     // the bytes as stored
};

class TIptcList {
 public:
  TIptcSegment& Add() { return FItems.emplace_back(); }
  // The last segment of that number, or none.
  TIptcSegment* GetSegmentByType(uint8_t type);
  const TIptcSegment* GetSegmentByType(uint8_t type) const;
  std::string GetTypeValue(uint8_t type) const;
  // Sets the last segment of that number, or adds one at the end.
  void SetTypeValue(uint8_t type, std::string_view value);
  size_t Count() const { return FItems.size(); }
  const TIptcSegment& operator[](size_t i) const { return FItems[i]; }
  void Clear() { FItems.clear(); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::vector<TIptcSegment> FItems;
};

class TIptcData {
 public:
  // The owner is kept for the caller and never used by the container.
  explicit TIptcData(const void* owner = nullptr) : FOwner(owner) {}

  bool HasIptc() const { return FIptcSegments.Count() > 0; }
  TIptcList& IptcSegments() { return FIptcSegments; }
  const TIptcList& IptcSegments() const { return FIptcSegments; }
  const void* Owner() const { return FOwner; }

  std::string Get(TIptcField field) const { return FIptcSegments.GetTypeValue(uint8_t(field)); }
  void Set(TIptcField field, std::string_view value) { FIptcSegments.SetTypeValue(uint8_t(field), value); }

  void Clear() { FIptcSegments.Clear(); }
  // Copies the segments; the owner stays this container's own.
  void Assign(const TIptcData& other) { FIptcSegments = other.FIptcSegments; }

  // Clears, then reads the records of the file's Photoshop APP13 segment. True
  // when the segment was found. A file that cannot be opened raises its stream error.
  bool ReadIPTC(const std::string& fileName);
  bool ReadIPTCFromStream(raster::TPxStream& stream);

  // Writes the records into the complete JPEG held in stream: into its
  // Photoshop APP13 segment (replacing the IPTC resource, keeping the others),
  // else as a new segment before the first DQT marker. True at once without
  // segments; false, with the stream unchanged, when there is no place or the
  // records do not fit one segment.
  bool AddJpegITPC(raster::TPxStream& stream) const;

 private:
  const void* FOwner;
  TIptcList FIptcSegments;
};

}  // namespace imageio
