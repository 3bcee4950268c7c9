// Reads the input as the TIFF structure of an Exif block (the "Exif" header is
// put in front), then builds a block from what was read and reads that back:
// the texts must survive the second trip unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/formats/ImageIOModule.h"
#include "imageio/params/PxExif.h"

using namespace imageio;

namespace {

void PrintHex(const std::string& text) {
  for (const char c : text) std::fprintf(stderr, " %02x", unsigned(static_cast<unsigned char>(c)));
  std::fprintf(stderr, " (%zu bytes)\n", text.size());
}

// Stops the run, naming the text that changed on the second trip.
void Same(const char* what, const std::string& first, const std::string& second) {
  if (first == second) return;
  std::fprintf(stderr, "%s changed from", what);
  PrintHex(first);
  std::fprintf(stderr, "  to");
  PrintHex(second);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The start-up installs the TIFF directory reader and writer the Exif helpers use.
  static const bool started = (ImageIOStartup(), true);
  (void)started;
  std::vector<uint8_t> block(std::begin(kExifBlockHeader), std::end(kExifBlockHeader));
  block.insert(block.end(), data, data + size);
  TImageParams first;
  if (!LoadEXIFFromBlock(block, first)) return 0;

  const std::vector<uint8_t> built = BuildEXIFBlock(first, true);
  TImageParams second;
  if (!LoadEXIFFromBlock(built, second)) std::abort();
  Same("Make", first.EXIF_Make(), second.EXIF_Make());
  Same("Model", first.EXIF_Model(), second.EXIF_Model());
  Same("Copyright", first.EXIF_Copyright(), second.EXIF_Copyright());
  Same("ImageDescription", first.EXIF_ImageDescription(), second.EXIF_ImageDescription());
  Same("GPSMapDatum", first.EXIF_GPSMapDatum(), second.EXIF_GPSMapDatum());
  // Comments in other character codes are not written.
  const std::string code = first.EXIF_UserCommentCode();
  const bool written = code == std::string("UNICODE\0", 8) || code == std::string("ASCII\0\0\0", 8);
  if (written && second.EXIF_UserComment() != first.EXIF_UserComment()) {
    std::fprintf(stderr, "UserComment changed\n");
    std::abort();
  }
  return 0;
}
