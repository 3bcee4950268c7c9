// PackBits unpacking and packing.
#include "codecs/PackBits.h"

#include <algorithm>
#include <cstring>

namespace codecs {

size_t UnpackBits(std::span<const uint8_t> Src, size_t& Pos, std::span<uint8_t> Dst) {
  size_t filled = 0;
  while (filled < Dst.size() && Pos < Src.size()) {
    const int8_t h = int8_t(Src[Pos++]);
    if (h >= 0) {
      // A literal cut short by the end of Src gives the bytes that are left.
      const size_t n = std::min<size_t>(size_t(h) + 1, Src.size() - Pos);
      const size_t keep = std::min(n, Dst.size() - filled);
      std::memcpy(Dst.data() + filled, Src.data() + Pos, keep);
      filled += keep;
      // Moves by n, not keep: literals that don't fit in Dst are skipped, so Pos still lands on a
      // count byte.
      Pos += n;
    } else if (h != -128 && Pos < Src.size()) {
      const size_t keep = std::min<size_t>(size_t(1 - h), Dst.size() - filled);
      std::memset(Dst.data() + filled, Src[Pos++], keep);
      filled += keep;
    }
  }
  return filled;
}

namespace {

constexpr size_t kMaxRun = 128;
// A repeat costs two bytes and may split a literal, which costs another count byte, so a run of 3
// would gain nothing.
constexpr size_t kMinRepeat = 4;

size_t RunLength(std::span<const uint8_t> Row, size_t At) {
  size_t n = 1;
  while (At + n < Row.size() && n < kMaxRun && Row[At + n] == Row[At]) ++n;
  return n;
}

void AppendLiteral(std::span<const uint8_t> Row, size_t From, size_t To, std::vector<uint8_t>& Out) {
  while (From < To) {
    const size_t n = std::min(kMaxRun, To - From);
    Out.push_back(uint8_t(n - 1));
    Out.insert(Out.end(), Row.begin() + ptrdiff_t(From), Row.begin() + ptrdiff_t(From + n));
    From += n;
  }
}

}  // namespace

void PackBitsAppend(std::span<const uint8_t> Row, std::vector<uint8_t>& Out) {
  // Bytes from literal up to at are pending: short runs only widen that range, and a long run
  // flushes it first.
  size_t literal = 0, at = 0;
  while (at < Row.size()) {
    const size_t run = RunLength(Row, at);
    if (run < kMinRepeat) {
      at += run;
      continue;
    }
    AppendLiteral(Row, literal, at, Out);
    // A run of 4 gives -3 and one of 128 gives -127, so the no-op -128 never appears.
    Out.push_back(uint8_t(int8_t(1 - int(run))));
    Out.push_back(Row[at]);
    at += run;
    literal = at;
  }
  // Adds nothing when the row is empty or ended in a repeat.
  AppendLiteral(Row, literal, Row.size(), Out);
}

}  // namespace codecs
