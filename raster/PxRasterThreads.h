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

// Computes one row of a pass; made once per thread so that it may keep buffers.
using TRowWorker = std::function<void(int32_t row)>;
using TRowWorkerFactory = std::function<TRowWorker()>;
using TRowDone = std::function<void(int32_t row)>;

// Runs the rows [0, count) in order within consecutive bands, one band per
// thread on at most `threads` threads, the calling thread taking the first.
// Rows must not depend on each other. When afterRow is given it is called on
// the calling thread for every row in order (as the first band goes, then
// band by band as the others end). An exception from a band reaches the
// caller after every band ended.
void PxRunRowWorkers(int32_t count, int32_t threads, const TRowWorkerFactory& makeWorker,
                     const TRowDone& afterRow = {});

// The same for work without per-thread state: work(first, last) computes the
// rows [first, last), called with consecutive ranges of one band from its thread.
using TRowBandWork = std::function<void(int32_t first, int32_t last)>;
void PxRunRowBands(int32_t count, int32_t threads, const TRowBandWork& work, const TRowDone& afterRow = {});

}  // namespace raster
