// Reading portable any-maps and wireless bitmaps: the header word reader, the
// any-map probe, the text and raw sample forms, and the wireless bitmap rows.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/CodecBytes.h"
#include "codecs/CodecReader.h"
#include "codecs/pnm/PNMCodec.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/NativeCodecs.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxAccessScope.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxRasterHelpers.h"
#include "raster/core/PxStream.h"

namespace codecs {

namespace {

using raster::TPxBitmap;
using raster::TPxStream;

// Checked against bytes consumed, not bytes fetched: TPxHeaderWords fills its buffer in blocks, so
// the stream itself can be read somewhat past this before the probe puts the position back.
constexpr int64_t kProbeBudget = 4096;         // header bytes the probe looks at
constexpr int64_t kHeaderBudget = 1 << 20;     // header bytes the reader accepts (comments included)
// Comments count towards this limit too, since the probe's loop counts calls of Next rather than
// header fields.
constexpr int32_t kMaxProbeWords = 501;
constexpr int32_t kMaxMaxval = 65535;

bool IsWordChar(int32_t c) { return std::isalnum(c) != 0; }

std::string Trim(const std::string& s) {
  // Line ends need no entry here, because Next stops a comment at the first CR or LF and passes
  // only the text before it.
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  size_t a = 0, b = s.size();
  while (a < b && blank(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && blank(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

}  // namespace

TPxHeaderWords::TPxHeaderWords(TPxStream& Stream, int64_t Budget) : fStream(Stream), fBudget(Budget) {}

// Refills the buffer when it is used up. A read that fails or returns nothing sets fEnd, so later
// calls answer -1 without touching the stream again. The byte comes back as 0 to 255, which keeps
// it apart from -1 and within what isalnum accepts.
int32_t TPxHeaderWords::NextByte() {
  if (fAt == fFill) {
    if (fEnd) return -1;
    const int64_t got = std::max<int64_t>(fStream.Read(fBuffer, sizeof fBuffer), 0);
    fFill = int32_t(got);
    fAt = 0;
    if (got == 0) {
      fEnd = true;
      return -1;
    }
  }
  ++fConsumed;
  return fBuffer[fAt++];
}

std::string TPxHeaderWords::Next() {
  int32_t c = NextByte();
  // Anything that is neither "#" nor a letter or digit separates words, so blanks, line ends and
  // stray punctuation are all skipped alike. The budget is checked inside the loop because a long
  // run of such bytes would otherwise be read to the end of the stream.
  while (c >= 0 && c != '#' && !IsWordChar(c)) {
    if (fConsumed > fBudget) return {};
    c = NextByte();
  }
  if (c < 0 || fConsumed > fBudget) return {};
  std::string word(1, char(c));
  if (c == '#') {
    word.clear();
    for (c = NextByte(); c >= 0 && c != '\n' && c != '\r' && fConsumed <= fBudget; c = NextByte())
      if (word.size() < kMaxCommentLength) word.push_back(char(c));
    // The leading "#" keeps an empty comment apart from the empty word that means the end. For a
    // CR LF line end the CR stops the comment, and the LF is skipped by the next call.
    return "#" + Trim(word);
  }
  // A run of letters and digits; longer runs are consumed but cut, which no number survives.
  for (c = NextByte(); c >= 0 && IsWordChar(c) && fConsumed <= fBudget; c = NextByte())
    if (word.size() <= kMaxWordLength) word.push_back(char(c));
  // A comment may follow a word with no blank between ("P3#..."): it is the next word.
  if (c == '#') {
    // Stepping back stays inside the buffer: the "#" was just taken from it, so fAt is at least 1
    // even when NextByte refilled on that call.
    --fAt;
    --fConsumed;
  }
  return word;
}

void TPxHeaderWords::Release() {
  // Takes back the bytes fetched but not handed out. With 4096 bytes in the buffer and 15
  // consumed, the stream moves back by 4081. Emptying the buffer makes a second call leave the
  // position alone, and makes a later NextByte read afresh from the stream.
  fStream.SetPosition(fStream.Position() - (fFill - fAt));
  fFill = fAt = 0;
}

int32_t PxDecimalWord(const std::string& Word) {
  // Ten digits are enough for 2147483647, and the largest ten-digit value, 9999999999, still fits
  // the 64-bit sum, so the range check can wait until after the loop. Leading zeros count as
  // digits: eleven of them are refused.
  if (Word.empty() || Word.size() > 10) return -1;
  int64_t v = 0;
  for (const char c : Word) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v > INT32_MAX ? -1 : int32_t(v);
}

bool ProbePXMStream(TPxStream& Stream) {
  const int64_t start = Stream.Position();
  TPxHeaderWords words(Stream, kProbeBudget);
  int32_t found = 0;
  int32_t numbers[2] = {-1, -1};
  // Looks for three words that are not comments: the magic, the width and the height. The maxval
  // is not looked at, so a file with a bad one passes here and is refused by ReadPnmHeader. Each
  // early break still reaches the line that restores the position.
  for (int32_t n = 0; n < kMaxProbeWords && found < 3; ++n) {
    const std::string w = words.Next();
    if (w.empty()) break;
    if (w[0] == '#') continue;
    if (found == 0) {
      if (w.size() != 2 || w[0] != 'P' || w[1] < '1' || w[1] > '6') break;
    } else {
      numbers[found - 1] = PxDecimalWord(w);
    }
    ++found;
  }
  Stream.SetPosition(start);
  return found == 3 && numbers[0] > 0 && numbers[1] > 0;
}

namespace {

// The order matters: ReadPnmHeader casts the magic's digit minus "1" straight to this type, so
// "P5" gives 4, which is Raw5.
enum class TPnmForm { Plain1, Plain2, Plain3, Raw4, Raw5, Raw6 };

struct TPnmHeader {
  TPnmForm Form = TPnmForm::Raw6;
  int32_t Width = -1, Height = -1, Maxval = 1;
};

constexpr char kFormat[] = "PNM";

// The header's words; answers why it is no any-map header, or "" when it is one.
std::string ReadPnmHeader(TPxHeaderWords& Words, imageio::TImageParams& P, TPnmHeader& H) {
  std::vector<std::string>& comments = P.PXM_Comments();
  comments.clear();
  // Four words are wanted (magic, width, height, maxval) until the magic turns out to be P1 or P4,
  // which have no maxval. The loop ends right after the last word and the one byte that closes it,
  // so raw data begins at the next byte.
  int32_t wanted = 4, got = 0;
  // The third value starts at 1 so that the bilevel forms, which do not overwrite it, pass the
  // maxval check below. A word that is no number leaves -1 and is refused by the same range
  // checks.
  int32_t values[3] = {-1, -1, 1};
  while (got < wanted) {
    const std::string w = Words.Next();
    if (w.empty() && got == 0) return "the file does not start with a PNM header";
    if (w.empty()) return "the PNM header ends before its size" + std::string(wanted == 4 ? " and maxval" : "");
    if (w[0] == '#') {
      comments.push_back(w.substr(1));
      continue;
    }
    if (got == 0) {
      if (w.size() != 2 || w[0] != 'P' || w[1] < '1' || w[1] > '6') return "the file does not start with a PNM header";
      H.Form = TPnmForm(w[1] - '1');
      if (H.Form == TPnmForm::Plain1 || H.Form == TPnmForm::Raw4) wanted = 3;
    } else {
      values[got - 1] = PxDecimalWord(w);
    }
    ++got;
  }
  H.Width = values[0];
  H.Height = values[1];
  H.Maxval = values[2];
  if (H.Width <= 0 || H.Height <= 0)
    return "the PNM header gives a picture of " + std::to_string(H.Width) + " x " + std::to_string(H.Height) +
           " pixels: it holds no picture";
  // A maxval of 0 leaves nothing to scale by.
  if (H.Maxval <= 0 || H.Maxval > kMaxMaxval)
    return "the PNM header gives a maxval of " + std::to_string(H.Maxval) + ", outside 1 to 65535";
  return {};
}

// A sample of 0..maxval (larger ones count as maxval) in 0..range, truncated.
inline uint32_t Scale(uint32_t v, uint32_t maxval, uint32_t range) {
  if (v >= maxval) return range;
  // Multiplies before dividing to keep the precision: 100 of maxval 200 in a range of 255 is 25500
  // / 200, cut to 127. When maxval equals the range the sample is unchanged.
  return uint32_t(uint64_t(v) * range / maxval);
}

struct TPnmLayout {
  int32_t Bits, Samples;
};

// Describes the samples as the parameters report them, not the raster: an 8-bit P5 file reports 8
// bits and one sample although FormatOf gives it a px24RGB raster.
TPnmLayout LayoutOf(const TPnmHeader& H) {
  switch (H.Form) {
    case TPnmForm::Plain1: case TPnmForm::Raw4: return {1, 1};
    case TPnmForm::Plain2: return {8, 1};
    case TPnmForm::Plain3: return {8, 3};
    case TPnmForm::Raw5: return {H.Maxval > 255 ? 16 : 8, 1};
    default: return {H.Maxval > 255 ? 16 : 8, 3};
  }
}

bool Raw(const TPnmHeader& H) { return H.Form == TPnmForm::Raw4 || H.Form == TPnmForm::Raw5 || H.Form == TPnmForm::Raw6; }
int32_t Samples(const TPnmHeader& H) { return H.Form == TPnmForm::Raw6 || H.Form == TPnmForm::Plain3 ? 3 : 1; }

int64_t RawRowBytes(const TPnmHeader& H) {
  // Rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes.
  if (H.Form == TPnmForm::Raw4) return (int64_t(H.Width) + 7) / 8;
  return int64_t(H.Width) * Samples(H) * (H.Maxval > 255 ? 2 : 1);
}

// The least the first row takes: its raw bytes, or its text samples of one digit each,
// with a blank between them (the bits of "P1" need none).
int64_t FirstRowBytes(const TPnmHeader& H) {
  if (Raw(H)) return RawRowBytes(H);
  const int64_t samples = int64_t(H.Width) * Samples(H);
  // A P3 row 4 pixels wide has 12 samples, so at least 12 digits and 11 blanks: 23 bytes.
  return H.Form == TPnmForm::Plain1 ? samples : 2 * samples - 1;
}

// The pixel rows of one any-map.
class TPnmRows {
 public:
  TPnmRows(TPxDecodeArgs& Args, const TPnmHeader& H, TPxHeaderWords& Words)
      : fArgs(Args), fH(H), fWords(Words), fBitmap(*Args.Bitmap) {}

  // Answers the rows read whole.
  int32_t Run() {
    const bool raw = Raw(fH);
    // Raw rows are read from the stream directly, past the word reader's buffer, so the stream has
    // to stand at the first data byte. The text forms go on reading through that buffer instead.
    if (raw) fWords.Release();
    const int32_t samples = Samples(fH);
    const int64_t sampleBytes = fH.Maxval > 255 ? 2 : 1;
    const int64_t rowBytes = RawRowBytes(fH);
    std::vector<uint8_t> row(raw ? size_t(rowBytes) : 0);
    std::vector<uint32_t> values(size_t(fH.Width) * size_t(samples));
    TProgressRec& p = fArgs.Progress;
    int32_t y = 0;
    for (; y < fH.Height; ++y) {
      if (fH.Form == TPnmForm::Plain1) {
        if (!PlainBits(y)) break;
      } else if (raw) {
        // A partly read row is not stored or counted, so y stays the number of whole rows.
        if (fArgs.Stream.Read(row.data(), rowBytes) != rowBytes) break;
        if (fH.Form == TPnmForm::Raw4) {
          std::memcpy(fBitmap.GetScanline(y), row.data(), size_t(rowBytes));
        } else {
          for (size_t i = 0; i < values.size(); ++i)
            values[i] = sampleBytes == 2 ? uint32_t(row[2 * i] << 8 | row[2 * i + 1]) : row[i];
          Store(values, samples, y);
        }
      } else {
        if (!PlainSamples(values)) break;
        Store(values, samples, y);
      }
      p.Report(int32_t(double(y + 1) * p.per1));
    }
    // Both bilevel forms store the file's bits, where 1 is black, and the whole raster is flipped
    // once here. It must follow the last row, or rows stored later would keep the opposite
    // polarity.
    if (fH.Form == TPnmForm::Raw4 || fH.Form == TPnmForm::Plain1) raster::InvertBitmapBits(fBitmap);
    return y;
  }

 private:
  // "1" black, "0" white (stored as set bits first, then inverted with the raw form).
  bool PlainBits(int32_t y) {
    uint8_t* dst = fBitmap.GetScanline(y);
    for (int32_t x = 0; x < fH.Width;) {
      const int32_t c = fWords.NextByte();
      if (c < 0) return false;
      // Other bytes are passed over without advancing x, so "101" and "1 0 1" give the same pixels
      // and a row may span several text lines.
      if (c != '0' && c != '1') continue;
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Bits are only ever set
      // here, so the raster must have been filled with 0 beforehand.
      if (c == '1') dst[x / 8] |= uint8_t(0x80 >> (x % 8));
      ++x;
    }
    return true;
  }

  bool PlainSamples(std::vector<uint32_t>& values) {
    for (uint32_t& v : values) {
      std::string w;
      do w = fWords.Next();
      while (!w.empty() && w[0] == '#');
      if (w.empty()) return false;
      // A word that is no number, or is too large for PxDecimalWord, counts as 0 instead of ending
      // the picture.
      v = uint32_t(std::max(PxDecimalWord(w), 0));
    }
    return true;
  }

  void Store(const std::vector<uint32_t>& values, int32_t samples, int32_t y) {
    uint8_t* dst = fBitmap.GetScanline(y);
    const uint32_t maxval = uint32_t(fH.Maxval);
    const raster::TPxPixelFormat f = fBitmap.PixelFormat();
    for (int32_t x = 0; x < fH.Width; ++x) {
      const uint32_t* s = values.data() + size_t(x) * size_t(samples);
      // Grey files have one value per pixel, which is used for all three channels.
      const uint32_t r = s[0], g = samples == 3 ? s[1] : r, b = samples == 3 ? s[2] : r;
      if (f == raster::px16g) {
        const uint16_t v = uint16_t(Scale(r, maxval, 65535));
        std::memcpy(dst + 2 * x, &v, 2);
      } else if (f == raster::px48RGB) {
        const uint16_t v[3] = {uint16_t(Scale(r, maxval, 65535)), uint16_t(Scale(g, maxval, 65535)),
                               uint16_t(Scale(b, maxval, 65535))};
        std::memcpy(dst + 6 * x, v, 6);
      } else {
        // px24RGB pixels are stored blue first, whereas the px48RGB branch above stores red first.
        dst[3 * x] = uint8_t(Scale(b, maxval, 255));
        dst[3 * x + 1] = uint8_t(Scale(g, maxval, 255));
        dst[3 * x + 2] = uint8_t(Scale(r, maxval, 255));
      }
    }
  }

  TPxDecodeArgs& fArgs;
  const TPnmHeader& fH;
  TPxHeaderWords& fWords;
  TPxBitmap& fBitmap;
};

// 16-bit rasters are chosen only for raw files with a maxval above 255 when native formats are
// asked for. Store picks its scaling range from this format, so a format added here needs a branch
// there.
raster::TPxPixelFormat FormatOf(const TPnmHeader& H, bool native) {
  switch (H.Form) {
    case TPnmForm::Plain1: case TPnmForm::Raw4: return raster::px1g;
    case TPnmForm::Raw5: return native && H.Maxval > 255 ? raster::px16g : raster::px24RGB;
    case TPnmForm::Raw6: return native && H.Maxval > 255 ? raster::px48RGB : raster::px24RGB;
    default: return raster::px24RGB;
  }
}

void SetGeometry(imageio::TImageParams& P, int32_t Width, int32_t Height) {
  P.SetWidth(Width);
  P.SetHeight(Height);
  P.SetOriginalWidth(Width);
  P.SetOriginalHeight(Height);
  P.SetDpiX(imageio::DefaultDpiX());
  P.SetDpiY(imageio::DefaultDpiY());
  P.FreeColorMap();
}

// A multi-byte integer of up to 4 bytes; -1 when it runs longer or the stream ends.
int64_t ReadMultiByte(TPxStream& Stream) {
  int64_t v = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = 0;
    if (Stream.Read(&b, 1) != 1) return -1;
    v = v << 7 | (b & 0x7F);
    if ((b & 0x80) == 0) return v;
  }
  return -1;
}

}  // namespace

void DecodePXMStream(TPxDecodeArgs& Args) {
  imageio::TImageParams& P = Args.Params;
  TPxHeaderWords words(Args.Stream, kHeaderBudget);
  TPnmHeader h;
  if (const std::string why = ReadPnmHeader(words, P, h); !why.empty()) {
    words.Release();
    return Refuse(Args, why);
  }
  // The parameters are filled before the header-only return, so a caller without a bitmap still
  // gets the size and sample layout. The height is known to be above 0 here, which the division
  // for per1 relies on.
  SetGeometry(P, h.Width, h.Height);
  Args.Progress.per1 = 100.0 / double(h.Height);
  Args.Progress.val = 0;
  const TPnmLayout layout = LayoutOf(h);
  P.SetBitsPerSample(layout.Bits);
  P.SetSamplesPerPixel(layout.Samples);
  if (Args.HeaderOnly || Args.Bitmap == nullptr) return words.Release();
  // The header reader reads ahead; the rows start where it stopped.
  words.Release();
  // The checks run left to right and stop at the first failure, so the raster is allocated only
  // after the size and the presence of a first row have been accepted.
  if (!WithinDecodeLimits(Args, kFormat, h.Width, h.Height) || !FirstRowPresent(Args, kFormat, FirstRowBytes(h)) ||
      !AllocateRaster(Args, kFormat, h.Width, h.Height, FormatOf(h, P.IsNativePixelFormat())))
    return;
  TPxBitmap& b = *Args.Bitmap;
  b.FillBytes(0);  // rows short data does not reach stay black
  int32_t rows = 0;
  {
    raster::TPxAccessScope scope(b, raster::TPxDataAccess::pxdWrite);
    rows = TPnmRows(Args, h, words).Run();
  }
  // Text rows were read through the word reader, which may have fetched bytes beyond the last
  // sample; this gives them back. Raw rows left nothing in its buffer.
  if (!Raw(h)) words.Release();
  RowsRead(Args, kFormat, rows, h.Height);
}

void DecodeWBMPStream(TPxDecodeArgs& Args) {
  TPxStream& s = Args.Stream;
  // The four fields are consecutive in the stream, so these calls must keep their order. A stream
  // that ends within the first two yields -1 there and is refused as not being type 0.
  const int64_t type = ReadMultiByte(s);
  const int64_t fixed = ReadMultiByte(s);
  const int64_t width = ReadMultiByte(s);
  const int64_t height = ReadMultiByte(s);
  if (type != 0 || fixed != 0) return Refuse(Args, "the file does not start with a WBMP header of type 0");
  if (width <= 0 || height <= 0) {
    // A negative size can only be the -1 of ReadMultiByte, while 0 was really read from the
    // header; hence the two different reasons.
    return Refuse(Args, width < 0 || height < 0 ? std::string("the WBMP header ends before its size")
                                                : "the WBMP header gives a picture of " + std::to_string(width) +
                                                      " x " + std::to_string(height) + " pixels: it holds no picture");
  }
  imageio::TImageParams& P = Args.Params;
  P.SetBitsPerSample(1);
  P.SetSamplesPerPixel(1);
  SetGeometry(P, int32_t(width), int32_t(height));
  if (Args.HeaderOnly || Args.Bitmap == nullptr) return;
  constexpr char kWbmp[] = "WBMP";
  const int64_t rowBytes = (width + 7) / 8;
  if (!WithinDecodeLimits(Args, kWbmp, width, height) || !FirstRowPresent(Args, kWbmp, rowBytes) ||
      !AllocateRaster(Args, kWbmp, width, height, raster::px1g))
    return;
  TPxBitmap& b = *Args.Bitmap;
  b.FillBytes(0);
  raster::TPxAccessScope scope(b, raster::TPxDataAccess::pxdWrite);
  TProgressRec& p = Args.Progress;
  p.per1 = 100.0 / double(height);
  int32_t y = 0;
  for (; y < int32_t(height); ++y) {
    // Rows go straight into the raster, with no flip afterwards: unlike the any-maps, a set bit
    // here is white already.
    if (s.Read(b.GetScanline(y), rowBytes) != rowBytes) break;
    p.Report(int32_t(double(y) * p.per1));
  }
  RowsRead(Args, kWbmp, y, height);
}

void RegisterPNMCodec() {
  // Starts from the entry already in the table and replaces only the functions set here, so its
  // other fields are kept. For the wireless bitmap only Decode is replaced.
  TPxCodecEntry pnm = imageio::CodecEntry(imageio::pxftPXM);
  pnm.Probe = ProbePXMStream;
  pnm.Decode = DecodePXMStream;
  pnm.Encode = EncodePXMStream;
  imageio::RegisterCodec(imageio::pxftPXM, pnm);
  TPxCodecEntry wbmp = imageio::CodecEntry(imageio::pxftWBMP);
  wbmp.Decode = DecodeWBMPStream;
  imageio::RegisterCodec(imageio::pxftWBMP, wbmp);
}

}  // namespace codecs
