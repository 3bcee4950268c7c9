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

// The most threads one encoding on the calling thread may use: what a
// TEncodeThreadsScope of this thread set, else RasterThreadLimit(). A batch run
// gives the task that encodes the cores its other tasks leave idle.
int32_t EncodeThreads();
class TEncodeThreadsScope {
 public:
  explicit TEncodeThreadsScope(int32_t threads);
  ~TEncodeThreadsScope();
  TEncodeThreadsScope(const TEncodeThreadsScope&) = delete;
  TEncodeThreadsScope& operator=(const TEncodeThreadsScope&) = delete;

 private:
  int32_t fPrevious;
};

// Runs the jobs [0, count) on at most `threads` threads, the calling thread
// among them; each thread takes the next job nobody took yet, so a thread the
// machine holds back leaves its share to the others. deliver(i), when given,
// is called on the calling thread for every job in order, as soon as the jobs
// up to i have ended (between the calling thread's own jobs, the rest at the
// end). After an exception no further job starts and nothing more is
// delivered; the first exception reaches the caller once every thread ended.
using TJob = std::function<void(int32_t job)>;
void PxRunJobs(int32_t count, int32_t threads, const TJob& job, const TJob& deliver = {});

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
