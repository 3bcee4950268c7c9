// TIFF directory loading and the bounds-checked tag readers.
#include "imageio/params/TIFFEnv.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "raster/core/PxBits.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxStream.h"

namespace codecs {

namespace {

// Bytes per element of each field type; 13 (IFD) is an offset of 4 bytes.
constexpr int kTypeSizes[14] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

// Both helpers return uint32_t so that Get32 can shift a 16-bit half up by 16 without reaching a
// sign bit. They read byte by byte, so p needs no alignment.
uint32_t Get16(const uint8_t* p, bool intel) {
  return intel ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : uint32_t(p[0]) << 8 | uint32_t(p[1]);
}
uint32_t Get32(const uint8_t* p, bool intel) {
  return intel ? Get16(p, true) | Get16(p + 2, true) << 16 : Get16(p, false) << 16 | Get16(p + 2, false);
}

// The pointer leads into Env.IFD and dies when TIFFLoadIFD refills that vector. When a tag occurs
// twice, the first entry wins.
const TTIFFTAG* FindTag(const TTIFFEnv& Env, uint16_t Tag) {
  const int i = TIFFTagExists(Env, Tag);
  return i < 0 ? nullptr : &Env.IFD[size_t(i)];
}

// The four bytes of the value field in file order.
std::array<uint8_t, 4> ValueField(const TTIFFEnv& Env, const TTIFFTAG& t) {
  // Undoes the byte order Get32 applied on loading. A big-endian SHORT 5 is stored as 00 05 00 00
  // and loaded as 0x00050000; this gives back 00 05 00 00, so the decoders can read it like bytes
  // from the stream.
  const uint32_t v = t.DataPos;
  if (Env.Intel) return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// The bytes of Count elements of the entry starting at element First: from the
// value field when the whole entry fits there, else from its offset.
bool ReadElements(const TTIFFEnv& Env, const TTIFFTAG& t, uint64_t First, uint64_t Count,
                  std::vector<uint8_t>& Out) {
  const uint64_t size = uint64_t(TIFFTypeSize(t.DataType));
  // Subtracting from DataNum, once First is known not to exceed it, avoids a sum that could wrap.
  if (First > t.DataNum || Count > uint64_t(t.DataNum) - First) return false;
  const uint64_t bytes = Count * size;  // at most 2^32 x 8: no overflow
  if (!raster::PxBlobWithinLimits(int64_t(bytes))) return false;
  // The size of the whole entry decides, not that of the requested part. One element of three
  // SHORTs (6 bytes) is read at the offset, while element 1 of two SHORTs is bytes 2 and 3 of the
  // field.
  if (uint64_t(t.DataNum) * size <= 4) {
    const auto field = ValueField(Env, t);
    Out.assign(field.begin() + First * size, field.begin() + (First * size + bytes));
    return true;
  }
  // Checked before the resize, so a damaged count cannot make the vector larger than the stream
  // itself.
  if (Env.Stream == nullptr || int64_t(bytes) > Env.Stream->Size()) return false;
  Out.resize(bytes);
  return TIFFReadBytesAt(Env, int64_t(t.DataPos) + int64_t(First * size), Out.data(), int64_t(bytes));
}

// One element of an integer type from its bytes in file order.
int32_t DecodeInteger(const uint8_t* p, uint16_t type, bool intel) {
  // Any size other than 1 or 2 is read as four bytes, so callers admit only integer types first.
  switch (TIFFTypeSize(type)) {
    case 1: return type == 6 ? int32_t(int8_t(p[0])) : int32_t(p[0]);
    case 2: return type == 8 ? int32_t(int16_t(Get16(p, intel))) : int32_t(Get16(p, intel));
    default: return int32_t(Get32(p, intel));
  }
}

// ASCII (2) and UNDEFINED (7) are left out although their elements are single bytes.
bool IsIntegerType(uint16_t type) {
  return type == 1 || type == 3 || type == 4 || type == 6 || type == 8 || type == 9;
}

}  // namespace

int TIFFTypeSize(uint32_t DataType) {
  return DataType >= 1 && DataType < std::size(kTypeSizes) ? kTypeSizes[DataType] : 1;
}

bool TIFFLoadIFD(TTIFFEnv& Env, int64_t Offset, uint32_t* NextIFD) {
  Env.IFD.clear();
  Env.NumTags = 0;
  if (NextIFD != nullptr) *NextIFD = 0;
  uint8_t countBytes[2];
  if (!TIFFReadBytesAt(Env, Offset, countBytes, 2)) return false;
  // Not negative, because the count was just read and so ends inside the stream. With 30 bytes
  // left after it, room is 2, and a declared count of 5 is cut to 2.
  const int64_t room = (Env.Stream->Size() - (Env.StreamBase + Offset + 2)) / kTIFFEntrySize;
  const int64_t count = std::min<int64_t>(Get16(countBytes, Env.Intel), room);
  std::vector<uint8_t> raw(size_t(count * kTIFFEntrySize));
  if (!TIFFReadBytesAt(Env, Offset + 2, raw.data(), int64_t(raw.size()))) return false;
  Env.IFD.resize(size_t(count));
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* e = raw.data() + i * kTIFFEntrySize;
    TTIFFTAG& t = Env.IFD[size_t(i)];
    t.IdTag = uint16_t(Get16(e, Env.Intel));
    t.DataType = uint16_t(Get16(e + 2, Env.Intel));
    t.DataNum = Get32(e + 4, Env.Intel);
    t.DataPos = Get32(e + 8, Env.Intel);
  }
  Env.NumTags = uint16_t(count);
  uint8_t next[4];
  // The offset follows the last entry kept. If its four bytes are not there, NextIFD keeps the 0
  // set above and the load still succeeds.
  if (NextIFD != nullptr && TIFFReadBytesAt(Env, Offset + 2 + count * kTIFFEntrySize, next, 4))
    *NextIFD = Get32(next, Env.Intel);
  return true;
}

int TIFFTagExists(const TTIFFEnv& Env, uint16_t Tag) {
  // Callers can fill the two fields separately, so the search stays within the smaller.
  const size_t n = std::min<size_t>(Env.NumTags, Env.IFD.size());
  for (size_t i = 0; i < n; ++i)
    if (Env.IFD[i].IdTag == Tag) return int(i);
  return -1;
}

int64_t TIFFTagLength(const TTIFFEnv& Env, uint16_t Tag) {
  const TTIFFTAG* t = FindTag(Env, Tag);
  return t == nullptr ? 0 : int64_t(t->DataNum);
}

int32_t TIFFReadInteger(const TTIFFEnv& Env, uint16_t Tag, int32_t Default) {
  const TTIFFTAG* t = FindTag(Env, Tag);
  if (t == nullptr) return Default;
  const auto field = ValueField(Env, *t);
  // Small types must be taken from the field's first bytes: a big-endian SHORT 6 has DataPos
  // 0x00060000, which would otherwise read as 393216.
  if (TIFFTypeSize(t->DataType) <= 2 && IsIntegerType(t->DataType))
    return DecodeInteger(field.data(), t->DataType, Env.Intel);
  return int32_t(t->DataPos);
}

int32_t TIFFReadIntegerIndexed(const TTIFFEnv& Env, uint16_t Tag, int64_t Index, int32_t Default) {
  const TTIFFTAG* t = FindTag(Env, Tag);
  if (t == nullptr || Index < 0 || Index >= int64_t(t->DataNum)) return Default;
  if (t->DataType != 3 && t->DataType != 4) return Default;
  std::vector<uint8_t> bytes;
  if (!ReadElements(Env, *t, uint64_t(Index), 1, bytes)) return Default;
  return DecodeInteger(bytes.data(), t->DataType, Env.Intel);
}

double TIFFReadRationalIndexed(const TTIFFEnv& Env, uint16_t Tag, int64_t Index, double Default) {
  const TTIFFTAG* t = FindTag(Env, Tag);
  if (t == nullptr || Index < 0 || Index >= int64_t(t->DataNum)) return Default;
  if (t->DataType != 5 && t->DataType != 10) return Default;
  std::vector<uint8_t> bytes;
  if (!ReadElements(Env, *t, uint64_t(Index), 1, bytes)) return Default;
  const uint32_t num = Get32(bytes.data(), Env.Intel);
  const uint32_t den = Get32(bytes.data() + 4, Env.Intel);
  // Both halves are reinterpreted as signed before dividing, so 0xFFFFFFFF over 2 gives -0.5.
  if (t->DataType == 10) return double(int32_t(num)) / double(den == 0 ? 1 : int32_t(den));
  return double(num) / double(den == 0 ? 1u : den);
}

double TIFFReadRational(const TTIFFEnv& Env, uint16_t Tag, double Default) {
  return TIFFReadRationalIndexed(Env, Tag, 0, Default);
}

int32_t TIFFReadIntegerArray(const TTIFFEnv& Env, std::vector<int32_t>& Values, uint16_t Tag) {
  Values.clear();
  const TTIFFTAG* t = FindTag(Env, Tag);
  if (t == nullptr || !IsIntegerType(t->DataType) || t->DataNum == 0 || Env.Stream == nullptr) return 0;
  // An element takes at least one byte, so a count above the stream size cannot be genuine
  // out-of-line data.
  if (int64_t(t->DataNum) > Env.Stream->Size() || t->DataNum > uint32_t(INT32_MAX)) return 0;
  // The output needs its own check because it can outgrow the source: 1000 BYTEs become 4000 bytes
  // of integers.
  if (!raster::PxBlobWithinLimits(int64_t(t->DataNum) * 4)) return 0;
  std::vector<uint8_t> bytes;
  if (!ReadElements(Env, *t, 0, t->DataNum, bytes)) return 0;
  const int size = TIFFTypeSize(t->DataType);
  Values.resize(t->DataNum);
  for (size_t i = 0; i < Values.size(); ++i) Values[i] = DecodeInteger(bytes.data() + i * size, t->DataType, Env.Intel);
  return int32_t(Values.size());
}

std::vector<uint8_t> TIFFReadRawData(const TTIFFEnv& Env, uint16_t Tag) {
  std::vector<uint8_t> out;
  const TTIFFTAG* t = FindTag(Env, Tag);
  if (t == nullptr || t->DataNum == 0) return out;
  if (uint64_t(t->DataNum) * TIFFTypeSize(t->DataType) <= 4) {
    const auto field = ValueField(Env, *t);
    out.assign(field.begin(), field.begin() + t->DataNum);
    return out;
  }
  if (Env.Stream == nullptr || int64_t(t->DataNum) > Env.Stream->Size() ||
      !raster::PxBlobWithinLimits(int64_t(t->DataNum)))
    return out;
  out.resize(t->DataNum);
  // A failed read must give an empty result, not a buffer of zeros that looks like data.
  if (!TIFFReadBytesAt(Env, t->DataPos, out.data(), int64_t(out.size()))) out.clear();
  return out;
}

void TIFFReadMiniString(const TTIFFEnv& Env, uint16_t Tag, std::string& S) {
  const TTIFFTAG* t = FindTag(Env, Tag);
  if (t == nullptr) {
    S.clear();
    return;
  }
  const auto field = ValueField(Env, *t);
  S.assign(reinterpret_cast<const char*>(field.data()), std::min<uint32_t>(t->DataNum, 4));
}

void TIFFReadString(const TTIFFEnv& Env, uint16_t Tag, bool TrimAtNul, std::string& S) {
  const TTIFFTAG* t = FindTag(Env, Tag);
  if (t == nullptr) {
    S.clear();
    return;
  }
  // Returning without touching S lets a caller keep a preset text; only an absent tag clears it.
  if (t->DataNum > kTIFFMaxStringLength) return;
  // Read into a local first, so a failed read cannot damage S.
  std::string text;
  if (t->DataNum <= 4) {
    TIFFReadMiniString(Env, Tag, text);
  } else {
    text.resize(t->DataNum);
    if (!TIFFReadBytesAt(Env, t->DataPos, text.data(), int64_t(text.size()))) return;
  }
  // c_str() ends in a zero byte, so strlen stops within the text even when the stored value has no
  // terminator.
  if (TrimAtNul) text.resize(std::strlen(text.c_str()));
  S = std::move(text);
}

void TIFFReadWideString(const TTIFFEnv& Env, uint16_t Tag, std::u16string& S) {
  const TTIFFTAG* t = FindTag(Env, Tag);
  if (t == nullptr) {
    S.clear();
    return;
  }
  if (t->DataNum > kTIFFMaxStringLength) return;
  std::vector<uint8_t> bytes;
  if (t->DataNum <= 4) {
    const auto field = ValueField(Env, *t);
    // Counts 2 to 4 give one character, 0 and 1 an empty text.
    bytes.assign(field.begin(), field.begin() + (t->DataNum >= 2 ? 2 : 0));
  } else {
    // The count is at least 5 here, so the subtraction cannot wrap. The last two bytes are left
    // out and an odd remainder is rounded down: 12 gives 10 bytes, 7 gives 4.
    bytes.resize((t->DataNum - 2) / 2 * 2);
    if (!TIFFReadBytesAt(Env, t->DataPos, bytes.data(), int64_t(bytes.size()))) return;
  }
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(Get16(bytes.data() + 2 * i, true));
  // The byte order is fixed to little-endian and does not follow Env.Intel, so these texts read
  // the same in a big-endian file.
  S = std::move(text);
}

bool TIFFReadBytesAt(const TTIFFEnv& Env, int64_t Offset, void* Dst, int64_t Len) {
  if (Env.Stream == nullptr || Len < 0 || Offset < 0) return false;
  const int64_t pos = Env.StreamBase + Offset;
  const int64_t size = Env.Stream->Size();
  // Testing pos first keeps size - pos from going negative, and comparing Len with that difference
  // avoids overflow in pos + Len.
  if (pos < 0 || pos > size || Len > size - pos) return false;
  if (Len == 0) return true;
  // Env is const, yet the shared stream's position moves here. Code that also reads the stream
  // directly must set its own position after using a tag reader.
  Env.Stream->SetPosition(pos);
  return Env.Stream->Read(Dst, Len) == Len;
}

}  // namespace codecs
