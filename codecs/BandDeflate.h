// One zlib stream made band by band on several threads: each band of rows is made,
// summed and compressed on its own, and the pieces are joined into one stream.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace codecs {

// Makes the rows [first, last) into out, (last - first) x the row bytes. Called once per
// band, on any thread, for bands that may run at the same time.
using TBandRows = std::function<void(int32_t first, int32_t last, uint8_t* out)>;

// Receives the stream piece by piece, in order, on the calling thread.
using TDeflateSink = std::function<void(std::span<const uint8_t> piece)>;

struct TBandDeflateJob {
  int32_t Rows = 0;
  size_t RowBytes = 0;
  int32_t Level = 6;    // 0 (stored) to 9, as zlib counts them
  int32_t Threads = 1;  // at most this many, the calling thread among them
  const std::atomic<bool>* Aborting = nullptr;     // read before each band
  std::function<void(int32_t rowsDone)> Progress;  // on the calling thread, as bands are handed on
};

// Hands the zlib stream of all rows to the sink: its header, the deflate data band by
// band as the bands are done, and the Adler-32 sum. False when the abort flag was set
// (the sink may have had a part). The bands follow from the row count and the row bytes
// alone, so the bytes do not depend on the number of threads. Exceptions of makeRows
// and of the sink reach the caller.
bool DeflateBands(const TBandDeflateJob& Job, const TBandRows& MakeRows, const TDeflateSink& Sink);

// The rows in one band: about a mebibyte of data, at least one row.
int32_t RowsPerDeflateBand(size_t RowBytes);

}  // namespace codecs
