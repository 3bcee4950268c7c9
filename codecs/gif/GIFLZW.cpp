// The variable-length LZW coding of GIF image data: the decoder gathers a
// frame's sub-blocks and unpacks its codes into palette indices in pixel
// order; the encoder packs indices with a hashed string table into sub-blocks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gif/GIFCodec.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

constexpr int32_t kMaxCodes = 4096;
constexpr int32_t kMaxCodeBits = 12;
// Minimum code sizes a frame may give: from 2 up to the one whose first codes
// are already 12 bits wide (the table then holds 2046 strings after the roots).
constexpr int32_t kMinCodeSizeLow = 2;
constexpr int32_t kMinCodeSizeHigh = kMaxCodeBits - 1;

// Rows top to bottom, or the four interlace passes (start row, step).
class TPixelCursor {
 public:
  TPixelCursor(int32_t Width, int32_t Height, bool Interlaced)
      : fWidth(Width), fHeight(Height), fInterlaced(Interlaced) {}

  // The row being filled; >= Height once every row has been visited.
  int32_t Row() const { return fRow; }
  int32_t Column() const { return fColumn; }
  bool Done() const { return fRow >= fHeight; }
  // How far the pixels came, for a frame whose data ended before its last pixel.
  std::string Reached() const {
    if (!fInterlaced) return imageio::RowsHeldText("GIF", fRow, fHeight);
    return "the GIF data ends in its interlace pass " + std::to_string(fPass + 1) + " of 4";
  }

  // Moves one pixel on.
  void Next() {
    if (++fColumn < fWidth) return;
    fColumn = 0;
    if (!fInterlaced) {
      ++fRow;
      return;
    }
    fRow += kSteps[fPass];
    while (fRow >= fHeight && fPass < 3) {
      ++fPass;
      fRow = kStarts[fPass];
    }
  }

 private:
  static constexpr std::array<int32_t, 4> kStarts{0, 4, 2, 1};
  static constexpr std::array<int32_t, 4> kSteps{8, 8, 4, 2};
  int32_t fWidth, fHeight;
  bool fInterlaced;
  int32_t fRow = 0, fColumn = 0, fPass = 0;
};

// Reads the sub-blocks up to the terminator (or the end of the data) into Data;
// false when they hold more bytes than one blob may. Cut tells whether the file ended first.
bool GatherSubBlocks(raster::TPxStream& Stream, std::vector<uint8_t>& Data, bool& Cut) {
  uint8_t block[256];
  Cut = false;
  for (;;) {
    uint8_t length = 0;
    if (Stream.Read(&length, 1) != 1) return Cut = true;
    if (length == 0) return true;
    const int64_t got = Stream.Read(block, length);
    Data.insert(Data.end(), block, block + got);
    if (!raster::PxBlobWithinLimits(int64_t(Data.size()))) return false;
    if (got < length) return Cut = true;
  }
}

// Codes of the current size, least significant bit first.
class TCodeReader {
 public:
  explicit TCodeReader(const std::vector<uint8_t>& Data) : fData(Data) {}
  bool AtEnd() const { return fPos >= fData.size() && fBits == 0; }
  // True when fewer than Size bits are left (the code cannot be completed).
  bool Read(int32_t Size, int32_t& Code) {
    while (fBits < Size && fPos < fData.size()) {
      fReservoir |= uint32_t(fData[fPos++]) << fBits;
      fBits += 8;
    }
    if (fBits < Size) return false;
    Code = int32_t(fReservoir & ((1u << Size) - 1));
    fReservoir >>= Size;
    fBits -= Size;
    return true;
  }
  // Whole bytes of data not read yet.
  bool BytesLeft() const { return fPos < fData.size(); }

 private:
  const std::vector<uint8_t>& fData;
  size_t fPos = 0;
  uint32_t fReservoir = 0;
  int32_t fBits = 0;
};

// The decoder's string table and output.
class TLZWDecoder {
 public:
  TLZWDecoder(int32_t MinCodeSize, int32_t Width, int32_t Height, bool Interlaced, uint8_t* FData)
      : fMin(MinCodeSize), fClear(1 << MinCodeSize), fEnd(fClear + 1), fCursor(Width, Height, Interlaced),
        fWidth(Width), fData(FData) {
    for (int32_t i = 0; i < fClear; ++i) {
      fSuffix[size_t(i)] = uint8_t(i);
      fFirst[size_t(i)] = uint8_t(i);
    }
    Reset();
  }

