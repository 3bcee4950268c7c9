// The JPEG library's source and destination managers over our streams, and
// the text of a library error: shared by the decoder and the encoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/drivers/PxJpegLib.h"
#include "raster/core/PxStream.h"

#include <jerror.h>

namespace imageio {

// Blocks moved between the library and the streams.
constexpr size_t kJpegIOBufferSize = 65536;

// Reads the stream in 64 KiB blocks. At the end of the data the library sees
// an end-of-image marker; a stream that gives nothing at all sets the abort
// flag. A stream that raises counts as ended (ReadFailed). A stream that ends
// after some data but before the image's own end marker sets RanOut, notes
// whether the scan being read had block rows still to come, and keeps the
// library's warning count at that moment in WarningsAtEnd: a warning after it
// means the library still wanted image data (see DataEndedEarly).
struct TJpegSource {
  jpeg_source_mgr pub{};
  raster::TPxStream* Stream = nullptr;
  std::atomic<bool>* Aborting = nullptr;
  bool StartOfFile = true;
  bool AtEnd = false;
  bool ReadFailed = false;
  bool RanOut = false;
  bool RanOutBeforeLastRow = false;
  bool RanOutInFirstRow = false;  // in the first scan, before its first block row was whole
  long WarningsAtEnd = 0;
  int64_t AfterLastRow = 0;  // bytes given to the library once every row was out
  std::vector<JOCTET> Buffer;

  TJpegSource();
  // Makes the library read Stream from its position next.
  void Attach(j_decompress_ptr cinfo, raster::TPxStream& NewStream);
  // True when the data ran out before the library had every row's data: the
  // scan being read had block rows to come, or the library warned again after
  // the end of the data (Huffman data cut short). A file that only lacks its
  // end-of-image marker runs out after its last scan's last block row began,
  // without a further warning.
  bool DataEndedEarly(j_decompress_ptr cinfo) const;
};

// Writes the stream in 64 KiB blocks; a short or failed write sets the abort
// flag and WriteFailed, and the rest of the data is dropped.
struct TJpegDestination {
  jpeg_destination_mgr pub{};
  raster::TPxStream* Stream = nullptr;
  std::atomic<bool>* Aborting = nullptr;
  bool WriteFailed = false;
  std::vector<JOCTET> Buffer;

  void Attach(j_compress_ptr cinfo, raster::TPxStream& NewStream);
};

// The message of the library's last error, from its message table with every
// placeholder shown as "?"; "Corrupted" for a code outside the table.
std::string JpegErrorText(const tw_jpeg_error_mgr& Err);

// The most memory the library may take for one image: enough for the
// coefficients of the largest image the decode limits allow.
long JpegMemoryLimit();

}  // namespace imageio
