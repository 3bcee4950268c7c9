// The code tables of ITU-T T.4 fax coding (the run codes of both colours, the
// extended make-up codes, EOL and the two-dimensional mode codes) and the
// lookup tables that decode them, shared by the TIFF fax coder and the PDF
// CCITT filter.
#pragma once

#include <cstdint>
#include <span>

namespace codecs {

// One code: its bits (right-aligned), its length and the run it stands for
// (kFaxEOL for the end-of-line code).
struct TFaxCode {
  uint16_t Bits = 0;
  uint8_t Length = 0;
  int16_t Run = 0;
};

constexpr int16_t kFaxEOL = -3;
constexpr int16_t kFaxInvalid = -1;

// Terminating codes (runs 0 to 63), make-up codes (64 to 1728), the extended
// make-up codes of both colours (1792 to 2560) and EOL, per colour.
std::span<const TFaxCode> FaxWhiteCodes();
std::span<const TFaxCode> FaxBlackCodes();

// The two-dimensional mode codes, in this order.
enum TFaxMode : int8_t {
  fmZeros12,      // twelve 0 bits: EOL prefix and fill
  fmPass,         // 0001
  fmHorizontal,   // 001
  fmVL3,          // 0000010
  fmVL2,          // 000010
  fmVL1,          // 010
  fmV0,           // 1
  fmVR1,          // 011
  fmVR2,          // 000011
  fmVR3,          // 0000011
  fmExtension2D,  // 0000001111: uncompressed mode
  fmExtension1D,  // 000000001111
  fmEOL,          // 000000000001
  fmNone = -1,
};
std::span<const TFaxCode> FaxModeCodes();  // Run holds the mode

// A code found at the front of some bits: its length and run (or mode); a
// length of 0 when no code matches.
struct TFaxMatch {
  uint8_t Length = 0;
  int16_t Value = kFaxInvalid;
};

// The run code of a colour (0 white, 1 black) at the top of Bits13 (the next
// 13 bits of the data, most significant first).
TFaxMatch FaxRunCode(int Colour, uint32_t Bits13);
// The mode code at the top of Bits12 (the next 12 bits).
TFaxMatch FaxModeCode(uint32_t Bits12);

// The code of a terminating run (0 to 63) or of a make-up run (a multiple of
// 64 up to 2560) of a colour.
const TFaxCode& FaxTerminatingCode(int Colour, int32_t Run);
const TFaxCode& FaxMakeUpCode(int Colour, int32_t Run);

}  // namespace codecs
