// TIFF LZW: codes of 9 to 12 bits, most significant bit first, Clear 256,
// EOI 257, the code width growing one code early (at 511, 1023 and 2047).
// The decoder keeps its table as prefix links, so no entry needs memory of
// its own; the encoder finds strings through an open-addressing hash table.
#include "imageio/formats/NativeCodecs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "raster/core/PxBits.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEOI = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableSize = 4096;
constexpr int32_t kMaxWidth = 12;

// The width of the codes read after the table reached next entries.
int32_t WidthFor(int32_t next) { return next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9; }

struct TDecoder {
  const uint8_t* Data = nullptr;
  int64_t Length = 0;
  int64_t BitPos = 0;
  bool Reversed = false;
  int32_t LineSize = 0;
  int32_t Width = 9;
  int32_t Next = kFirstFree;
  int32_t Prev = -1;
  bool Ended = false;
  // LineSize + the longest string; the first row's bytes start as zeros.
  std::unique_ptr<uint8_t[]> Out;
  size_t Held = 0;  // bytes of Out decoded and not yet handed out
  // Entries from kFirstFree on are written before they are read.
  std::array<uint16_t, kTableSize> Prefix;
  std::array<uint8_t, kTableSize> Suffix;
  std::array<uint8_t, kTableSize> First;
  std::array<uint16_t, kTableSize> StrLen;

  TDecoder(const uint8_t* data, int64_t length, int32_t lineSize, int32_t fillOrder)
      : Data(data), Length(std::max<int64_t>(length, 0)), Reversed(fillOrder == 2), LineSize(lineSize),
        Out(std::make_unique_for_overwrite<uint8_t[]>(size_t(lineSize) + kTableSize)) {
    std::memset(Out.get(), 0, size_t(lineSize));
    for (int32_t i = 0; i < 256; ++i) {
      Suffix[size_t(i)] = First[size_t(i)] = uint8_t(i);
      StrLen[size_t(i)] = 1;
    }
  }

  uint32_t ByteAt(int64_t i) const {
    if (i >= Length) return 0;
    return Reversed ? raster::ReversedBits(Data[i]) : Data[i];
  }

  // The next code; the end of the data reads as EOI.
  int32_t ReadCode() {
    if (BitPos + Width > Length * 8) return kEOI;
    const int64_t byte = BitPos >> 3;
    const uint32_t window = ByteAt(byte) << 24 | ByteAt(byte + 1) << 16 | ByteAt(byte + 2) << 8;
    const int32_t code = int32_t((window << (BitPos & 7)) >> (32 - Width));
    BitPos += Width;
    return code;
  }

  // Appends the string of code at Held.
  void Emit(int32_t code) {
    const size_t n = StrLen[size_t(code)];
    uint8_t* start = Out.get() + Held;
    uint8_t* end = start + n;
    for (int32_t c = code; end > start; c = Prefix[size_t(c)]) *--end = Suffix[size_t(c)];
    Held += n;
  }

  // Adds string(prefix) + byte; false when the table is full.
  bool Add(int32_t prefix, uint8_t byte) {
    if (Next >= kTableSize) return false;
    Prefix[size_t(Next)] = uint16_t(prefix);
    Suffix[size_t(Next)] = byte;
    First[size_t(Next)] = First[size_t(prefix)];
    StrLen[size_t(Next)] = uint16_t(StrLen[size_t(prefix)] + 1);
    ++Next;
    Width = std::min(WidthFor(Next), kMaxWidth);
    return true;
  }

  // One code into Out; false on broken data. Sets Ended at EOI.
  bool Step() {
    int32_t c = ReadCode();
    while (c == kClear) {
      Width = 9;
      Next = kFirstFree;
      Prev = -1;
      c = ReadCode();
    }
    if (c == kEOI) {
      Ended = true;
      return true;
    }
    if (Prev < 0) {
      // The first code of the strip or after Clear must be a literal.
      if (c >= 256) return false;
      Emit(c);
      Prev = c;
      return true;
    }
    if (c < Next) {
      Emit(c);
      if (!Add(Prev, First[size_t(c)])) return false;
    } else if (c == Next) {
      if (!Add(Prev, First[size_t(Prev)])) return false;
      Emit(c);
    } else {
      Ended = true;
      return true;
    }
    Prev = c;
    return true;
  }

  uint8_t* Row() {
    const size_t line = size_t(LineSize);
    if (Held > line) {
      std::memmove(Out.get(), Out.get() + line, Held - line);
      Held -= line;
    } else {
      Held = 0;
    }
    while (Held < line && !Ended)
      if (!Step()) return nullptr;
    return Out.get();
  }
};

