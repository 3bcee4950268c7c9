// Image objects: one image's data, compressed as JPEG (DCTDecode) or with zlib
// (FlateDecode, indexed or RGB), with its image dictionary.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pdf/PdfObjects.h"
#include "raster/core/PxBitmap.h"

namespace pdf {

enum class TPdfImageCompressionType : uint8_t { icFlate, icJpeg, icCCITT31, icCCITT32, icCCITT42 };
using enum TPdfImageCompressionType;

// An image already held as a complete JPEG file.
struct TPdfJpegData {
  std::vector<uint8_t> Bytes;
  int32_t Width = 0, Height = 0;
};

// What an image is made from: our raster (only read), or a JPEG file.
using TPdfGraphic = std::variant<raster::TPxBitmap*, const TPdfJpegData*>;

// The coding of each image kind: 0 JPEG, 1 Flate, 2-4 the three CCITT fax forms.
int32_t PdfImageKind(TPdfImageCompressionType Compression);

class TPdfImage : public TPdfStreamObject {
 public:
  // A complete image object (all but its Length) of kind 0 to 4. The data goes to Store
  // (appended at its end) or, without one, into memory. MaskLink: the image masking this
  // one, or nullptr. Raises EPdfError, or the JPEG encoder's exception; nothing of a
  // failed image stays reachable.
  TPdfImage(const TPdfGraphic& AImage, int32_t Compression, bool IsMask, const TPdfLink* MaskLink, std::string Name,
            int32_t JpegQuality, raster::TPxFileBuffer* Store);

  bool FIsMask = false;
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }

 private:
  void FillDictionary(int32_t kind, std::unique_ptr<TPdfObject> colorSpace, const TPdfLink* maskLink,
                      const std::string& name);

  int32_t fWidth = 0, fHeight = 0;
};

}  // namespace pdf