  const TPixelCursor& Cursor() const { return fCursor; }

  // Decodes the codes of Data; false on inconsistent data.
  bool Run(const std::vector<uint8_t>& Data) {
    TCodeReader reader(Data);
    int32_t code = 0;
    bool afterClear = false;
    while (!fCursor.Done() && reader.Read(fCodeSize, code)) {
      // An end code straight after a clear code with data behind it is damage.
      if (code == fEnd) return !(afterClear && reader.BytesLeft());
      afterClear = code == fClear;
      if (afterClear) {
        Reset();
        continue;
      }
      if (!Decode(code)) return false;
    }
    return true;
  }

 private:
  void Reset() {
    fCodeSize = fMin + 1;
    fNext = fEnd + 1;
    fLimit = 1 << fCodeSize;
    fPrevious = -1;
  }

  bool Decode(int32_t code) {
    if (code > fNext || (code == fNext && fPrevious < 0)) return false;
    if (code == fNext && fNext >= kMaxCodes) return false;
    const bool grows = fPrevious >= 0 && fNext < kMaxCodes;
    if (code == fNext) {
      // The previous string followed by its own first byte.
      AddEntry(fFirst[size_t(fPrevious)]);
      Emit(code);
    } else {
      Emit(code);
      if (grows) AddEntry(fFirst[size_t(code)]);
    }
    fPrevious = code;
    return true;
  }

  void AddEntry(uint8_t first) {
    fPrefix[size_t(fNext)] = int16_t(fPrevious);
    fSuffix[size_t(fNext)] = first;
    fFirst[size_t(fNext)] = fFirst[size_t(fPrevious)];
    ++fNext;
    if (fNext >= fLimit && fCodeSize < kMaxCodeBits) {
      ++fCodeSize;
      fLimit <<= 1;
    }
  }

  // Writes the string of code in pixel order.
  void Emit(int32_t code) {
    size_t depth = 0;
    for (int32_t c = code; c >= 0 && depth < fStack.size(); c = c < fClear ? -1 : fPrefix[size_t(c)])
      fStack[depth++] = fSuffix[size_t(c)];
    while (depth > 0 && !fCursor.Done()) {
      fData[int64_t(fCursor.Row()) * fWidth + fCursor.Column()] = fStack[--depth];
      fCursor.Next();
    }
  }

  int32_t fMin, fClear, fEnd;
  int32_t fCodeSize = 0, fNext = 0, fLimit = 0, fPrevious = -1;
  TPixelCursor fCursor;
  int32_t fWidth;
  uint8_t* fData;
  std::array<int16_t, kMaxCodes> fPrefix{};
  std::array<uint8_t, kMaxCodes> fSuffix{};
  std::array<uint8_t, kMaxCodes> fFirst{};
  std::array<uint8_t, kMaxCodes> fStack{};
};

// ---- encoder

constexpr int32_t kHashSize = 5003;
constexpr int32_t kHashShift = 4;

// Packs codes into bytes and the bytes into sub-blocks of up to 254 bytes.
class TCodePacker {
 public:
  explicit TCodePacker(raster::TPxStream& Stream) : fStream(Stream) {}
  void Put(int32_t code, int32_t size) {
    fAccumulator |= uint32_t(code) << fBits;
    fBits += size;
    while (fBits >= 8) {
      PutByte(uint8_t(fAccumulator));
      fAccumulator >>= 8;
      fBits -= 8;
    }
  }
  // The last partial byte, the last sub-block and the terminator.
  void Finish() {
    if (fBits > 0) PutByte(uint8_t(fAccumulator));
    fAccumulator = 0;
    fBits = 0;
    FlushBlock();
    const uint8_t terminator = 0;
    fStream.Write(&terminator, 1);
  }

 private:
  void PutByte(uint8_t b) {
    fBlock[size_t(++fBlock[0])] = b;
    if (fBlock[0] == 254) FlushBlock();
  }
  void FlushBlock() {
    if (fBlock[0] > 0) fStream.Write(fBlock.data(), int64_t(fBlock[0]) + 1);
    fBlock[0] = 0;
  }
  raster::TPxStream& fStream;
  uint32_t fAccumulator = 0;
  int32_t fBits = 0;
  std::array<uint8_t, 255> fBlock{};
};