constexpr int32_t kHashSize = 5003;
constexpr int32_t kBlockSize = 254;
constexpr int32_t kMaxFree = 4093;  // past this the encoder clears its table

void WriteOrAbort(raster::TPxStream& stream, const uint8_t* bytes, int64_t count, TProgressRec& progress) {
  if (count > 0) raster::SafeStreamWrite(stream, progress.Aborting, bytes, count);
}

struct TEncoder {
  raster::TPxStream& Stream;
  int32_t Width = 9;
  int32_t MaxCode = 511;
  int32_t Next = kFirstFree;
  bool ClearPending = false;
  uint32_t Bits = 0;
  int32_t BitCount = 0;
  std::array<uint8_t, kBlockSize> Block{};
  int32_t BlockLen = 0;
  std::array<int32_t, kHashSize> Keys{};
  std::array<uint16_t, kHashSize> Codes{};
  int32_t Prefix = -1;
  bool Failed = false;

  explicit TEncoder(raster::TPxStream& s) : Stream(s) { Keys.fill(-1); }

  void FlushBlock(TProgressRec& progress) {
    if (!Failed) WriteOrAbort(Stream, Block.data(), BlockLen, progress);
    if (progress.IsAborting()) Failed = true;
    BlockLen = 0;
  }

  void PutByte(uint8_t b, TProgressRec& progress) {
    Block[size_t(BlockLen++)] = b;
    if (BlockLen == kBlockSize) FlushBlock(progress);
  }

  void Put(int32_t code, TProgressRec& progress) {
    Bits |= uint32_t(code) << (32 - Width - BitCount);
    BitCount += Width;
    while (BitCount >= 8) {
      PutByte(uint8_t(Bits >> 24), progress);
      Bits <<= 8;
      BitCount -= 8;
    }
    if (ClearPending) {
      Width = 9;
      MaxCode = 511;
      ClearPending = false;
    } else if (Next >= MaxCode && Width < kMaxWidth) {
      ++Width;
      MaxCode = (1 << Width) - 1;
    }
  }

  void Clear(TProgressRec& progress) {
    Keys.fill(-1);
    Next = kFirstFree;
    ClearPending = true;
    Put(kClear, progress);
  }

  void Encode(const uint8_t* row, int32_t len, TProgressRec& progress) {
    int32_t i = 0;
    if (Prefix < 0 && len > 0) Prefix = row[i++];
    for (; i < len; ++i) {
      const int32_t c = row[i];
      const int32_t key = (c << 12) | Prefix;
      int32_t slot = (c << 4) ^ Prefix;
      const int32_t step = slot == 0 ? 1 : kHashSize - slot;
      while (Keys[size_t(slot)] >= 0 && Keys[size_t(slot)] != key) {
        slot -= step;
        if (slot < 0) slot += kHashSize;
      }
      if (Keys[size_t(slot)] == key) {
        Prefix = Codes[size_t(slot)];
        continue;
      }
      Put(Prefix, progress);
      if (Next > kMaxFree) {
        Clear(progress);
      } else {
        Keys[size_t(slot)] = key;
        Codes[size_t(slot)] = uint16_t(Next++);
      }
      Prefix = c;
    }
  }

  void Finish(TProgressRec& progress) {
    if (Prefix >= 0) Put(Prefix, progress);
    Put(kEOI, progress);
    if (BitCount > 0) PutByte(uint8_t(Bits >> 24), progress);
    FlushBlock(progress);
  }
};

}  // namespace

uint8_t* DecodeTIFFLZW(const uint8_t* CompBuf, int64_t CompLen, int32_t LineSize, void*& Id, int32_t FillOrder) {
  if (CompBuf == nullptr) {
    std::unique_ptr<TDecoder> state(static_cast<TDecoder*>(Id));
    Id = nullptr;
    return nullptr;
  }
  if (LineSize <= 0) return nullptr;
  if (Id == nullptr) Id = std::make_unique<TDecoder>(CompBuf, CompLen, LineSize, FillOrder).release();
  auto* d = static_cast<TDecoder*>(Id);
  if (d->LineSize != LineSize) return nullptr;
  return d->Row();
}

void EncodeTIFFLZW(const uint8_t* indata, int32_t inputlen, raster::TPxStream& outstream, void*& id,
                   TProgressRec& Progress) {
  if (indata == nullptr) {
    std::unique_ptr<TEncoder> e(static_cast<TEncoder*>(id));
    id = nullptr;
    if (e) e->Finish(Progress);
    return;
  }
  if (id == nullptr) {
    auto e = std::make_unique<TEncoder>(outstream);
    e->Put(kClear, Progress);
    id = e.release();
  }
  static_cast<TEncoder*>(id)->Encode(indata, std::max(inputlen, 0), Progress);
}

}  // namespace codecs
