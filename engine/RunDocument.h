// The engine's PDF documents: the run's document (Create PDF) and an item's own document
// (PDF output), their defaults, and one output bitmap placed as the image of a page.
#pragma once

#include <string>

#include "pdf/PdfDocument.h"
#include "raster/core/PxBitmap.h"

namespace foundation {
class TVorpexProfile;
}

namespace engine {

class TPicVorpex;
class TImageItem;

class TRunDocument {
 public:
  pdf::TPdfDocument Document;
  std::string Destination;  // the file the run's document is written to (empty for an item's own)
  // The document is readable and writable by no one who could not read or write each of the
  // sources of its pages.
  void NarrowModeTo(const std::string& Source);

 private:
  unsigned fReadWriteBits = 0666;
};

// Auto-launch off, the profile's quality, empty texts, the product's name as creator, one column.
void SetPdfDefaults(const foundation::TVorpexProfile& Profile, pdf::TPdfDocument& Document);

// Adds Bitmap as the image of the document's open page: compressed as the source suggests,
// the page sized from the image at its resolution (or fixed by the profile, the image
// centred). Raises the document's errors; the page then stays A4 and blank.
void AddPdfPage(pdf::TPdfDocument& Document, raster::TPxBitmap& Bitmap, TImageItem& Item);

}  // namespace engine
