// Encoding an output frame: the output format and extension, each format's encoder, the
// colour-space decisions, the metadata of JPEG outputs and the pages of PDF outputs.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/profiles/ProfileEnums.h"
#include "imageio/params/ImageParamsTypes.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace imageio {
class TImageParams;
}

namespace engine {

class TPicVorpex;
class TImageItem;
class TRunDocument;
enum SrcFormatCode : uint8_t;

// The format to encode (never FM_Original); sets the extension of Item.OutputFilename.
foundation::E_PicFormat GetOutputFormat(TPicVorpex& Worker, TImageItem& Item);
// The format "as original" writes a source of that code in; raises "Invalid source format"
// for a code past sfWebP (camera raw and unknown sources are written as JPEG).
foundation::E_PicFormat OriginalOutputFormat(SrcFormatCode Code);
// True unless Extension (with its dot, any case) names another format than the one Format
// writes; an extension that names no format fits any.
bool ExtensionFits(std::string_view Extension, foundation::E_PicFormat Format);
// The extension (with its dot) that the output format gives a name; empty for "as original"
// and for a value that is no format.
std::string_view OutputFormatExtension(foundation::E_PicFormat Format);

// Encodes Bitmap in Format into Stream; true when the stream is not empty (and, for a JPEG
// size search, the quality check passed). Exceptions of the encoders reach the caller.
bool BmpToStream(TPicVorpex& Worker, raster::TPxBitmap& Bitmap, foundation::E_PicFormat Format, TImageItem& Item,
                 raster::TPxMemoryStream& Stream);

// The item's BilevelColours from a header record: the first two palette entries of a picture
// of one sample of one bit, when they are two colours other than black and white.
void NoteBilevelColours(TImageItem& Item, const imageio::TImageParams& Header);
// Then the decoded picture's own: a palette picture of two entries or an opaque true-colour
// picture of two colours is drawn in those, whatever the header's table says (a GIF frame
// with a table of its own after an empty frame of the screen's table).
void NotePictureBilevelColours(TImageItem& Item, raster::TPxBitmap& Picture);

// A bilevel output (the record's one bit of one sample, in a format that writes it as such) of
// a source with BilevelColours keeps them: the pixels resizing or effects blended take the
// nearer of the two, which the writer then keeps as its two palette entries.
void KeepBilevelColours(TImageItem& Item, raster::TPxBitmap& Bitmap, foundation::E_PicFormat Format);

// The colour space of a JPEG output and the photometric interpretation of a TIFF output.
imageio::TIOJPEGColorspace GetOutputJpegColorSpace(const TImageItem& Item);
imageio::TIOTIFFPhotometInterpret GetOutputTiffPhotometric(const TImageItem& Item);

// Encodes Bitmap as JPEG at Quality (4:2:0) into Stream and adds the metadata; false when
// no complete JPEG came out.
bool SaveJpegToStream(TPicVorpex& Worker, raster::TPxBitmap& Bitmap, TImageItem& Item, int32_t Quality,
                      raster::TPxMemoryStream& Stream);
// Writes the kept Exif (with its XMP packet), IPTC and ICC profile into the encoded JPEG.
// Failures only log a warning; no segment ever exceeds 65,535 bytes.
void SaveJpegMetadata(TPicVorpex& Worker, TImageItem& Item, raster::TPxMemoryStream& Stream);

// After a size search ended at a poor quality: false when the file must not be written (the
// user chose to check the settings, which also cancels the run and sets BackToStart).
bool CheckQuality(TPicVorpex& Worker, TImageItem& Item);
// Asks the quality question on the owner thread; true when the user chose to continue.
bool DoQualityWarning(TPicVorpex& Worker, TImageItem& Item);

// True when the output keeps the source's colour space (its ICC profile then still fits,
// and decoding need not apply it).
bool IsColorSpaceKept(TPicVorpex& Worker, TImageItem& Item);

// A multi-frame PDF output of one file: the item's own document writing into
// Item.MultiStream (begun for frame 0), a page per frame (a new page for every frame after
// the first), and the end, which writes the document into the stream.
void BeginItemDocument(TPicVorpex& Worker, TImageItem& Item);
void AddItemDocumentPage(TPicVorpex& Worker, TImageItem& Item, bool NewPage);
void EndItemDocument(TPicVorpex& Worker, TImageItem& Item);

}  // namespace engine
