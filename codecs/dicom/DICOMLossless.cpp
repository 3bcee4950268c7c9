// The lossless JPEG decoder of DICOM frames: Huffman-coded differences from
// one of the seven predictors (start of frame 3), restart intervals, point transform.
#include <array>
#include <cstring>
#include <vector>

#include "codecs/dicom/DICOMCodec.h"

namespace codecs {
namespace {

// Entropy-coded bits with the stuffed zero after every 0xFF removed; at a
// marker or the end of data it gives zero bits and counts them.
class TBitReader {
 public:
  TBitReader(std::span<const uint8_t> Data, size_t Pos) : fData(Data), fPos(Pos) {}

  // Fill appends whole bytes at the low end, so the wanted bits are those just above the fCount
  // still unread; the mask drops older bits that remain higher in fBuffer. Callers here ask for 1
  // to 15 bits.
  uint32_t Bits(int n) {
    while (fCount < n) Fill();
    fCount -= n;
    return uint32_t(fBuffer >> fCount) & ((1u << n) - 1u);
  }
  // Drops the bits left in the byte and steps over the restart marker that follows.
  void Restart() {
    fCount = 0;
    fBuffer = 0;
    // The search can begin at fPos because Fill never steps past a marker. When no restart marker
    // is left, fPos ends at the last byte and the reader soon runs into the end of the data.
    while (fPos + 1 < fData.size() && !(fData[fPos] == 0xFF && fData[fPos + 1] >= 0xD0 && fData[fPos + 1] <= 0xD7))
      ++fPos;
    if (fPos + 1 < fData.size()) fPos += 2;
    // Without this reset Fill would go on giving zeros for the whole next interval.
    fAtMarker = false;
  }
  int64_t Missing() const { return fMissing; }

 private:
  void Fill() {
    uint8_t b = 0;
    if (fAtMarker || fPos >= fData.size()) {
      ++fMissing;
    } else if (fData[fPos] == 0xFF) {
      if (fPos + 1 < fData.size() && fData[fPos + 1] == 0x00) {
        b = 0xFF;
        fPos += 2;
      } else {
        // fPos stays on the 0xFF so that Restart finds the marker there. An 0xFF as the very last
        // byte is treated the same way.
        fAtMarker = true;
        ++fMissing;
      }
    } else {
      b = fData[fPos++];
    }
    fBuffer = fBuffer << 8 | b;
    fCount += 8;
  }

  std::span<const uint8_t> fData;
  size_t fPos;
  uint64_t fBuffer = 0;
  int fCount = 0;
  bool fAtMarker = false;
  // Counts the zero bytes made up, not bits; Restart leaves it alone, so it adds up over the scan.
  int64_t fMissing = 0;
};

// Codes of one length are consecutive numbers, so a first code, a last code and an index into
// Values per length are enough. With one code of 2 bits and two of 3 bits, the codes are 00, 010
// and 011; reading 011 fails at lengths 1 and 2, then gives Values[1 + 3 - 2], the third value.
struct THuffman {
  bool Defined = false;
  std::array<int32_t, 18> MaxCode{};
  std::array<int32_t, 17> MinCode{}, ValPtr{}, Counts{};
  std::vector<uint8_t> Values;

  // Canonical codes from the counts; false when they overflow their lengths.
  bool Build() {
    int32_t code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
      ValPtr[size_t(l)] = k;
      MinCode[size_t(l)] = code;
      code += Counts[size_t(l)];
      k += Counts[size_t(l)];
      // -1 marks a length without codes: Decode's code is never negative, so the comparison fails
      // there.
      MaxCode[size_t(l)] = Counts[size_t(l)] ? code - 1 : -1;
      // Here code is one past the last code of this length, so equality with 1 << l is a full
      // table and still allowed.
      if (code > (1 << l)) return false;
      code <<= 1;
    }
    // A count that differs from Values would let Decode index outside it.
    return k == int32_t(Values.size());
  }
  int Decode(TBitReader& r) const {
    int32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
      code = code << 1 | int32_t(r.Bits(1));
      if (code <= MaxCode[size_t(l)]) return Values[size_t(ValPtr[size_t(l)] + code - MinCode[size_t(l)])];
    }
    return -1;
  }
};

