// The fax row decoders and encoders: rows are worked on as lists of changing
// elements, so that the two-dimensional modes find b1 and b2 by walking the
// reference line's list instead of its pixels.
#include "codecs/fax/CCITTFax.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "raster/core/PxBits.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

// Changing elements past the row's end that close every reference line, so
// that b1 and b2 always exist.
constexpr int kSentinels = 4;
// A row whose list grows past this many elements per pixel is cut (hostile data).
constexpr int32_t kMaxChangesPerPixel = 2;

constexpr std::array<uint8_t, 256> kReversed = [] {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if ((v & (1 << b)) != 0) r |= 0x80 >> b;
    t[size_t(v)] = uint8_t(r);
  }
  return t;
}();

// Pixels [from, to) of a packed row set or cleared.
void FillPixels(uint8_t* row, int32_t from, int32_t to, bool set) {
  if (from >= to) return;
  const int32_t first = from >> 3, last = (to - 1) >> 3;
  const uint8_t head = uint8_t(0xFF >> (from & 7));
  const uint8_t tail = uint8_t(0xFF << (7 - ((to - 1) & 7)));
  const auto apply = [&](int32_t i, uint8_t mask) { row[i] = set ? uint8_t(row[i] | mask) : uint8_t(row[i] & ~mask); };
  if (first == last) {
    apply(first, uint8_t(head & tail));
    return;
  }
  apply(first, head);
  if (last > first + 1) std::memset(row + first + 1, set ? 0xFF : 0x00, size_t(last - first - 1));
  apply(last, tail);
}

void CloseReference(const TFaxChanges& cur, TFaxChanges& ref, int32_t width) {
  ref.assign(cur.begin(), cur.end());
  ref.insert(ref.end(), kSentinels, width);
}

// The first element of the reference line right of a0 whose colour is the
// opposite of a0's (even elements start black runs); its index. Hint holds
// the first index whose element lies right of a0 and only moves forward.
size_t FindB1(const TFaxChanges& ref, int32_t a0, int colour, size_t& hint) {
  while (hint + kSentinels < ref.size() && ref[hint] <= a0) ++hint;
  size_t i = hint;
  if ((i & 1) != size_t(colour)) ++i;
  return i;
}

}  // namespace

void FaxRowChanges(const uint8_t* Row, int32_t Width, TFaxChanges& Out) {
  Out.clear();
  int colour = 0;
  int32_t x = 0;
  while (x < Width) {
    const uint8_t same = colour == 0 ? 0x00 : 0xFF;
    if ((x & 7) == 0 && Row[x >> 3] == same) {
      x += 8;
      continue;
    }
    const int bit = (Row[x >> 3] >> (7 - (x & 7))) & 1;
    if (bit != colour) {
      Out.push_back(x);
      colour = bit;
    }
    ++x;
  }
}

// ---------------------------------------------------------------- decoding

TFaxDecoder::TFaxDecoder(int32_t Width, TFaxCoding Coding, int32_t FillOrder, bool EOLHandling)
    : fWidth(std::max(Width, 0)), fCoding(Coding), fReversed(FillOrder == 2), fEOLHandling(EOLHandling) {
  CloseReference({}, fRef, fWidth);
}

void TFaxDecoder::Start(std::span<const uint8_t> Data) {
  fData = Data;
  fBits = int64_t(Data.size()) * 8;
  fPos = 0;
  CloseReference({}, fRef, fWidth);
}

uint32_t TFaxDecoder::Peek(int n) const {
  const int64_t byte = fPos >> 3;
  const int64_t size = int64_t(fData.size());
  uint32_t w = 0;
  for (int64_t i = byte; i < byte + 4; ++i) {
    const uint8_t b = i < size ? fData[size_t(i)] : 0;
    w = w << 8 | (fReversed ? kReversed[b] : b);
  }
  return (w << (fPos & 7)) >> (32 - n);
}

void TFaxDecoder::NextRow(uint8_t* Row, bool BlackIsSet) {
  fCur.clear();
  if (fCoding == fcMH) {
    Decode1D();
    fPos = (fPos + 7) & ~int64_t(7);  // every row starts on a byte
  } else if (fCoding == fcGroup3_1D) {
    Decode1D();
  } else {
    Decode2D();
  }
  if (fCoding == fcGroup3_2D || fCoding == fcGroup4) CloseReference(fCur, fRef, fWidth);
  const size_t bytes = (size_t(fWidth) + 7) / 8;
  std::memset(Row, BlackIsSet ? 0x00 : 0xFF, bytes);
  for (size_t i = 0; i < fCur.size(); i += 2) {
    const int32_t end = i + 1 < fCur.size() ? fCur[i + 1] : fWidth;
    FillPixels(Row, fCur[i], std::min(end, fWidth), BlackIsSet);
  }
}

