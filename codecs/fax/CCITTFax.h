// CCITT fax coding of bilevel rows: modified Huffman, Group 3 one- and
// two-dimensional (ITU-T T.4) and Group 4 (ITU-T T.6), decoded from a strip's
// bytes and encoded into a stream, in either TIFF fill order.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/fax/FaxCodes.h"

namespace raster {
class TPxStream;
}

namespace codecs {

enum class TFaxCoding : uint8_t { fcMH, fcGroup3_1D, fcGroup3_2D, fcGroup4 };
using enum TFaxCoding;

// A row as its changing elements: the positions where the colour changes,
// starting white at the left; the first is where the first black run starts.
using TFaxChanges = std::vector<int32_t>;

// Decodes the rows of one strip. A row never fails: invalid codes are passed
// over bit by bit, and a row ends at its width, at an EOL or at the end of the
// data, the rest staying white (or the black of an unfinished black run).
// Runs are cut at the row's end and no changing element falls outside it.
class TFaxDecoder {
 public:
  // FillOrder 2 takes the bits of each byte least significant first. With
  // EOLHandling, twelve 0 bits and the 0 bits after them up to a 1 read as
  // an EOL (Group 3 two-dimensional, and Group 4 when the page says so).
  TFaxDecoder(int32_t Width, TFaxCoding Coding, int32_t FillOrder, bool EOLHandling);

  // A new strip: its bytes (kept by the caller), bit position 0, reference line white.
  void Start(std::span<const uint8_t> Data);
  // Decodes the next row into Row (ceil(Width / 8) bytes, leftmost pixel in
  // bit 7 of byte 0): black pixels as set bits when BlackIsSet, else white ones.
  void NextRow(uint8_t* Row, bool BlackIsSet);
  // The row just decoded.
  const TFaxChanges& Changes() const { return fCur; }
  // The bit position in the strip's data.
  int64_t BitPosition() const { return fPos; }

 private:
  uint32_t Peek(int n) const;
  bool AtEnd() const { return fPos >= fBits; }
  void Decode1D();
  void Decode2D();
  int32_t ReadRun(int colour);
  void Uncompressed(int32_t& a0, int& colour);
  void Push(int32_t at) { fCur.push_back(at); }

  int32_t fWidth;
  TFaxCoding fCoding;
  bool fReversed;
  bool fEOLHandling;
  std::span<const uint8_t> fData;
  int64_t fBits = 0;
  int64_t fPos = 0;
  TFaxChanges fCur, fRef;
};

// The codes of fax rows one after another, with no alignment between rows:
// the framing around them (EOLs, tag bits, padding) is the caller's. Bits go
// into bytes most significant first, or least significant first when Reversed.
class TFaxRowCoder {
 public:
  TFaxRowCoder(int32_t Width, bool Reversed);

  void Put(uint32_t Bits, int Length);
  void PutCode(const TFaxCode& Code) { Put(Code.Bits, Code.Length); }
  void PutEOL() { Put(1, 12); }
  // 0 bits up to the next byte boundary.
  void Pad();
  // A run of one colour (0 white, 1 black): the make-up code of 2560 while
  // 2624 or more are left, then the make-up code of the whole 64s, then the
  // terminating code of the rest (of 0 for a run of 0).
  void PutRun(int Colour, int32_t Run);

  // A packed row (black pixels as set bits) coded as its runs, white first,
  // or two-dimensionally against the reference row; either way it then
  // becomes the reference row.
  void Row1D(const uint8_t* Row);
  void Row2D(const uint8_t* Row);
  // The reference row all white again.
  void ResetReference();

  // The whole bytes coded so far (the bits after them wait for more).
  std::vector<uint8_t>& Bytes() { return fBytes; }
  int32_t Width() const { return fWidth; }

 private:
  void Code2D();
  void Keep();

  int32_t fWidth;
  bool fReversed;
  uint64_t fAcc = 0;  // pending bits, the oldest highest
  int fPending = 0;
  std::vector<uint8_t> fBytes;
  TFaxChanges fCur, fRef;
};

// Encodes the rows of one strip; the caller holds it from the first row of a
// strip to its Finish. Rows come with black pixels as set bits. Only whole
// bytes are written; the bits after them wait for the next row. A short write
// sets the abort flag and the encoder goes on with the next call.
class TFaxEncoder {
 public:
  TFaxEncoder(int32_t Width, TFaxCoding Coding, int32_t FillOrder);

  // MH: the row's runs, ending on a byte boundary. Group 3 one-dimensional:
  // EOL and the runs. Group 3 two-dimensional: EOL, then a 1 and the runs for
  // the first row of the strip, a 0 and two-dimensional codes for the others.
  // Group 4: two-dimensional codes against the previous row (white at first).
  void Row(const uint8_t* Row, raster::TPxStream& Stream, std::atomic<bool>* Aborting);
  // Ends the strip: a last EOL (Group 3 two-dimensional) or EOFB (Group 4),
  // then the pending bits padded with 0 to a byte. The next row starts a strip.
  void Finish(raster::TPxStream& Stream, std::atomic<bool>* Aborting);

  // The codes of one row without writing them: appended to the pending bits.
  void Code(const uint8_t* Row);
  // The whole bytes coded so far, taken out (the pending bits stay).
  std::vector<uint8_t> TakeBytes();

 private:
  void Write(raster::TPxStream& Stream, std::atomic<bool>* Aborting);

  TFaxCoding fCoding;
  bool fFirstRow = true;
  TFaxRowCoder fCoder;
};

// The changing elements of a packed row of Width pixels whose set bits are black.
void FaxRowChanges(const uint8_t* Row, int32_t Width, TFaxChanges& Out);

}  // namespace codecs
