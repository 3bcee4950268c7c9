// Reads the input as the TIFF structure of an Exif block (the "Exif" header is
// put in front), then builds a block from what was read and reads that back:
// the texts must survive the second trip unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/PxExif.h"

using namespace imageio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> block(std::begin(kExifBlockHeader), std::end(kExifBlockHeader));
  block.insert(block.end(), data, data + size);
  TImageParams first;
  if (!LoadEXIFFromBlock(block, first)) return 0;

  const std::vector<uint8_t> built = BuildEXIFBlock(first, true);
  TImageParams second;
  if (!LoadEXIFFromBlock(built, second)) std::abort();
  if (second.EXIF_Make() != first.EXIF_Make() || second.EXIF_Model() != first.EXIF_Model() ||
      second.EXIF_Copyright() != first.EXIF_Copyright() || second.EXIF_ImageDescription() != first.EXIF_ImageDescription() ||
      second.EXIF_GPSMapDatum() != first.EXIF_GPSMapDatum())
    std::abort();
  // Comments in other character codes are not written.
  const std::string code = first.EXIF_UserCommentCode();
  const bool written = code == std::string("UNICODE\0", 8) || code == std::string("ASCII\0\0\0", 8);
  if (written && second.EXIF_UserComment() != first.EXIF_UserComment()) std::abort();
  return 0;
}
