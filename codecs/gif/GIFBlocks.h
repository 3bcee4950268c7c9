// The block layout of GIF files shared by the reader and the rewriters: the
// header, colour tables, and a cursor that walks blocks and their sub-blocks.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace codecs::gif {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kControlLabel = 0xF9;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr int32_t kHeaderSize = 13;
constexpr int32_t kDescriptorSize = 9;

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Append16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// The signature and logical screen descriptor.
struct THeader {
  std::array<uint8_t, kHeaderSize> Bytes{};
  bool IsGIF() const { return Bytes[0] == 'G' && Bytes[1] == 'I' && Bytes[2] == 'F'; }
  int32_t Width() const { return Get16(&Bytes[6]); }
  int32_t Height() const { return Get16(&Bytes[8]); }
  bool HasTable() const { return (Bytes[10] & 0x80) != 0; }
  int32_t TableBytes() const { return 3 << ((Bytes[10] & 7) + 1); }
  void ForceGIF89a() { std::memcpy(Bytes.data(), "GIF89a", 6); }
};

// A colour table as read: 256 entries, those the file does not give black.
struct TColourTable {
  std::array<raster::TRGB, 256> Entries{};
  int32_t Bits = 0;  // entries given: 2^Bits; 0 when the file has no table
  // R,G,B triples of Bytes (whatever of them is there) become B,G,R entries.
  void Assign(const std::vector<uint8_t>& Bytes, int32_t TableBits) {
    Entries.fill({});
    Bits = TableBits;
    for (size_t i = 0; i + 2 < Bytes.size() && i / 3 < Entries.size(); i += 3)
      Entries[i / 3] = raster::TRGB{Bytes[i + 2], Bytes[i + 1], Bytes[i]};
  }
};

// Walks a GIF stream from its current position to its end, optionally
// copying what it reads into an output buffer.
class TCursor {
 public:
  explicit TCursor(raster::TPxStream& Stream) : fStream(Stream), fPos(Stream.Position()), fEnd(Stream.Size()) {}

  bool AtEnd() const { return fPos >= fEnd; }
  int64_t Left() const { return fEnd - fPos; }
  int64_t Position() const { return fPos; }
  void SetPosition(int64_t Pos) {
    fPos = Pos;
    fStream.SetPosition(Pos);
  }
  // The stream moved by someone else (the LZW decoder).
  void Resync() { fPos = fStream.Position(); }

  // One byte, or -1 at the end of the data.
  int32_t Byte() {
    uint8_t b = 0;
    if (AtEnd() || fStream.Read(&b, 1) != 1) return -1;
    ++fPos;
    return b;
  }
  // Count bytes appended to Out; false when the data ends first (what there was is kept).
  bool Bytes(int64_t Count, std::vector<uint8_t>& Out) {
    const int64_t n = std::min(Count, Left());
    const size_t at = Out.size();
    Out.resize(at + size_t(std::max<int64_t>(n, 0)));
    const int64_t got = n > 0 ? fStream.Read(Out.data() + at, n) : 0;
    Out.resize(at + size_t(std::max<int64_t>(got, 0)));
    fPos += std::max<int64_t>(got, 0);
    return got == Count;
  }
  // Sub-blocks up to and including the zero terminator; with Copy, every byte
  // read (lengths and data) is appended to it. False when the data ends
  // before the terminator.
  bool SubBlocks(std::vector<uint8_t>* Copy) {
    std::vector<uint8_t> scratch;
    for (;;) {
      const int32_t length = Byte();
      if (length < 0) return false;  // no terminator: the data ended between sub-blocks
      if (Copy != nullptr) Copy->push_back(uint8_t(length));
      if (length == 0) return true;
      if (Copy != nullptr) {
        if (!Bytes(length, *Copy)) return false;
      } else if (length > Left()) {
        SetPosition(fEnd);
        return false;
      } else {
        SetPosition(fPos + length);
      }
    }
  }

 private:
  raster::TPxStream& fStream;
  int64_t fPos;
  int64_t fEnd;
};

// The sub-blocks of an application extension that is a looping block
// ("NETSCAPE2.0", or "ANIMEXTS1.0" of the same layout).
inline bool IsLoopBlock(const std::vector<uint8_t>& Blocks) {
  return Blocks.size() >= 12 && Blocks[0] == 11 &&
         (std::memcmp(&Blocks[1], "NETSCAPE2.0", 11) == 0 || std::memcmp(&Blocks[1], "ANIMEXTS1.0", 11) == 0);
}

// The loop count of a looping block (0 forever), -1 for any other application extension.
inline int32_t LoopCountOf(const std::vector<uint8_t>& Blocks) {
  if (!IsLoopBlock(Blocks) || Blocks.size() < 16 || Blocks[12] < 3 || Blocks[13] != 1) return -1;
  return Get16(&Blocks[14]);
}

// The header at the cursor; false (nothing more read than the header) when it is no GIF.
inline bool ReadHeader(TCursor& Cursor, THeader& Header) {
  std::vector<uint8_t> bytes;
  Cursor.Bytes(kHeaderSize, bytes);
  if (bytes.size() < size_t(kHeaderSize)) return false;
  std::copy(bytes.begin(), bytes.end(), Header.Bytes.begin());
  return Header.IsGIF();
}

// Starts the rewrite of the GIF at the cursor: Out gets its header, signed
// "GIF89a", and its global table. For no GIF the stream is set back to where
// it was and the answer is false. A global table cut short by the end of the
// data is completed with black entries (as the reader reads it), so that what
// follows it never lands where the table's bytes belong.
inline bool BeginRewrite(TCursor& Cursor, std::vector<uint8_t>& Out) {
  const int64_t start = Cursor.Position();
  THeader header;
  if (!ReadHeader(Cursor, header)) {
    Cursor.SetPosition(start);
    return false;
  }
  header.ForceGIF89a();
  Out.assign(header.Bytes.begin(), header.Bytes.end());
  if (header.HasTable() && !Cursor.Bytes(header.TableBytes(), Out)) Out.resize(kHeaderSize + header.TableBytes(), 0);
  return true;
}

}  // namespace codecs::gif
