// Deflate through a fixed output piece, handed to the destination whenever it fills.
#include "pdf/PdfDeflate.h"

#include <limits>
#include <string>

#include "pdf/PdfObjects.h"

namespace pdf {

namespace {

// Feeds zlib and passes its output on in pieces of at most kOutPiece bytes. Add may leave bytes
// waiting inside zlib, so the output is complete only after Finish, which comes once, after the
// last Add. Both go through Run, which keeps the running total that Finish returns.
constexpr size_t kOutPiece = 65536;
constexpr int kLevel = 9;

[[noreturn]] void RaiseZlib(const z_stream& z, int rc) {
  throw EPdfError(z.msg != nullptr ? std::string(z.msg) : std::string(zError(rc)));
}

}  // namespace

TPdfDeflater::TPdfDeflater(raster::TPxStream& Dest) : fDest(Dest) {
  const int rc = deflateInit(&fZ, kLevel);
  if (rc != Z_OK) RaiseZlib(fZ, rc);
}

TPdfDeflater::~TPdfDeflater() { deflateEnd(&fZ); }

void TPdfDeflater::Run(int flush) {
  uint8_t out[kOutPiece];
  for (;;) {
    fZ.next_out = out;
    fZ.avail_out = uInt(sizeof out);
    const int rc = deflate(&fZ, flush);
    if (rc == Z_STREAM_ERROR) RaiseZlib(fZ, rc);
    const size_t produced = sizeof out - fZ.avail_out;
    if (produced > 0) fDest.WriteBuffer(out, int64_t(produced));
    fWritten += int64_t(produced);
    // While adding, room left in the piece means zlib has taken all its input. When finishing,
    // only Z_STREAM_END proves that the trailer is out as well.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : fZ.avail_out != 0) return;
    if (rc != Z_OK && rc != Z_BUF_ERROR) RaiseZlib(fZ, rc);
  }
}

void TPdfDeflater::Add(std::span<const uint8_t> Bytes) {
  // zlib counts its input in 32-bit pieces.
  constexpr size_t kMaxIn = std::numeric_limits<uInt>::max();
  while (!Bytes.empty()) {
    // avail_in is a uInt, so longer input goes through in several rounds.
    const size_t n = std::min(Bytes.size(), kMaxIn);
    fZ.next_in = const_cast<Bytef*>(Bytes.data());
    fZ.avail_in = uInt(n);
    Run(Z_NO_FLUSH);
    Bytes = Bytes.subspan(n);
  }
}

int64_t TPdfDeflater::Finish() {
  fZ.next_in = nullptr;
  fZ.avail_in = 0;
  Run(Z_FINISH);
  return fWritten;
}

}  // namespace pdf