// A run of make-up codes and a terminating code; -1 for an invalid code or an
// EOL (not taken), or when the data ends.
int32_t TFaxDecoder::ReadRun(int colour) {
  int32_t total = 0;
  while (!AtEnd()) {
    const TFaxMatch m = FaxRunCode(colour, Peek(13));
    if (m.Length == 0 || m.Value == kFaxEOL) return -1;
    fPos += m.Length;
    total = std::min(total + m.Value, fWidth);
    if (m.Value < 64) return total;
  }
  return -1;
}

void TFaxDecoder::Decode1D() {
  int32_t pos = 0;
  int colour = 0;
  bool makeUp = false, any = false;
  const size_t limit = size_t(fWidth) * kMaxChangesPerPixel + 8;
  while ((pos < fWidth || makeUp) && !AtEnd() && fCur.size() < limit) {
    const TFaxMatch m = FaxRunCode(colour, Peek(13));
    if (m.Length == 0) {
      ++fPos;  // not a code: one bit further
      continue;
    }
    if (m.Value == kFaxEOL) {
      if (any) return;  // the next row reads it
      fPos += m.Length;
      continue;
    }
    fPos += m.Length;
    any = true;
    pos = std::min(pos + m.Value, fWidth);
    makeUp = m.Value >= 64;
    if (!makeUp) {
      Push(pos);
      colour ^= 1;
    }
  }
}

void TFaxDecoder::Decode2D() {
  int32_t a0 = -1;
  int colour = 0;
  bool first = true;
  size_t hint = 0;
  const size_t limit = size_t(fWidth) * kMaxChangesPerPixel + 8;
  while (a0 < fWidth && !AtEnd() && fCur.size() < limit) {
    const int64_t at = fPos;
    const TFaxMatch m = FaxModeCode(Peek(12));
    if (m.Length == 0 || (m.Value == fmZeros12 && !fEOLHandling)) {
      ++fPos;
      continue;
    }
    fPos += m.Length;
    int mode = m.Value;
    if (mode == fmZeros12) {  // fill, then the 1 of the EOL
      while (!AtEnd() && Peek(1) == 0) ++fPos;
      ++fPos;
      mode = fmEOL;
    }
    const int32_t start = std::max(a0, 0);
    switch (mode) {
      case fmEOL:
        if (!first) {
          fPos = at;  // the next row reads it
          return;
        }
        if (fEOLHandling && !AtEnd()) {
          const bool oneDimensional = Peek(1) == 1;
          ++fPos;
          if (oneDimensional) {
            Decode1D();
            return;
          }
        }
        continue;
      case fmPass: {
        const size_t b1 = FindB1(fRef, a0, colour, hint);
        a0 = std::max(fRef[b1 + 1], start);
        break;
      }
      case fmHorizontal: {
        const int32_t r1 = std::max(ReadRun(colour), 0);
        const int32_t r2 = std::max(ReadRun(colour ^ 1), 0);
        const int32_t a1 = std::min(start + r1, fWidth);
        const int32_t a2 = std::min(a1 + r2, fWidth);
        Push(a1);
        Push(a2);
        a0 = a2;
        break;
      }
      case fmExtension1D:
      case fmExtension2D: Uncompressed(a0, colour); break;
      default: {  // vertical: VL3 .. VR3
        const size_t b1 = FindB1(fRef, a0, colour, hint);
        const int32_t a1 = std::clamp(fRef[b1] + (mode - fmV0), start, fWidth);
        Push(a1);
        a0 = a1;
        colour ^= 1;
        break;
      }
    }
    first = false;
  }
}

// Uncompressed mode: codes of n 0 bits and a 1. n of 0 to 4: n white pixels
// and a black one; 5: five white pixels; 6 to 10: n - 6 white pixels, then a
// tag bit giving the colour of the next run, and coding goes back to the modes.
void TFaxDecoder::Uncompressed(int32_t& a0, int& colour) {
  int32_t pos = std::max(a0, 0);
  const auto emit = [&](int c, int32_t n) {
    n = std::min(n, fWidth - pos);
    if (n <= 0) return;
    if (int(fCur.size() & 1) != c) Push(pos);
    pos += n;
  };
  while (!AtEnd() && pos <= fWidth) {
    int zeros = 0;
    while (zeros < 11 && !AtEnd() && Peek(1) == 0) ++zeros, ++fPos;
    if (zeros == 11 || AtEnd()) break;  // not a code of this mode
    ++fPos;
    if (zeros <= 4) {
      emit(0, zeros);
      emit(1, 1);
    } else if (zeros == 5) {
      emit(0, 5);
    } else {
      emit(0, zeros - 6);
      colour = AtEnd() ? 0 : int(Peek(1));
      ++fPos;
      break;
    }
  }
  if (int(fCur.size() & 1) != colour) Push(pos);
  a0 = pos;
}

// ---------------------------------------------------------------- encoding

TFaxRowCoder::TFaxRowCoder(int32_t Width, bool Reversed) : fWidth(std::max(Width, 0)), fReversed(Reversed) {
  CloseReference({}, fRef, fWidth);
}

