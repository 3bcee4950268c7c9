// Small bounded readers and number conversions shared by the TIFF reader and
// writer, on top of the directory view's tag readers.
#pragma once

#include <cstdint>
#include <vector>

#include "imageio/params/TIFFEnv.h"
#include "imageio/params/ImageParamsTypes.h"

namespace codecs {

// 16- and 32-bit values in the given byte order.
uint32_t TIFFGet16(const uint8_t* p, bool intel);
uint32_t TIFFGet32(const uint8_t* p, bool intel);

// Up to Len bytes at StreamBase + Offset, cut at the stream's end; empty when
// the offset lies outside or the length exceeds the decode limits.
std::vector<uint8_t> TIFFReadClipped(const TTIFFEnv& Env, int64_t Offset, int64_t Len);
// All value bytes of an entry (count x the size of its type), from the value
// field when they fit there; empty when absent or outside the stream.
std::vector<uint8_t> TIFFReadValueBytes(const TTIFFEnv& Env, uint16_t Tag);
// The first value of an integer entry; for BYTE, UNDEFINED and ASCII entries
// the first byte in file order. Default when absent.
int32_t TIFFReadFirstByte(const TTIFFEnv& Env, uint16_t Tag, int32_t Default);

// A number held by a field value (0 for texts).
double TIFFValueNumber(const imageio::TParamValue& Value);
// Nearest (halves to even) and toward zero, saturated to 32 bits; NaN gives 0.
int32_t TIFFRoundToInt32(double v);
int32_t TIFFTruncToInt32(double v);

}  // namespace codecs
