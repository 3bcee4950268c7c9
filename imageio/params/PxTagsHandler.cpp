// Maker-note recognition, rebuilding into a little-endian directory, and writing back.
#include "imageio/params/PxTagsHandler.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "raster/core/PxLimits.h"

namespace imageio {

namespace {

using codecs::TIFFTypeSize;

// One recognisable maker-note layout. Signatures are built with explicit lengths because they
// contain zero bytes, which would otherwise cut them short.
struct TKnownKind {
  std::string_view Signature;
  TPxMakerNoteBase Base;
  TPxMakerNoteHeader Header;
  TPxMakerNoteByteOrder Order;
  bool Writable;  // the writer's layout reads back as the reader expects it
};

// Tried in this order; the first whose whole signature opens the block wins.
constexpr TKnownKind kKnownKinds[] = {
    {std::string_view("SONY CAM \0\0\0", 12), pxmnAbsolute, pxmnNONE, pxboFromEXIF, true},
    {std::string_view("SONY DSC \0\0\0", 12), pxmnAbsolute, pxmnNONE, pxboFromEXIF, true},
    {std::string_view("Nikon\0\x02\x10\0\0", 10), pxmnTIFFHeader, pxmnTIFF, pxboFromTIFFHeader, true},
    {std::string_view("QVC\0\0\0", 6), pxmnAbsolute, pxmnNONE, pxboBigEndian, false},
    {std::string_view("EPSON\0\x01\0", 8), pxmnAbsolute, pxmnNONE, pxboFromEXIF, true},
    {std::string_view("Nikon\0\x01\0", 8), pxmnAbsolute, pxmnNONE, pxboFromEXIF, true},
    {std::string_view("Panasonic\0\0\0", 12), pxmnAbsolute, pxmnNONE, pxboFromEXIF, true},
    {std::string_view("FUJIFILM", 8), pxmnTIFFHeader, pxmnIFDOFFSET, pxboLittleEndian, false},
};

// The bytes between the signature and what follows it: a whole TIFF header, a 4-byte directory
// offset, or nothing.
int64_t HeaderSize(TPxMakerNoteHeader h) { return h == pxmnTIFF ? 8 : h == pxmnIFDOFFSET ? 4 : 0; }

uint32_t Get16(const uint8_t* p, bool le) {
  return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : uint32_t(p[0]) << 8 | uint32_t(p[1]);
}
uint32_t Get32(const uint8_t* p, bool le) {
  return le ? Get16(p, true) | Get16(p + 2, true) << 16 : Get16(p, false) << 16 | Get16(p + 2, false);
}
void Put16(uint8_t* p, uint32_t v, bool le) {
  p[le ? 0 : 1] = uint8_t(v);
  p[le ? 1 : 0] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v, bool le) {
  // The halves swap places as well as the bytes within them: 0x12345678 is stored as 78 56 34 12
  // when le is true, else as 12 34 56 78.
  Put16(p + (le ? 0 : 2), v & 0xFFFF, le);
  Put16(p + (le ? 2 : 0), v >> 16, le);
}

// Reverses the byte order of every value of a field type in place: 16-bit
// types by pairs, 32-bit types and both halves of rationals by fours, DOUBLE by
// eights; bytes and texts stay as they are.
void SwapValues(uint8_t* p, uint64_t bytes, uint16_t type) {
  // A rational takes 8 bytes but is two 32-bit numbers, so it falls to the unit of 4; only DOUBLE
  // (12) is reversed over 8.
  const uint64_t unit = type == 3 || type == 8 ? 2 : type == 12 ? 8 : TIFFTypeSize(type) >= 4 ? 4 : 1;
  if (unit == 1) return;
  for (uint64_t i = 0; i + unit <= bytes; i += unit) std::reverse(p + i, p + i + unit);
}

// Where out-of-line values of a block lie: offsets minus P0 (positions in the
// Exif stream) or plus B (relative to a TIFF header inside the block).
struct TBlockFrame {
  // Points into fUnparsedData without owning it, so that vector must stay unchanged while entries
  // are rebuilt.
  const uint8_t* Block;
  int64_t Size;
  TPxMakerNoteBase Base;
  int64_t P0;
  int64_t B;
  bool LittleEndian;
};

// Rebuilds one 12-byte entry at e into slot, in little-endian order, copying its
// out-of-line values to the end of out while the budget lasts; values outside
// the block leave the entry with count 0.
void RebuildEntry(const TBlockFrame& f, const uint8_t* e, std::vector<uint8_t>& out, int64_t& budget, size_t slot) {
  const bool le = f.LittleEndian;
  const uint16_t type = uint16_t(Get16(e + 2, le));
  uint32_t count = Get32(e + 4, le);
  uint8_t field[4];
  std::memcpy(field, e + 8, 4);
  // The product is formed in 64 bits; a count near the 32-bit maximum would otherwise wrap and
  // pass for a small value.
  const uint64_t L = uint64_t(TIFFTypeSize(type)) * count;
  if (L <= 4) {
    // Values of up to 4 bytes sit in the field itself, left-aligned, so only the L bytes in use
    // are swapped: a big-endian SHORT 00 05 becomes 05 00.
    if (!le) SwapValues(field, L, type);
  } else {
    const uint32_t value = Get32(e + 8, le);
    // With P0 = 1000 an absolute offset of 1040 gives s = 40; with a TIFF header at B = 10 an
    // offset of 8 gives s = 18. The result can be negative, hence the signed type and the test
    // below.
    const int64_t s = f.Base == pxmnAbsolute ? int64_t(value) - f.P0 : int64_t(value) + f.B;
    uint32_t moved = 0;
    if (s >= 0 && uint64_t(s) + L <= uint64_t(f.Size) && L <= uint64_t(budget)) {
      // The new offset counts from the start of out, which is also where Update loads the
      // directory.
      moved = uint32_t(out.size());
      out.insert(out.end(), f.Block + s, f.Block + s + L);
      if (!le) SwapValues(out.data() + moved, L, type);
      budget -= int64_t(L);
    } else {
      count = 0;
    }
    Put32(field, moved, true);
  }
  // Taken only now, since the insert above may have reallocated out.
  uint8_t* target = out.data() + slot;
  Put16(target, Get16(e, le), true);
  Put16(target + 2, type, true);
  Put32(target + 4, count, true);
  std::memcpy(target + 8, field, 4);
}

}  // namespace

TPxTagsHandler::TPxTagsHandler() { Clear(); }

void TPxTagsHandler::Clear() {
  fUnparsedData.clear();
  fEXIFMakerInfo = TPxEXIFMakerNoteDeviceInfo{};
  fData.SetSize(0);
  fData.SetPosition(0);
  fTIFFEnv = codecs::TTIFFEnv{};
  fTIFFEnv.Stream = &fData;
}

// Must follow every replacement of fData's bytes, because fTIFFEnv describes the directory as last
// loaded. With no bytes the environment stays without a loaded directory.
void TPxTagsHandler::Update() {
  fTIFFEnv = codecs::TTIFFEnv{};
  fTIFFEnv.Stream = &fData;
  if (!fData.Bytes().empty()) codecs::TIFFLoadIFD(fTIFFEnv, 0);
}

void TPxTagsHandler::Assign(const TPxTagsHandler& source) {
  // Without this test, Clear would wipe the source before it is copied.
  if (&source == this) return;
  Clear();
  fData.Bytes() = source.fData.Bytes();
  // The environment is reloaded, not copied: the source's Stream points at the source's own fData.
  Update();
  fUnparsedData = source.fUnparsedData;
  fEXIFMakerInfo = source.fEXIFMakerInfo;
}

std::string TPxTagsHandler::GetString(uint16_t Tag) const {
  std::string s;
  codecs::TIFFReadString(fTIFFEnv, Tag, true, s);
  return s;
}

std::string TPxTagsHandler::GetMiniString(uint16_t Tag) const {
  std::string s;
  codecs::TIFFReadMiniString(fTIFFEnv, Tag, s);
  return s;
}

void TPxTagsHandler::ReadFromStream(raster::TPxStream& stream, int64_t size, bool littleEndian) {
  Clear();
  // Taken before Read moves the position; absolute value offsets are later resolved against this
  // start of the block.
  const int64_t P0 = stream.Position();
  if (size <= 1 || size > stream.Size() - P0 || !raster::PxBlobWithinLimits(size)) return;
  std::vector<uint8_t> block(static_cast<size_t>(size));
  if (stream.Read(block.data(), size) != size) return;
  fUnparsedData = std::move(block);
  // A block that cannot be parsed leaves nothing behind, neither its raw bytes nor the recognised
  // kind.
  if (!Parse(P0, littleEndian)) Clear();
}

// When no signature matches, fEXIFMakerInfo keeps the defaults Clear gave it, and Parse goes on
// with those.
void TPxTagsHandler::Recognise() {
  const int64_t size = int64_t(fUnparsedData.size());
  for (const TKnownKind& k : kKnownKinds) {
    if (size >= int64_t(k.Signature.size()) &&
        std::memcmp(fUnparsedData.data(), k.Signature.data(), k.Signature.size()) == 0) {
      fEXIFMakerInfo.signature.assign(k.Signature);
      fEXIFMakerInfo.base = k.Base;
      fEXIFMakerInfo.headerType = k.Header;
      fEXIFMakerInfo.byteOrder = k.Order;
      fEXIFMakerInfo.writable = k.Writable;
      return;
    }
  }
}

bool TPxTagsHandler::Parse(int64_t P0, bool littleEndian) {
  Recognise();
  // A reference, so the TIFF header copied into fEXIFMakerInfo below is visible through info when
  // the byte order is chosen.
  const TPxEXIFMakerNoteDeviceInfo& info = fEXIFMakerInfo;
  TBlockFrame frame{fUnparsedData.data(), int64_t(fUnparsedData.size()), info.base, P0, 0, littleEndian};
  const uint8_t* b = frame.Block;
  int64_t p = int64_t(info.signature.size());
  // Guarantees that the header and a 2-byte entry count can be read: with a 10-byte signature and
  // a TIFF header the block needs at least 20 bytes.
  if (p + HeaderSize(info.headerType) + 2 > frame.Size) return false;
  if (info.headerType == pxmnTIFF) {
    frame.B = p;
    std::memcpy(fEXIFMakerInfo.TIFFHeader.data(), b + p, 8);
    p += 8;
  } else if (info.headerType == pxmnIFDOFFSET) {
    // The stored offset counts from the start of the block, so the 8-byte signature is taken off
    // again: p = 8 with offset 12 gives 12.
    p = p + int64_t(Get32(b + p, true)) - 8;
  }
  if (info.byteOrder == pxboFromTIFFHeader) frame.LittleEndian = info.TIFFHeader[0] == 'I' && info.TIFFHeader[1] == 'I';
  if (info.byteOrder == pxboLittleEndian) frame.LittleEndian = true;
  if (info.byteOrder == pxboBigEndian) frame.LittleEndian = false;

  // Checked again because p may come from an offset in the block and point anywhere.
  if (p < 0 || p + 2 > frame.Size) return false;
  const int64_t n = Get16(b + p, frame.LittleEndian);
  p += 2;
  // The whole entry table must lie inside the block; a cut-off table fails the parse instead of
  // giving fewer entries.
  if (n > kMaxEntries || p + n * codecs::kTIFFEntrySize > frame.Size) return false;

  std::vector<uint8_t>& out = fData.Bytes();
  // The table gets its full size first, so that out-of-line values can be appended behind it while
  // the slots are filled: 3 entries take 38 bytes, and the first such value lands at 38.
  out.assign(size_t(2 + n * codecs::kTIFFEntrySize), 0);
  Put16(out.data(), uint32_t(n), true);
  int64_t budget = frame.Size;  // the data area never outgrows the block itself
  for (int64_t i = 0; i < n; ++i)
    RebuildEntry(frame, b + p + i * codecs::kTIFFEntrySize, out, budget, size_t(2 + i * codecs::kTIFFEntrySize));
  fData.SetPosition(0);
  Update();
  return true;
}

// Lays the directory out anew for the stream's current position. Everything is built in out and
// written at the end, so a return of 0 leaves the stream untouched.
int64_t TPxTagsHandler::WriteToStream(raster::TPxStream& stream) {
  const std::vector<uint8_t>& d = fData.Bytes();
  if (d.size() < 2 || !fEXIFMakerInfo.writable) return 0;
  const TPxEXIFMakerNoteDeviceInfo& info = fEXIFMakerInfo;
  const int64_t S = stream.Position();
  // Bounds the stored count by the entries that fData really has room for.
  const int64_t n = std::min<int64_t>(Get16(d.data(), true), int64_t(d.size() - 2) / codecs::kTIFFEntrySize);
  // Only a kept TIFF header can ask for big-endian output; the other kinds are written
  // little-endian.
  const bool le = info.headerType != pxmnTIFF || (info.TIFFHeader[0] == 'I' && info.TIFFHeader[1] == 'I');

  std::vector<uint8_t> out(info.signature.begin(), info.signature.end());
  if (info.headerType == pxmnTIFF) {
    auto header = info.TIFFHeader;
    // The directory offset is set to 8 because the table follows the header directly, which is
    // where Parse looks for it.
    Put32(header.data() + 4, 8, le);
    out.insert(out.end(), header.begin(), header.end());
  }
  // Position of the first entry, past the 2-byte count: 14 after a 12-byte signature without a
  // header.
  const size_t table = out.size() + 2;
  out.resize(table + size_t(n * codecs::kTIFFEntrySize) + 4, 0);  // entries and a zero next-directory field
  Put16(out.data() + table - 2, uint32_t(n), le);
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* e = d.data() + 2 + i * codecs::kTIFFEntrySize;
    const uint16_t type = uint16_t(Get16(e + 2, true));
    const uint32_t count = Get32(e + 4, true);
    uint8_t field[4];
    std::memcpy(field, e + 8, 4);
    const uint64_t L = uint64_t(TIFFTypeSize(type)) * count;
    if (L <= 4) {
      if (!le) SwapValues(field, L, type);
    } else {
      // Tested before the resize, so that an enormous count ends the write instead of allocating
      // memory for it.
      if (int64_t(out.size()) + int64_t(std::min<uint64_t>(L, kMaxWrittenSize + 1)) > kMaxWrittenSize) return 0;
      const int64_t D = int64_t(out.size());
      const uint64_t old = Get32(e + 8, true);
      // Values are padded to an even length, 5 bytes taking 6; the entry's count stays as it was.
      out.resize(out.size() + L + (L & 1), 0);
      // A value reaching beyond fData is not copied; its place keeps the zeros from the resize.
      if (old + L <= d.size()) {
        std::memcpy(out.data() + D, d.data() + old, L);
        if (!le) SwapValues(out.data() + D, L, type);
      }
      // The inverse of the reader's mapping. For D = 80, an absolute base at S = 1000 stores 1080,
      // while a TIFF header behind a 10-byte signature stores 70.
      const int64_t value = info.base == pxmnAbsolute ? S + D : D - int64_t(info.signature.size());
      if (value < 0 || value > int64_t(UINT32_MAX)) return 0;
      Put32(field, uint32_t(value), le);
    }
    // Computed after the resize, which may have moved the buffer.
    uint8_t* slot = out.data() + table + i * codecs::kTIFFEntrySize;
    Put16(slot, Get16(e, true), le);
    Put16(slot + 2, type, le);
    Put32(slot + 4, count, le);
    std::memcpy(slot + 8, field, 4);
  }
  // The test in the loop runs for out-of-line values only and leaves out the pad byte, so the
  // complete size is checked once more.
  if (int64_t(out.size()) > kMaxWrittenSize) return 0;
  stream.WriteBuffer(out);
  return int64_t(out.size());
}

}  // namespace imageio