class TLZWEncoder {
 public:
  TLZWEncoder(raster::TPxStream& Stream, int32_t MinCodeSize)
      : fPacker(Stream), fInitBits(MinCodeSize + 1), fClear(1 << MinCodeSize), fEnd(fClear + 1) {
    fCodeSize = fInitBits;
    fMaxCode = (1 << fCodeSize) - 1;
    fNext = fClear + 2;
    fKeys.fill(-1);
    Output(fClear);
  }

  void Add(int32_t c) {
    if (fPrefix < 0) {
      fPrefix = c;
      return;
    }
    const int32_t key = (c << kMaxCodeBits) + fPrefix;
    int32_t slot = (c << kHashShift) ^ fPrefix;
    const int32_t displacement = slot == 0 ? 1 : kHashSize - slot;
    while (fKeys[size_t(slot)] >= 0) {
      if (fKeys[size_t(slot)] == key) {
        fPrefix = fCodes[size_t(slot)];
        return;
      }
      slot -= displacement;
      if (slot < 0) slot += kHashSize;
    }
    Output(fPrefix);
    if (fNext < kMaxCodes) {
      fCodes[size_t(slot)] = int16_t(fNext++);
      fKeys[size_t(slot)] = key;
    } else {
      fKeys.fill(-1);
      fNext = fClear + 2;
      fClearPending = true;
      Output(fClear);
    }
    fPrefix = c;
  }

  void Finish() {
    if (fPrefix >= 0) Output(fPrefix);
    Output(fEnd);
    fPacker.Finish();
  }

 private:
  void Output(int32_t code) {
    fPacker.Put(code, fCodeSize);
    if (fNext <= fMaxCode && !fClearPending) return;
    if (fClearPending) {
      fCodeSize = fInitBits;
      fMaxCode = (1 << fCodeSize) - 1;
      fClearPending = false;
    } else {
      ++fCodeSize;
      fMaxCode = fCodeSize == kMaxCodeBits ? kMaxCodes : (1 << fCodeSize) - 1;
    }
  }

  TCodePacker fPacker;
  int32_t fInitBits, fClear, fEnd;
  int32_t fCodeSize = 0, fMaxCode = 0, fNext = 0;
  bool fClearPending = false;
  int32_t fPrefix = -1;
  std::array<int32_t, kHashSize> fKeys{};
  std::array<int16_t, kHashSize> fCodes{};
};

}  // namespace

void DecodeGIFLZW(raster::TPxStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData) {
  const int64_t start = Stream.Position();
  uint8_t minCodeSize = 0;
  if (Stream.Read(&minCodeSize, 1) != 1 || minCodeSize < kMinCodeSizeLow || minCodeSize > kMinCodeSizeHigh) {
    Stream.SetPosition(start);
    return;
  }
  std::vector<uint8_t> data;
  bool cut = false;
  bool ok = GatherSubBlocks(Stream, data, cut);
  if (ok && !data.empty() && Width > 0 && Height > 0 && FData != nullptr) {
    auto decoder = std::make_unique<TLZWDecoder>(minCodeSize, Width, Height, Interlaced, FData);
    ok = decoder->Run(data);
    // The file ended inside the frame's data before its last pixel: the pixels it reached are
    // kept, and the run says the file ended early.
    if (ok && cut && !decoder->Cursor().Done()) imageio::KeepDecodeWarning(decoder->Cursor().Reached());
  }
  if (!ok) Stream.SetPosition(start);
}

void EncodeGIFLZW(raster::TPxStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* FData,
                  int32_t BitsPerPixel) {
  const int32_t minCodeSize = std::clamp(BitsPerPixel, 2, 8);
  const uint8_t first = uint8_t(minCodeSize);
  Stream.Write(&first, 1);
  auto encoder = std::make_unique<TLZWEncoder>(Stream, minCodeSize);
  if (Width > 0 && Height > 0) {
    TPixelCursor cursor(Width, Height, Interlaced);
    for (; !cursor.Done(); cursor.Next())
      encoder->Add(FData[int64_t(cursor.Row()) * Width + cursor.Column()] & ((1 << minCodeSize) - 1));
  }
  encoder->Finish();
}

}  // namespace codecs
