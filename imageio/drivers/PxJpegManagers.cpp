// Source and destination managers of the JPEG library over our streams, and
// the error texts of its message table.
#include "imageio/drivers/PxJpegManagers.h"

#include <algorithm>
#include <climits>
#include <type_traits>

#include "raster/core/PxLimits.h"

namespace imageio {

namespace {

static_assert(std::is_standard_layout_v<TJpegSource>, "the library's struct must come first");
static_assert(std::is_standard_layout_v<TJpegDestination>, "the library's struct must come first");

// What the library may read after the last row while it looks for the end of the image.
constexpr int64_t kMaxTrailingBytes = 1 << 20;

TJpegSource& SourceOf(j_decompress_ptr cinfo) { return *reinterpret_cast<TJpegSource*>(cinfo->src); }
TJpegDestination& DestinationOf(j_compress_ptr cinfo) { return *reinterpret_cast<TJpegDestination*>(cinfo->dest); }

void SetAbort(std::atomic<bool>* flag) {
  if (flag != nullptr) flag->store(true);
}

void InitSource(j_decompress_ptr cinfo) { SourceOf(cinfo).StartOfFile = true; }

// The library is never told of a failure here: it gets an end-of-image
// marker and ends cleanly. Nothing in this call may raise into the library.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  TJpegSource& src = SourceOf(cinfo);
  int64_t got = 0;
  // Once every row is out the library only looks for the end-of-image marker:
  // trailing data past a bound is not read (it ends as if the marker came).
  const bool rowsOut = cinfo->output_height > 0 && cinfo->output_scanline >= cinfo->output_height;
  if (rowsOut && src.AfterLastRow >= kMaxTrailingBytes && !src.AtEnd) {
    src.Buffer[0] = 0xFF;
    src.Buffer[1] = JPEG_EOI;
    src.pub.next_input_byte = src.Buffer.data();
    src.pub.bytes_in_buffer = 2;
    src.AtEnd = true;
    return TRUE;
  }
  if (!src.AtEnd) {
    try {
      got = src.Stream->Read(src.Buffer.data(), int64_t(kJpegIOBufferSize));
    } catch (...) {
      got = 0;
      src.ReadFailed = true;
    }
  }
  if (got <= 0) {
    if (src.StartOfFile) {
      SetAbort(src.Aborting);
    } else {
      src.RanOut = true;
      src.RanOutBeforeLastRow = cinfo->total_iMCU_rows > 0 && cinfo->input_iMCU_row + 1 < cinfo->total_iMCU_rows;
      src.RanOutInFirstRow = cinfo->total_iMCU_rows > 0 && cinfo->input_scan_number <= 1 && cinfo->input_iMCU_row == 0;
      WARNMS(cinfo, JWRN_JPEG_EOF);
      src.WarningsAtEnd = cinfo->err->num_warnings;
    }
    src.Buffer[0] = 0xFF;
    src.Buffer[1] = JPEG_EOI;
    got = 2;
    src.AtEnd = true;
  }
  src.pub.next_input_byte = src.Buffer.data();
  src.pub.bytes_in_buffer = size_t(got);
  src.StartOfFile = false;
  if (rowsOut) src.AfterLastRow += got;
  return TRUE;
}

// Skips within the buffer, refilling as often as needed; past the end of the
// data the end-of-image marker stays in place.
void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {
  if (num_bytes <= 0) return;
  TJpegSource& src = SourceOf(cinfo);
  size_t n = size_t(num_bytes);
  while (n > src.pub.bytes_in_buffer) {
    if (src.AtEnd) return;
    n -= src.pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src.pub.next_input_byte += n;
  src.pub.bytes_in_buffer -= n;
}

// After a decode the stream stands wherever buffering left it.
void TermSource(j_decompress_ptr) {}

void WriteBlock(TJpegDestination& dest, size_t count) {
  if (count == 0 || dest.WriteFailed) return;
  int64_t written = 0;
  try {
    written = dest.Stream->Write(dest.Buffer.data(), int64_t(count));
  } catch (...) {
    written = 0;
  }
  if (written < int64_t(count)) {
    dest.WriteFailed = true;
    SetAbort(dest.Aborting);
  }
}

void InitDestination(j_compress_ptr cinfo) {
  TJpegDestination& dest = DestinationOf(cinfo);
  if (dest.Buffer.empty()) dest.Buffer.resize(kJpegIOBufferSize);
  dest.pub.next_output_byte = dest.Buffer.data();
  dest.pub.free_in_buffer = kJpegIOBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  TJpegDestination& dest = DestinationOf(cinfo);
  WriteBlock(dest, kJpegIOBufferSize);
  dest.pub.next_output_byte = dest.Buffer.data();
  dest.pub.free_in_buffer = kJpegIOBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  TJpegDestination& dest = DestinationOf(cinfo);
  WriteBlock(dest, kJpegIOBufferSize - dest.pub.free_in_buffer);
  dest.pub.next_output_byte = dest.Buffer.data();
  dest.pub.free_in_buffer = kJpegIOBufferSize;
}

// "%d", "%s", "%3d", "%ld", "%u", "%x" ... each become one "?".
std::string WithQuestionMarks(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '%') {
      out.push_back(*p);
      continue;
    }
    if (p[1] == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    ++p;
    while (*p != 0 && std::string_view("-+ #0123456789.lhz").find(*p) != std::string_view::npos) ++p;
    out.push_back('?');
    if (*p == 0) break;
  }
  return out;
}

}  // namespace