void TFaxRowCoder::Put(uint32_t Bits, int Length) {
  fAcc = fAcc << Length | (Bits & ((1u << Length) - 1));
  fPending += Length;
  while (fPending >= 8) {
    fPending -= 8;
    const uint8_t b = uint8_t(fAcc >> fPending);
    fBytes.push_back(fReversed ? kReversed[b] : b);
  }
}

void TFaxRowCoder::Pad() {
  if (fPending > 0) Put(0, 8 - fPending);
}

void TFaxRowCoder::PutRun(int Colour, int32_t Run) {
  while (Run >= 64) {
    const int32_t part = Run <= 2560 ? Run / 64 * 64 : 2560;
    PutCode(FaxMakeUpCode(Colour, part));
    Run -= part;
  }
  PutCode(FaxTerminatingCode(Colour, Run));
}

void TFaxRowCoder::ResetReference() { CloseReference({}, fRef, fWidth); }

void TFaxRowCoder::Keep() {
  fRef.swap(fCur);
  fRef.insert(fRef.end(), kSentinels, fWidth);
}

void TFaxRowCoder::Row1D(const uint8_t* Row) {
  FaxRowChanges(Row, fWidth, fCur);
  int32_t at = 0;
  int colour = 0;
  for (const int32_t change : fCur) {
    PutRun(colour, change - at);
    at = change;
    colour ^= 1;
  }
  // The last run reaches the row's end: a row ending black gets no white run of 0 after it.
  PutRun(colour, fWidth - at);
  Keep();
}

void TFaxRowCoder::Row2D(const uint8_t* Row) {
  FaxRowChanges(Row, fWidth, fCur);
  Code2D();
  Keep();
}

void TFaxRowCoder::Code2D() {
  const TFaxChanges& cur = fCur;
  const TFaxCode* modes = FaxModeCodes().data();
  const auto element = [&](size_t i) { return i < cur.size() ? cur[i] : fWidth; };
  int32_t a0 = -1;
  int colour = 0;
  size_t i1 = 0;  // index of a1 in the coding line
  size_t hint = 0;
  while (a0 < fWidth) {
    const int32_t a1 = element(i1);
    const size_t b1i = FindB1(fRef, a0, colour, hint);
    const int32_t b1 = fRef[b1i], b2 = fRef[b1i + 1];
    if (b2 < a1) {
      PutCode(modes[fmPass]);
      a0 = b2;
    } else if (std::abs(a1 - b1) <= 3) {
      PutCode(modes[fmV0 + (a1 - b1)]);
      a0 = a1;
      colour ^= 1;
      ++i1;
    } else {
      const int32_t a2 = element(i1 + 1);
      PutCode(modes[fmHorizontal]);
      PutRun(colour, a1 - std::max(a0, 0));
      PutRun(colour ^ 1, a2 - a1);
      a0 = a2;
      i1 += 2;
    }
  }
}

TFaxEncoder::TFaxEncoder(int32_t Width, TFaxCoding Coding, int32_t FillOrder)
    : fCoding(Coding), fCoder(Width, FillOrder == 2) {}

void TFaxEncoder::Code(const uint8_t* Row) {
  const bool twoD = fCoding == fcGroup4 || (fCoding == fcGroup3_2D && !fFirstRow);
  if (fCoding == fcGroup3_1D || fCoding == fcGroup3_2D) fCoder.PutEOL();
  if (fCoding == fcGroup3_2D) fCoder.Put(twoD ? 0 : 1, 1);
  if (twoD)
    fCoder.Row2D(Row);
  else
    fCoder.Row1D(Row);
  if (fCoding == fcMH) fCoder.Pad();
  fFirstRow = false;
}

std::vector<uint8_t> TFaxEncoder::TakeBytes() {
  std::vector<uint8_t> out;
  out.swap(fCoder.Bytes());
  return out;
}

void TFaxEncoder::Write(raster::TPxStream& Stream, std::atomic<bool>* Aborting) {
  std::vector<uint8_t>& bytes = fCoder.Bytes();
  if (!bytes.empty()) raster::SafeStreamWrite(Stream, Aborting, bytes.data(), int64_t(bytes.size()));
  bytes.clear();
}

void TFaxEncoder::Row(const uint8_t* Row, raster::TPxStream& Stream, std::atomic<bool>* Aborting) {
  Code(Row);
  Write(Stream, Aborting);
}

void TFaxEncoder::Finish(raster::TPxStream& Stream, std::atomic<bool>* Aborting) {
  if (fCoding == fcGroup3_2D) fCoder.PutEOL();
  if (fCoding == fcGroup4) fCoder.PutEOL(), fCoder.PutEOL();
  fCoder.Pad();
  Write(Stream, Aborting);
  fFirstRow = true;
  fCoder.ResetReference();
}

}  // namespace codecs
