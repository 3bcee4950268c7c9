// The star rating and rating percentage in a JPEG's Exif block: written into
// the first directory of an existing block, or as a small block of their own.
#pragma once

#include <cstdint>
#include <vector>

namespace imageio {

inline constexpr uint16_t kTagRating = 18246;
inline constexpr uint16_t kTagRatingPercent = 18249;

struct TExifRatings {
  int32_t Rating = -1;            // written into an existing block (negative: left as it is)
  int32_t RatingPercent = -1;
  int32_t NewRating = -1;         // the values of a new block (outside 0..254: 0)
  int32_t NewRatingPercent = -1;
};

// Writes the ratings into the JPEG held in jpeg. With an Exif APP1 segment the
// SHORT entries Rating and RatingPercent of its first directory receive them
// (false when the block or those entries do not have the expected shape);
// without one a minimal block goes after the first APP0 segment, else before
// the first DQT marker (false when neither exists).
bool WriteExifRatings(std::vector<uint8_t>& jpeg, const TExifRatings& ratings);

// The minimal big-endian Exif block ("Exif" and two zero bytes first) of a new segment.
std::vector<uint8_t> MakeRatingExifBlock(int32_t rating, int32_t percent);

}  // namespace imageio