TJpegSource::TJpegSource() : Buffer(kJpegIOBufferSize) {
  pub.init_source = InitSource;
  pub.fill_input_buffer = FillInputBuffer;
  pub.skip_input_data = SkipInputData;
  pub.resync_to_restart = jpeg_resync_to_restart;
  pub.term_source = TermSource;
}

void TJpegSource::Attach(j_decompress_ptr cinfo, raster::TPxStream& NewStream) {
  Stream = &NewStream;
  AtEnd = false;
  RanOut = false;
  RanOutBeforeLastRow = false;
  RanOutInFirstRow = false;
  WarningsAtEnd = 0;
  AfterLastRow = 0;
  StartOfFile = true;
  pub.bytes_in_buffer = 0;
  pub.next_input_byte = nullptr;
  cinfo->src = &pub;
}

bool TJpegSource::DataEndedEarly(j_decompress_ptr cinfo) const {
  return RanOut && (RanOutBeforeLastRow || cinfo->err->num_warnings > WarningsAtEnd);
}

void TJpegDestination::Attach(j_compress_ptr cinfo, raster::TPxStream& NewStream) {
  Stream = &NewStream;
  WriteFailed = false;
  pub.init_destination = InitDestination;
  pub.empty_output_buffer = EmptyOutputBuffer;
  pub.term_destination = TermDestination;
  cinfo->dest = &pub;
}

std::string JpegErrorText(const tw_jpeg_error_mgr& Err) {
  const int code = Err.pub.msg_code;
  if (code == TW_JERR_TOO_MANY_SCANS) return "Too many scans in JPEG file";
  if (Err.pub.jpeg_message_table == nullptr || code < 0 || code > Err.pub.last_jpeg_message) return "Corrupted";
  const char* text = Err.pub.jpeg_message_table[code];
  return text != nullptr ? WithQuestionMarks(text) : "Corrupted";
}

long JpegMemoryLimit() {
  // Coefficients of a progressive or multi-scan file: at most four components
  // of 16-bit values per pixel; the rest is row buffers and tables.
  constexpr int64_t kBytesPerPixel = 8;
  constexpr int64_t kOverhead = int64_t(64) << 20;
  const int64_t pixels = std::max<int64_t>(0, raster::PxDecodeLimits().MaxPixels);
  const int64_t limit = pixels > (int64_t(LONG_MAX) - kOverhead) / kBytesPerPixel ? int64_t(LONG_MAX)
                                                                                    : pixels * kBytesPerPixel + kOverhead;
  return long(limit);
}

}  // namespace imageio
