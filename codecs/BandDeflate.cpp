// Bands compressed apart by libdeflate and joined as a full flush would join them: each
// band but the last loses the final mark of its last block and ends with an empty stored
// block on a byte boundary, so the next band's blocks follow whole bytes. Where the last
// block starts is found by walking the band's blocks with zlib's inflate. The memory a
// band is made and coded in is kept for later bands: fresh memory costs more to touch
// than a band costs to code.
#include "codecs/BandDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "raster/core/PxBits.h"
#include "raster/core/PxReadCancel.h"
#include "raster/core/PxRasterThreads.h"

namespace codecs {
namespace {

constexpr size_t kBandBytes = size_t(1) << 20;
// The output window of the walk through a band's blocks (inflate keeps its own history).
constexpr size_t kWalkWindow = 65536;

struct TCompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using TCompressor = std::unique_ptr<libdeflate_compressor, TCompressorFree>;

// A buffer of bytes left uninitialised, grown when a larger one is asked for.
struct TBuffer {
  std::unique_ptr<uint8_t[]> Bytes;
  size_t Capacity = 0;
  uint8_t* Reserve(size_t n) {
    if (Capacity < n) Bytes.reset(new uint8_t[n]), Capacity = n;
    return Bytes.get();
  }
};

// What one band is made and coded in: its rows, its coded bytes (kept until the band is
// handed on), the walk's window and a compressor of the level.
struct TWorkspace {
  TBuffer Raw, Coded, Window;
  size_t CodedBytes = 0;
  TCompressor Compressor;
  int32_t Level = -1;

  libdeflate_compressor* CompressorOf(int32_t level) {
    if (!Compressor || Level != level) {
      Compressor.reset(libdeflate_alloc_compressor(level));
      if (!Compressor) throw std::bad_alloc();
      Level = level;
    }
    return Compressor.get();
  }
};

// Workspaces between bands and calls: at most a few more than the cores are kept.
class TWorkspacePool {
 public:
  std::unique_ptr<TWorkspace> Take() {
    {
      std::lock_guard<std::mutex> guard(fLock);
      if (!fFree.empty()) {
        std::unique_ptr<TWorkspace> w = std::move(fFree.back());
        fFree.pop_back();
        return w;
      }
    }
    return std::make_unique<TWorkspace>();
  }
  void Give(std::unique_ptr<TWorkspace> w) {
    std::lock_guard<std::mutex> guard(fLock);
    if (fFree.size() < size_t(raster::GetLogicalProcessorCount()) + 2) fFree.push_back(std::move(w));
  }