struct TFrame {
  int32_t Precision = 0, Width = 0, Height = 0, Components = 0;
  std::array<int32_t, 4> TableOf{};  // Huffman table per scan component
  int32_t Predictor = 0, PointTransform = 0, RestartInterval = 0;
  std::array<THuffman, 4> Tables;
  size_t ScanStart = 0;
};

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// One segment may carry several tables, each an id byte, 16 counts and the values. A later table
// with the same id replaces the earlier one; leftover bytes fail the segment.
bool ReadHuffmanTables(std::span<const uint8_t> Seg, TFrame& F) {
  size_t at = 0;
  while (at + 17 <= Seg.size()) {
    const uint8_t id = Seg[at] & 0x0F;
    if ((Seg[at] >> 4) != 0 || id > 3) return false;
    THuffman& t = F.Tables[id];
    int32_t total = 0;
    for (int l = 1; l <= 16; ++l) total += t.Counts[size_t(l)] = Seg[at + size_t(l)];
    at += 17;
    if (total > 256 || at + size_t(total) > Seg.size()) return false;
    t.Values.assign(Seg.begin() + ptrdiff_t(at), Seg.begin() + ptrdiff_t(at + size_t(total)));
    at += size_t(total);
    if (!t.Build()) return false;
    t.Defined = true;
  }
  return at == Seg.size();
}

bool ReadFrameHeader(std::span<const uint8_t> Seg, TFrame& F) {
  if (Seg.size() < 6) return false;
  F.Precision = Seg[0];
  F.Height = Be16(&Seg[1]);
  F.Width = Be16(&Seg[3]);
  F.Components = Seg[5];
  if (F.Components < 1 || F.Components > 3 || Seg.size() < 6 + size_t(F.Components) * 3) return false;
  for (int32_t c = 0; c < F.Components; ++c)
    if (Seg[6 + size_t(c) * 3 + 1] != 0x11) return false;  // no subsampling in lossless frames here
  return F.Precision >= 2 && F.Precision <= 16;
}

// Needs the frame header and the Huffman tables read before it, since it checks against both. All
// components must share this one scan.
bool ReadScanHeader(std::span<const uint8_t> Seg, TFrame& F) {
  if (Seg.empty() || Seg[0] != F.Components || Seg.size() < 1 + size_t(F.Components) * 2 + 3) return false;
  for (int32_t c = 0; c < F.Components; ++c) {
    const uint8_t table = Seg[1 + size_t(c) * 2 + 1] >> 4;
    if (table > 3 || !F.Tables[table].Defined) return false;
    F.TableOf[size_t(c)] = table;
  }
  const size_t at = 1 + size_t(F.Components) * 2;
  F.Predictor = Seg[at];
  F.PointTransform = Seg[at + 2] & 0x0F;
  // A point transform below the precision keeps the shift for the first prediction in
  // DecodeLosslessJpeg from going negative.
  return F.Predictor >= 1 && F.Predictor <= 7 && F.PointTransform < F.Precision;
}

// The markers up to the start of scan; false for anything but one lossless frame.
bool ParseMarkers(std::span<const uint8_t> Data, TFrame& F) {
  if (Data.size() < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  size_t at = 2;
  bool frame = false;
  while (at + 4 <= Data.size()) {
    if (Data[at] != 0xFF) return false;
    const uint8_t marker = Data[at + 1];
    // Extra 0xFF bytes may pad the space before a marker; step over one at a time.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const size_t length = Be16(&Data[at + 2]);
    // The length includes its own two bytes; a smaller value would make length - 2 wrap around.
    if (length < 2 || at + 2 + length > Data.size()) return false;
    const std::span<const uint8_t> seg = Data.subspan(at + 4, length - 2);
    at += 2 + length;
    if (marker == 0xC3) {
      frame = ReadFrameHeader(seg, F);
      if (!frame) return false;
    } else if (marker == 0xC4) {
      if (!ReadHuffmanTables(seg, F)) return false;
    } else if (marker == 0xDD) {
      if (seg.size() < 2) return false;
      F.RestartInterval = Be16(seg.data());
    } else if (marker == 0xDA) {
      F.ScanStart = at;
      return frame && ReadScanHeader(seg, F);
    } else if ((marker >= 0xC0 && marker <= 0xCF) || marker == 0xD9) {
      return false;  // another coding process, or the end without a scan
    }
  }
  return false;
}

// The Huffman value s is the number of extra bits, whose lower half stands for negative
// differences. For s = 3, bits 101 give 5, while 010 is 2, below 4, and gives 2 - 7 = -5.
// INT32_MIN reports a bad code, as no real difference reaches it.
int32_t Difference(TBitReader& R, const THuffman& T) {
  const int s = T.Decode(R);
  if (s < 0 || s > 16) return INT32_MIN;
  if (s == 0) return 0;
  // Size 16 has a single value and no extra bits follow it.
  if (s == 16) return 32768;
  int32_t v = int32_t(R.Bits(s));
  if (v < (1 << (s - 1))) v -= (1 << s) - 1;
  return v;
}

// Ra is the sample to the left, Rb the one above, Rc the one above left. The shifts round down: a
// difference of -3 becomes -2.
int32_t Predict(int32_t Predictor, int32_t Ra, int32_t Rb, int32_t Rc) {
  switch (Predictor) {
    case 1: return Ra;
    case 2: return Rb;
    case 3: return Rc;
    case 4: return Ra + Rb - Rc;
    case 5: return Ra + ((Rb - Rc) >> 1);
    case 6: return Rb + ((Ra - Rc) >> 1);
    default: return (Ra + Rb) >> 1;
  }
}

void Store(raster::TPxBitmap& B, const TFrame& F, int32_t y, const std::vector<int32_t>& Row) {
  uint8_t* dst = B.GetScanline(y);
  const int32_t n = F.Components;
  for (int32_t x = 0; x < F.Width; ++x)
    for (int32_t c = 0; c < n; ++c) {
      const uint32_t v = uint32_t(Row[size_t(x * n + c)]) << F.PointTransform;
      if (B.PixelFormat() == raster::px16g) {
        const uint16_t w = uint16_t(v);
        std::memcpy(dst + 2 * x, &w, 2);
      } else if (n == 3) {
        // The first component goes to the last byte of the pixel, as the raster holds blue, green,
        // red.
        dst[3 * x + 2 - c] = uint8_t(v);
      } else {
        dst[x] = uint8_t(v);
      }
    }
}

}  // namespace

