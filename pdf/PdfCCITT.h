// The CCITT fax coder of PDF images: Group 3 one- and two-dimensional and Group 4
// codes of a black-and-white raster, rows packed one after another without alignment.
#pragma once

#include <cstdint>

#include "pdf/PdfImage.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace pdf {

enum class TCCITT : uint8_t { CCITT31D, CCITT32D, CCITT42D };
using enum TCCITT;

class TVCCITTCompression {
 public:
  TVCCITTCompression(TCCITT CT, raster::TPxStream& Stream) : FCT(CT), FStream(Stream) {}

  // Codes the 1-bit raster B into the stream (any other format raises the error of
  // CompressImage; a raster without pixels writes nothing), each row inverted on the way in (its
  // clear bits, black in our rasters, are coded black). Group 3 one-dimensional: the
  // runs of each row. Group 3 two-dimensional: EOL, a 0 tag bit and the row coded
  // against the previous one (white for the first). Group 4: the rows coded against the
  // previous one, then two EOLs. The last byte is padded with 0 bits.
  void Execute(raster::TPxBitmap& B);

  // The codes of AImage in the form 31, 32 or 42 appended to SaStream. Raises
  // "Image format must be B/W." for a graphic that is not 1 bit per pixel, writing
  // nothing; a graphic without pixels writes nothing.
  static void CompressImage(const TPdfGraphic& AImage, int32_t CompressType, raster::TPxStream& SaStream);

 private:
  TCCITT FCT;
  raster::TPxStream& FStream;
};

}  // namespace pdf