 private:
  std::mutex fLock;
  std::vector<std::unique_ptr<TWorkspace>> fFree;
};

TWorkspacePool& Pool() {
  static TWorkspacePool pool;
  return pool;
}

struct TBand {
  std::unique_ptr<TWorkspace> Work;
  uint32_t Adler = 1;
  size_t RawBytes = 0;
};

// An inflate stream of raw deflate data; ended by its destructor.
class TInflater {
 public:
  TInflater() {
    if (inflateInit2(&fZ, -15) != Z_OK) throw std::runtime_error("inflate could not start");
  }
  ~TInflater() { inflateEnd(&fZ); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  z_stream& Z() { return fZ; }

 private:
  z_stream fZ{};
};

// The bit where the last block of a complete raw deflate stream starts, and the bit
// after its end-of-block code (bits counted from the lowest of the first byte).
struct TBlockEnds {
  uint64_t LastStart = 0, End = 0;
};

TBlockEnds WalkBlocks(const uint8_t* piece, size_t bytes, uint8_t* window) {
  TInflater inflater;
  z_stream& z = inflater.Z();
  z.next_in = const_cast<Bytef*>(piece);
  z.avail_in = uInt(bytes);
  TBlockEnds ends;
  bool ended = false;
  for (;;) {
    if (z.avail_out == 0) z.next_out = window, z.avail_out = uInt(kWalkWindow);
    const int rc = inflate(&z, Z_BLOCK);
    if (rc == Z_STREAM_END && ended) return ends;
    if (rc == Z_BUF_ERROR && z.avail_out == 0) continue;
    if (rc != Z_OK) throw std::runtime_error("a compressed band does not read back");
    // At a block boundary inflate tells the bits of the last byte it has not used, and
    // whether the block that ended was the last one; the next header starts here, or,
    // after the last block, the padding to the byte.
    if ((z.data_type & 128) == 0) continue;
    const uint64_t bit = uint64_t(z.next_in - piece) * 8 - uint64_t(z.data_type & 7);
    if ((z.data_type & 64) == 0) {
      ends.LastStart = bit;
    } else {
      ends.End = bit;
      ended = true;
    }
  }
}

// The band continued by the next: the final mark cleared, then an empty stored block
// (three zero bits, zero bits up to the byte, lengths 0 and 0xFFFF). The buffer has room
// for five more bytes.
void MakeContinued(TWorkspace& w) {
  uint8_t* piece = w.Coded.Bytes.get();
  const TBlockEnds ends = WalkBlocks(piece, w.CodedBytes, w.Window.Reserve(kWalkWindow));
  piece[size_t(ends.LastStart / 8)] &= uint8_t(~(1u << (ends.LastStart % 8)));
  const size_t at = size_t(ends.End / 8);
  piece[at] = ends.End % 8 == 0 ? 0 : uint8_t(piece[at] & ((1u << (ends.End % 8)) - 1));
  size_t n = size_t((ends.End + 3 + 7) / 8);
  if (n > at + 1) piece[at + 1] = 0;
  for (const uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) piece[n++] = b;
  w.CodedBytes = n;
}

// The zlib header's compression level field as zlib sets it, and the check bits.
std::array<uint8_t, 2> ZlibHeader(int32_t level) {
  const uint32_t field = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const uint32_t cmf = 0x78, flg = field << 6;
  return {uint8_t(cmf), uint8_t(flg + (31 - (cmf * 256 + flg) % 31) % 31)};
}

}  // namespace

int32_t RowsPerDeflateBand(size_t RowBytes) {
  return int32_t(std::clamp<size_t>(RowBytes > 0 ? kBandBytes / RowBytes : 1, 1, INT32_MAX));
}

bool DeflateBands(const TBandDeflateJob& Job, const TBandRows& MakeRows, const TDeflateSink& Sink) {
  if (Job.Rows <= 0 || Job.RowBytes == 0) return false;
  const int32_t perBand = RowsPerDeflateBand(Job.RowBytes);
  const int32_t count = int32_t((int64_t(Job.Rows) + perBand - 1) / perBand);
  const int32_t level = std::clamp(Job.Level, 0, 9);
  std::vector<TBand> bands(static_cast<size_t>(count));
  // The cancel of the caller's work reaches the bands compressed on other threads too.
  const std::atomic<bool>* cancel = raster::PxWorkCancelFlag();
  auto aborted = [&] { return (Job.Aborting != nullptr && Job.Aborting->load()) || (cancel != nullptr && cancel->load()); };
  auto compress = [&](int32_t i) {
    if (aborted()) return;
    const int32_t first = i * perBand, last = std::min(Job.Rows, first + perBand);
    TBand& band = bands[size_t(i)];
    band.Work = Pool().Take();
    TWorkspace& w = *band.Work;
    band.RawBytes = size_t(last - first) * Job.RowBytes;
    uint8_t* raw = w.Raw.Reserve(band.RawBytes);
    MakeRows(first, last, raw);
    band.Adler = uint32_t(libdeflate_adler32(1, raw, band.RawBytes));
    libdeflate_compressor* c = w.CompressorOf(level);
    const size_t room = libdeflate_deflate_compress_bound(c, band.RawBytes) + 8;
    w.CodedBytes = libdeflate_deflate_compress(c, raw, band.RawBytes, w.Coded.Reserve(room), room - 8);
    if (w.CodedBytes == 0) throw std::runtime_error("a band did not fit its compression bound");
    if (i + 1 < count) MakeContinued(w);
  };
  const auto header = ZlibHeader(level);
  Sink(header);
  uLong adler = 1;
  auto deliver = [&](int32_t i) {
    if (aborted()) return;
    TBand& band = bands[size_t(i)];
    Sink(std::span<const uint8_t>(band.Work->Coded.Bytes.get(), band.Work->CodedBytes));
    adler = adler32_combine(adler, band.Adler, z_off_t(band.RawBytes));
    Pool().Give(std::move(band.Work));
    if (Job.Progress) Job.Progress(std::min<int32_t>(Job.Rows, (i + 1) * perBand));
  };
  raster::PxRunJobs(count, Job.Threads, compress, deliver);
  if (aborted()) return false;
  const uint8_t sum[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
  Sink(sum);
  return true;
}

}  // namespace codecs
