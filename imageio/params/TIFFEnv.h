// The TIFF directory view (header, directory entries, a loaded directory over a
// stream) and the tag readers shared by the TIFF codec and the maker-note handler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace raster {
class TPxStream;
}

namespace codecs {

struct TTIFFHeader {
  uint16_t Id = 0;       // 0x4949 "II" little-endian, 0x4D4D "MM" big-endian
  uint16_t Ver = 0;      // 42
  uint32_t PosIFD = 0;   // offset of the first directory
};

// One 12-byte directory entry. DataPos is the value itself when it fits in
// 4 bytes, else the offset of the values.
struct TTIFFTAG {
  uint16_t IdTag = 0;
  uint16_t DataType = 0;
  uint32_t DataNum = 0;
  uint32_t DataPos = 0;
};

constexpr uint16_t kTIFFIntel = 0x4949;
constexpr uint16_t kTIFFMotorola = 0x4D4D;
constexpr int64_t kTIFFEntrySize = 12;
// Texts and wide texts longer than this many bytes are not read.
constexpr uint32_t kTIFFMaxStringLength = 0xFFFFF;

// Bytes per element of a TIFF field type (TIFF 6.0 types 1..12); 1 for any other type.
int TIFFTypeSize(uint32_t DataType);

// A loaded directory over a stream. Every offset of the file is added to
// StreamBase. Entries of a big-endian file are kept with IdTag and DataType
// swapped as 16-bit values and DataNum and DataPos as whole 32-bit values, so an
// inline BYTE sits in the top 8 bits of DataPos and an inline SHORT in the top
// 16 bits; the readers below honour this.
struct TTIFFEnv {
  bool Intel = true;
  raster::TPxStream* Stream = nullptr;
  std::vector<TTIFFTAG> IFD;
  uint16_t NumTags = 0;
  int64_t StreamBase = 0;
};

// Len bytes at StreamBase + Offset, only when they lie wholly inside the stream.
bool TIFFReadBytesAt(const TTIFFEnv& Env, int64_t Offset, void* Dst, int64_t Len);

// Loads the directory at StreamBase + Offset into Env (IFD and NumTags). Entries
// that do not lie wholly inside the stream are dropped. NextIFD (optional)
// receives the next-directory offset, 0 when there is none. False, with no
// entries, when the entry count itself lies outside the stream.
bool TIFFLoadIFD(TTIFFEnv& Env, int64_t Offset, uint32_t* NextIFD = nullptr);

// Index of the first entry with that tag, -1 when none.
int TIFFTagExists(const TTIFFEnv& Env, uint16_t Tag);
// The entry's value count, 0 when the tag is absent.
int64_t TIFFTagLength(const TTIFFEnv& Env, uint16_t Tag);
// The inline value: BYTE its 8 bits, SHORT its 16 bits (SBYTE and SSHORT sign-extended),
// any other type the whole 32-bit field. Default when absent.
int32_t TIFFReadInteger(const TTIFFEnv& Env, uint16_t Tag, int32_t Default);
// The Index-th value of a SHORT or LONG entry; Default when absent, when Index is
// not below the count, for other types, or when the value lies outside the stream.
int32_t TIFFReadIntegerIndexed(const TTIFFEnv& Env, uint16_t Tag, int64_t Index, int32_t Default);
// Numerator / denominator of the first RATIONAL (unsigned) or SRATIONAL (signed)
// value; a zero denominator counts as 1. Default when absent, for other types, or
// when the value lies outside the stream.
double TIFFReadRational(const TTIFFEnv& Env, uint16_t Tag, double Default);
double TIFFReadRationalIndexed(const TTIFFEnv& Env, uint16_t Tag, int64_t Index, double Default);
// Every value of a BYTE, SHORT or LONG entry (or their signed twins) as 32-bit
// integers; returns the count. 0 and no values when absent, when the count
// exceeds the stream size or the values lie outside it.
int32_t TIFFReadIntegerArray(const TTIFFEnv& Env, std::vector<int32_t>& Values, uint16_t Tag);
// DataNum bytes of the entry (from the value field when they fit in it, else at
// its offset); empty when absent or when they lie outside the stream.
std::vector<uint8_t> TIFFReadRawData(const TTIFFEnv& Env, uint16_t Tag);
// The ASCII value; a count of 4 or less comes from the value field. A count above
// kTIFFMaxStringLength, or one whose bytes lie outside the stream, leaves S
// unchanged. With TrimAtNul the text ends before its first zero byte. Empty when absent.
void TIFFReadString(const TTIFFEnv& Env, uint16_t Tag, bool TrimAtNul, std::string& S);
// UTF-16 little-endian text of the Windows XP tags: for a count above 4,
// (count - 2) / 2 characters at the offset; for 4 or less the one character of
// the value field. S unchanged when the count is too large or does not fit.
void TIFFReadWideString(const TTIFFEnv& Env, uint16_t Tag, std::u16string& S);
// The first min(count, 4) bytes of the value field in file order; empty when absent.
void TIFFReadMiniString(const TTIFFEnv& Env, uint16_t Tag, std::string& S);

}  // namespace codecs
