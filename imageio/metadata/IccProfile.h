// The raw bytes of one ICC colour profile, read from a JPEG file's APP2
// "ICC_PROFILE" chunks and written into an output JPEG as numbered chunks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "raster/core/PxStream.h"

namespace imageio {

// APP2 identifier of an ICC chunk: "ICC_PROFILE" and a zero byte.
inline constexpr std::string_view kIccIdentifier{"ICC_PROFILE\0", 12};
// Profile bytes per chunk written, and the most chunks a profile may take.
inline constexpr int64_t kIccChunkData = 65517;
inline constexpr int64_t kIccMaxChunks = 255;

class TIccProfile {
 public:
  // The owner is kept for the caller and never used by the profile.
  explicit TIccProfile(const void* owner = nullptr) : FOwner(owner) {}

  bool HasIcc() const { return !FIccData.empty(); }
  const std::vector<uint8_t>& IccData() const { return FIccData; }
  void SetIccData(std::span<const uint8_t> bytes) { FIccData.assign(bytes.begin(), bytes.end()); }
  const void* Owner() const { return FOwner; }

  void Clear() { FIccData.clear(); }
  // Copies the bytes; the owner stays this profile's own.
  void Assign(const TIccProfile& other);

  // The whole stream (from its beginning) becomes the profile.
  void LoadFromStream(raster::TPxStream& stream);
  void LoadFromFile(const std::string& fileName);
  // Empties the stream and writes the profile bytes.
  void SaveToStream(raster::TPxStream& stream) const;
  void SaveToFile(const std::string& fileName) const;

  // Clears, then reads the JPEG file's ICC chunks. Every chunk before the scan
  // is collected and ordered by its sequence number; a profile with a missing,
  // repeated or inconsistent chunk is dropped. True when a profile was read.
  // A file that cannot be opened raises its stream error.
  bool ReadIcc(const std::string& fileName);
  bool ReadIccFromStream(raster::TPxStream& stream);

  // Writes the profile into a complete JPEG held in stream, replacing any ICC
  // chunks it has (else before the first DQT marker). True at once without a
  // profile; false, with the stream unchanged, when there is no place for it.
  // A profile needing more than 255 chunks raises EImageryError.
  bool AddJpegICC(raster::TPxStream& stream) const;

  // The APP2 segments carrying the profile, in order.
  std::vector<uint8_t> MakeChunks() const;

 private:
  const void* FOwner;
  std::vector<uint8_t> FIccData;
};

}  // namespace imageio