bool DecodeLosslessJpeg(std::span<const uint8_t> Data, int32_t Width, int32_t Height, int32_t Components,
                        raster::TPxBitmap& Bitmap, const TLosslessRowDone& RowDone) {
  TFrame f;
  if (!ParseMarkers(Data, f) || f.Width != Width || f.Height != Height || f.Components != Components) return false;
  raster::TPxPixelFormat format = f.Precision <= 8 ? raster::px8g : raster::px16g;
  if (f.Components == 3) {
    if (f.Precision > 8) return false;
    format = raster::px24RGB;
  } else if (f.Components != 1) {
    return false;
  }
  if (!Bitmap.Allocate(Width, Height, format)) return false;
  const int32_t n = f.Components;
  // Sums wrap within the precision: at 8 bits, 250 + 10 is stored as 4.
  const int32_t mask = (1 << f.Precision) - 1;
  std::vector<int32_t> previous(size_t(Width) * size_t(n), 0), current(previous.size(), 0);
  TBitReader reader(Data, f.ScanStart);
  int64_t mcus = 0;
  bool restartRow = true;  // the first line of the scan or of a restart interval
  size_t restartAt = 0;
  for (int32_t y = 0; y < Height; ++y) {
    for (int32_t x = 0; x < Width; ++x) {
      // Each pixel counts as one unit, whatever its number of components. The mcus > 0 test keeps
      // the scan's start from looking for a marker.
      if (f.RestartInterval > 0 && mcus > 0 && mcus % f.RestartInterval == 0) {
        reader.Restart();
        restartRow = true;
        restartAt = size_t(x);
      }
      ++mcus;
      for (int32_t c = 0; c < n; ++c) {
        const int32_t diff = Difference(reader, f.Tables[size_t(f.TableOf[size_t(c)])]);
        if (diff == INT32_MIN) return false;
        const size_t i = size_t(x * n + c);
        int32_t prediction;
        // A first sample has no neighbours and starts from mid-range, 2048 for 12 bits without a
        // point transform. The rest of that line predicts from the left, and later lines begin
        // from the sample above; only then are all three neighbours available to Predict.
        if (restartRow && size_t(x) == restartAt)
          prediction = 1 << (f.Precision - f.PointTransform - 1);
        else if (restartRow)
          prediction = current[i - size_t(n)];
        else if (x == 0)
          prediction = previous[i];
        else
          prediction = Predict(f.Predictor, current[i - size_t(n)], previous[i], previous[i - size_t(n)]);
        current[i] = (prediction + diff) & mask;
      }
    }
    // Stored before RowDone is asked, so a stop keeps this row.
    Store(Bitmap, f, y, current);
    if (RowDone && !RowDone(y + 1)) return false;
    // The old row becomes scratch space; each entry is rewritten before it is read again.
    std::swap(previous, current);
    restartRow = false;
    restartAt = 0;
  }
  // Bits are fetched only on demand, so every missing byte was really needed by a sample. Up to
  // four are tolerated; beyond that the result is false although all rows were stored.
  return reader.Missing() <= 4;
}

}  // namespace codecs
