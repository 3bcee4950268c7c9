// How many threads one raster operation may use, and the row-band runner that
// splits a pass over that many threads with results identical to one thread.
#pragma once

#include <cstdint>
#include <functional>

namespace raster {

// The most threads one raster operation may use: the number of cores unless
// set. A batch run sets it to 1 because it already works on several files at once.
int32_t RasterThreadLimit();
// Values below 1 restore the default (the number of cores).
void SetRasterThreadLimit(int32_t threads);

// Runs work(first, last) over the rows [0, count) (last exclusive), split into
// bands on at most `threads` threads, the calling thread taking one band. When
// afterRow is given it is called on the calling thread for every row in order:
// row by row on one thread, chunk by chunk otherwise. Rows must not depend on
// each other. An exception from a band reaches the caller after every band ended.
using TRowBandWork = std::function<void(int32_t first, int32_t last)>;
using TRowDone = std::function<void(int32_t row)>;
void PxRunRowBands(int32_t count, int32_t threads, const TRowBandWork& work, const TRowDone& afterRow = {});

}  // namespace raster
