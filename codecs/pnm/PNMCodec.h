// Portable any-maps (P1 to P6: probe, reader, writer) and wireless bitmaps
// (reader), with the header word reader they share.
#pragma once

#include <cstdint>
#include <string>

#include "imageio/formats/CodecEntryPoints.h"

namespace codecs {

// Reads the words of a text header: a "#" comment (returned as "#" and the
// trimmed text, cut to kMaxCommentLength) or a run of letters and digits (cut
// to kMaxWordLength; the byte that ends it is consumed). Bytes before a word
// are skipped. An empty word at the end of the stream or once Budget bytes
// were read. Reads through a buffer of its own; Release sets the stream to
// the first byte not consumed.
class TPxHeaderWords {
 public:
  static constexpr size_t kMaxWordLength = 24;
  static constexpr size_t kMaxCommentLength = 1024;

  TPxHeaderWords(raster::TPxStream& Stream, int64_t Budget);
  std::string Next();
  // The next byte (-1 at the end), for the text sample forms.
  int32_t NextByte();
  void Release();

 private:
  raster::TPxStream& fStream;
  int64_t fBudget;
  int64_t fConsumed = 0;
  uint8_t fBuffer[4096];
  int32_t fFill = 0, fAt = 0;
  bool fEnd = false;
};

// The value of a decimal word; -1 when it is not a number or does not fit 32 bits.
int32_t PxDecimalWord(const std::string& Word);

// True when the stream starts (after comments and blanks) with a magic P1 to
// P6 and a width and height above 0. Reads at most a few kilobytes; the
// position is restored.
bool ProbePXMStream(raster::TPxStream& Stream);

// Reads a P1 to P6 image; comments go to PXM_Comments. A missing size, a
// maxval of 0 or above 65535, an unknown magic and data that ends before the
// first row are refused with their reason. Samples are scaled
// from maxval to the raster's range (8 bits, or 16 with IsNativePixelFormat
// for 16-bit files: px16g and px48RGB); samples above maxval count as maxval.
// Short data keeps the rows read, with the warning that it ended early.
void DecodePXMStream(TPxDecodeArgs& Args);

// Writes P4 (bilevel: BitsPerSample and SamplesPerPixel 1, or a px1g
// raster), P5 (8-bit grey), or P6 (8 or 16 bits per sample), with the
// record's comments in the header. Answers 1, or 0 with the abort flag set
// when a write fell short.
int32_t EncodePXMStream(TPxEncodeArgs& Args);

// Reads a type 0 wireless bitmap into a px1g raster; refusals and short data
// as for the any-maps.
void DecodeWBMPStream(TPxDecodeArgs& Args);

}  // namespace codecs
