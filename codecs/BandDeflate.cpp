// Bands compressed apart by libdeflate and joined as a full flush would join them: each
// band but the last loses the final mark of its last block and ends with an empty stored
// block on a byte boundary, so the next band's blocks follow whole bytes. Where the last
// block starts is found by walking the band's blocks with zlib's inflate.
#include "codecs/BandDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "raster/PxRasterThreads.h"

namespace codecs {
namespace {

constexpr size_t kBandBytes = size_t(1) << 20;

struct TCompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using TCompressor = std::unique_ptr<libdeflate_compressor, TCompressorFree>;

struct TBand {
  std::vector<uint8_t> Deflated;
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

TBlockEnds WalkBlocks(const std::vector<uint8_t>& piece, size_t rawBytes) {
  std::vector<uint8_t> scratch(std::max<size_t>(rawBytes, 1));
  TInflater inflater;
  z_stream& z = inflater.Z();
  z.next_in = const_cast<Bytef*>(piece.data());
  z.avail_in = uInt(piece.size());
  z.next_out = scratch.data();
  z.avail_out = uInt(scratch.size());
  TBlockEnds ends;
  bool ended = false;
  for (;;) {
    const int rc = inflate(&z, Z_BLOCK);
    if (rc == Z_STREAM_END && ended) return ends;
    if (rc != Z_OK) throw std::runtime_error("a compressed band does not read back");
    // At a block boundary inflate tells the bits of the last byte it has not used, and
    // whether the block that ended was the last one; the next header starts here, or,
    // after the last block, the padding to the byte.
    if ((z.data_type & 128) == 0) continue;
    const uint64_t bit = uint64_t(z.next_in - piece.data()) * 8 - uint64_t(z.data_type & 7);
    if ((z.data_type & 64) == 0) {
      ends.LastStart = bit;
    } else {
      ends.End = bit;
      ended = true;
    }
  }
}

// The band continued by the next: the final mark cleared, then an empty stored block
// (three zero bits, zero bits up to the byte, lengths 0 and 0xFFFF).
void MakeContinued(std::vector<uint8_t>& piece, size_t rawBytes) {
  const TBlockEnds ends = WalkBlocks(piece, rawBytes);
  piece[size_t(ends.LastStart / 8)] &= uint8_t(~(1u << (ends.LastStart % 8)));
  const size_t at = size_t(ends.End / 8);
  piece.resize(at + 1);
  piece[at] &= uint8_t((1u << (ends.End % 8)) - 1);
  piece.resize(size_t((ends.End + 3 + 7) / 8));
  for (const uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) piece.push_back(b);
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
  auto aborted = [&] { return Job.Aborting != nullptr && Job.Aborting->load(); };
  auto compress = [&](int32_t i) {
    if (aborted()) return;
    const int32_t first = i * perBand, last = std::min(Job.Rows, first + perBand);
    TBand& band = bands[size_t(i)];
    band.RawBytes = size_t(last - first) * Job.RowBytes;
    std::vector<uint8_t> raw(band.RawBytes);
    MakeRows(first, last, raw.data());
    band.Adler = uint32_t(libdeflate_adler32(1, raw.data(), raw.size()));
    const TCompressor c(libdeflate_alloc_compressor(level));
    if (!c) throw std::bad_alloc();
    band.Deflated.resize(libdeflate_deflate_compress_bound(c.get(), raw.size()) + 8);
    const size_t n = libdeflate_deflate_compress(c.get(), raw.data(), raw.size(), band.Deflated.data(),
                                                 band.Deflated.size());
    if (n == 0) throw std::runtime_error("a band did not fit its compression bound");
    band.Deflated.resize(n);
    if (i + 1 < count) MakeContinued(band.Deflated, band.RawBytes);
  };
  const auto header = ZlibHeader(level);
  Sink(header);
  uLong adler = 1;
  auto deliver = [&](int32_t i) {
    if (aborted()) return;
    TBand& band = bands[size_t(i)];
    Sink(band.Deflated);
    adler = adler32_combine(adler, band.Adler, z_off_t(band.RawBytes));
    band.Deflated = {};
    if (Job.Progress) Job.Progress(std::min<int32_t>(Job.Rows, (i + 1) * perBand));
  };
  raster::PxRunJobs(count, Job.Threads, compress, deliver);
  if (aborted()) return false;
  const uint8_t sum[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
  Sink(sum);
  return true;
}

}  // namespace codecs
