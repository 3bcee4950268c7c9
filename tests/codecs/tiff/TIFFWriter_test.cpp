// The TIFF writer: every compression and sample layout read back by libtiff
// (tiffinfo, tiff2rgba), ImageMagick and our reader, large Deflate and LZW pages
// the same bytes on any number of threads; the record made
// consistent with the raster; page insertion and removal with the Exif and GPS
// directories kept; texts with their terminating zero.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/tiff/TIFFCodec.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/formats/ImageIOMultiFrame.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/system/PxWICWriter.h"
#include "imageio/params/TIFFEnv.h"
#include "raster/core/PxBitmap.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxRasterThreads.h"
#include "raster/core/PxStream.h"
#include "tests/raster/CMYKFormulas.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using codectest::TBytes;
using imageio::TImageParams;
using enum imageio::TIOTIFFCompression;
using enum imageio::TIOTIFFPhotometInterpret;

// The sizes are odd on purpose of the layouts tested: a row of 53 pixels takes 159 bytes at 24
// bits, 27 bytes with half a byte unused at 4 bits, and 7 bytes with 3 unused bits at 1 bit. The
// ramps below also depend on them. At 16 bits x * 1200 fits up to x = 54 and y * 1700 up to y =
// 38, and x * 4 fits in a byte up to x = 63, so a larger picture would make the ramps wrap.
constexpr int32_t kW = 53, kH = 37;

// A colour picture: ramps and waves.
std::unique_ptr<raster::TPxBitmap> Colour() {
  auto b = std::make_unique<raster::TPxBitmap>(kW, kH, raster::px24RGB);
  for (int32_t y = 0; y < kH; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int32_t x = 0; x < kW; ++x) {
      row[3 * x] = uint8_t(x * 4);                                                 // blue
      // The waves stay between 28 and 228, so green never leaves the range of a byte. Pixels are
      // stored blue first, which the other rasters and TRGB constants here follow too.
      row[3 * x + 1] = uint8_t(128 + 100 * std::sin(x / 5.0) * std::cos(y / 7.0));  // green
      row[3 * x + 2] = uint8_t(255 - x * 3);                                        // red
    }
  }
  return b;
}

// The sum wraps at 256: in the first row x = 51 gives 255 and x = 52 gives 260, stored as 4. The
// picture therefore has hard edges as well as slopes.
std::unique_ptr<raster::TPxBitmap> Grey() {
  auto b = std::make_unique<raster::TPxBitmap>(kW, kH, raster::px8g);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) b->GetScanline(y)[x] = uint8_t((x * 5 + y * 3) & 0xFF);
  return b;
}

std::unique_ptr<raster::TPxBitmap> Wide() {
  auto b = std::make_unique<raster::TPxBitmap>(kW, kH, raster::px48RGB);
  for (int32_t y = 0; y < kH; ++y) {
    // The pointer counts 16-bit samples, so 3 * x steps over whole pixels here just as it does
    // over bytes in Colour. The constant 999 is 0x03E7, whose high byte is 3 while scaling to 8
    // bits gives 3.89; it is a sample on which cutting and rounding differ by one.
    auto* row = reinterpret_cast<uint16_t*>(b->GetScanline(y));
    for (int32_t x = 0; x < kW; ++x) row[3 * x] = uint16_t(x * 1200), row[3 * x + 1] = uint16_t(y * 1700), row[3 * x + 2] = 999;
  }
  return b;
}

// Alpha falling from opaque on the left to clear on the right, with a clear square.
std::unique_ptr<raster::TPxMask> Alpha() {
  auto m = std::make_unique<raster::TPxMask>();
  m->AllocateBits(kW, kH, 8);
  // Outside the clear square the lowest alpha is 255 - 52 * 4 = 47 in the last column, so the
  // colours there still count in a comparison. Only the 10 by 10 corner is fully clear.
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) m->GetScanline(y)[x] = uint8_t(x < 10 && y < 10 ? 0 : 255 - x * 4);
  return m;
}

// The record goes in by reference because the writer changes it to what it really wrote; tests
// read p after the call for that reason. A loop that encodes several times makes a new record each
// time so that one case does not start from the result of another.
codectest::TEncoded Encode(raster::TPxBitmap& b, TImageParams& p, const raster::TPxMask* mask = nullptr) {
  return codectest::Encode(codecs::EncodeTIFFStream, b, p, mask);
}

// The first directory of a TIFF in bytes, for looking at its entries.
struct TDirectory {
  // The header gives the byte order and the offset of the first directory. Env.Intel has to be set
  // before the first directory is loaded, since the entries are read in that order. Each
  // TIFFLoadIFD call puts the offset of the next directory into at, so page 0 takes one load and
  // page 1 two, and an offset of 0 ends the walk early.
  explicit TDirectory(const TBytes& bytes, int32_t page = 0) : Stream(bytes) {
    // Env points at the member Stream of this same object, so a copied TDirectory would keep
    // pointing into the one it was copied from. Build it in place, as the tests do.
    Env.Stream = &Stream;
    uint8_t h[8];
    if (!codecs::TIFFReadBytesAt(Env, 0, h, 8)) return;
    Env.Intel = h[0] == 'I';
    uint32_t at = Env.Intel ? uint32_t(h[4] | h[5] << 8 | h[6] << 16 | h[7] << 24)
                            : uint32_t(h[7] | h[6] << 8 | h[5] << 16 | h[4] << 24);
    for (int32_t i = 0; i <= page && at != 0; ++i) codecs::TIFFLoadIFD(Env, at, &at);
  }
  int32_t Value(uint16_t tag) const { return codecs::TIFFReadInteger(Env, tag, -1); }
  // TIFFTagExists gives the position of the entry in Env.IFD, so 0 means found in the first entry
  // and only a negative result means absent.
  bool Has(uint16_t tag) const { return codecs::TIFFTagExists(Env, tag) >= 0; }
  raster::TPxMemStream Stream;
  codecs::TTIFFEnv Env;
};

bool Shell(const std::string& command) { return codectest::RunCommand(command + " >/dev/null 2>&1"); }
// The error stream is merged into the result because the tools print their warnings there; without
// it TiffinfoProblems would see an empty text and pass.
std::string Output(const std::string& command) {
  const TBytes out = imtest::CommandOutput(command + " 2>&1");
  return {out.begin(), out.end()};
}

// Lines of tiffinfo -D that report a problem; libtiff's "unknown field"
// notices for the Windows XP tags it has no names for do not count.
std::string TiffinfoProblems(const std::string& path) {
  std::istringstream lines(Output("tiffinfo -D " + codectest::Quote(path)));
  std::string line, problems;
  while (std::getline(lines, line)) {
    // The first letters are left out so that both "Warning" and "warning", and "Error" and
    // "error", are matched.
    const bool problem = line.find("arning") != std::string::npos || line.find("rror") != std::string::npos;
    // The four digits are a prefix: they match the tags 40091 to 40095 in a single test.
    const bool xpTag = line.find("Unknown field with tag 4009") != std::string::npos;
    if (problem && !xpTag) problems += line + "\n";
  }
  return problems;
}

int LargestDifference(const TBytes& a, const TBytes& b) {
  // 256 is one more than two bytes can differ, so a failed decode, which comes back empty, exceeds
  // any tolerance used here. Two empty results count as a failure too, not as equal pictures.
  if (a.size() != b.size() || a.empty()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

double Psnr(const TBytes& a, const TBytes& b) {
  // A failed or differently sized decode scores 0 and misses every threshold. Equal data would
  // divide by zero and gets 99 instead. For scale, 35 dB is a mean squared error of about 20.6, or
  // some 4.5 levels a sample, and 30 dB one of about 65, or some 8 levels.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// Our reader's decode as R, G, B, A.
TBytes ReadBack(const TBytes& file, int32_t page = 0) {
  codectest::TDecoded d;
  d.Params.SetTIFF_ImageIndex(page);
  codectest::Decode(codecs::DecodeTIFFStream, file, d);
  // An aborted decode becomes an empty result. LargestDifference and Psnr turn that into a
  // failure, and PageColours takes it as the end of the file.
  if (d.Aborted) return {};
  return codectest::RgbaBytes(d.Bitmap, d.Mask.get());
}

// GoogleTest makes a new fixture object for each test, so each has its own fDir and file names
// need to be unique only within a test. Loops reuse one name and overwrite the file of the case
// before.
class TIFFWriterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { imageio::ImageIOStartup(); }
  std::string File(const std::string& name) const { return fDir.File(name); }
  std::string Save(const std::string& name, const TBytes& bytes) const {
    testsupport::WriteFileBytes(File(name), bytes);
    return File(name);
  }
  static bool HaveTools() { return codectest::HaveTool("/usr/bin/tiff2rgba") && imtest::HaveImageMagick(); }
  // tiff2rgba's decode of a file as R, G, B, A bytes.
  TBytes Tiff2rgba(const std::string& path) const {
    const std::string out = File("rgba.tif");
    // The output of the case before is removed first: if tiff2rgba fails to write, an old rgba.tif
    // must not be compared in its place.
    std::filesystem::remove(out);
    if (!Shell("tiff2rgba " + codectest::Quote(path) + " " + codectest::Quote(out))) return {};
    // The output of tiff2rgba is itself a TIFF, so ImageMagick unpacks it to plain bytes. It only
    // has to read that simple layout; the decoding of our page was done by libtiff.
    return imtest::DecodeRGBA(out);
  }

  testsupport::ScratchDir fDir;
};

// Each case is encoded once and decoded twice, by our reader and by libtiff, and the two results
// are held against each other. Where the layout can hold the source, libtiff's result is also held
// against the source, which ties our reader to it as well.
TEST_F(TIFFWriterTest, EachCompressionAndLayoutReadsBackInLibtiffAndOurReader) {
  if (!HaveTools()) TW_SKIP_MISSING("libtiff-tools or ImageMagick is not installed");
  enum TSource { sColour, sGrey, sWide };
  struct Case {
    const char* Name;
    TSource Source;
    imageio::TIOTIFFCompression Compression;
    int32_t Samples, Bits;
    imageio::TIOJPEGColorspace Jpeg;
    // False where the layout itself loses something, such as the colours of a palette, bilevel or
    // grey JPEG page. The source cannot serve as the expected result there, so only the agreement
    // of the two readers is checked.
    bool SameAsSource;  // else our reader is the reference
    // Example from the 48-bit case: the sample 999 is 0x03E7, so libtiff gives 3 and our reader 4,
    // a difference of 1.
    int Tolerance = 0;  // libtiff takes the high byte of 16-bit samples, we round
  };
  using enum imageio::TIOJPEGColorspace;
  const Case cases[] = {
      {"none", sColour, ioTIFF_UNCOMPRESSED, 3, 8, ioJPEG_YCbCr, true},
      {"lzw", sColour, ioTIFF_LZW, 3, 8, ioJPEG_YCbCr, true},
      {"deflate", sColour, ioTIFF_DEFLATE, 3, 8, ioJPEG_YCbCr, true},
      {"zip", sColour, ioTIFF_ZIP, 3, 8, ioJPEG_YCbCr, true},
      {"packbits", sColour, ioTIFF_PACKBITS, 3, 8, ioJPEG_YCbCr, true},
      {"jpeg ycbcr", sColour, ioTIFF_JPEG, 3, 8, ioJPEG_YCbCr, true},
      {"jpeg rgb", sColour, ioTIFF_JPEG, 3, 8, ioJPEG_RGB, true},
      {"jpeg grey", sColour, ioTIFF_JPEG, 3, 8, ioJPEG_GRAYLEV, false},
      {"grey lzw", sGrey, ioTIFF_LZW, 1, 8, ioJPEG_YCbCr, true},
      {"grey packbits", sGrey, ioTIFF_PACKBITS, 1, 8, ioJPEG_YCbCr, true},
      {"grey 4 bits zip", sGrey, ioTIFF_ZIP, 1, 4, ioJPEG_YCbCr, false},
      {"grey 16 bits", sGrey, ioTIFF_UNCOMPRESSED, 1, 16, ioJPEG_YCbCr, true},
      {"palette 4 bits", sColour, ioTIFF_LZW, 1, 4, ioJPEG_YCbCr, false},
      {"palette 8 bits", sColour, ioTIFF_PACKBITS, 1, 8, ioJPEG_YCbCr, false},
      {"bilevel", sColour, ioTIFF_PACKBITS, 1, 1, ioJPEG_YCbCr, false},
      {"48 bits", sWide, ioTIFF_LZW, 3, 16, ioJPEG_YCbCr, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto source = c.Source == sColour ? Colour() : c.Source == sGrey ? Grey() : Wide();
    TImageParams p;
    p.SetTIFF_Compression(c.Compression);
    p.SetSamplesPerPixel(c.Samples);
    p.SetBitsPerSample(c.Bits);
    p.SetTIFF_JPEGColorSpace(c.Jpeg);
    p.SetTIFF_JPEGQuality(95);
    const codectest::TEncoded e = Encode(*source, p);
    ASSERT_FALSE(e.Aborted);
    ASSERT_EQ(e.Result, 1);
    const std::string path = Save("page.tif", e.Bytes);
    EXPECT_EQ(TiffinfoProblems(path), "");
    const TBytes ours = ReadBack(e.Bytes);
    const TBytes libtiff = Tiff2rgba(path);
    const bool lossy = c.Compression == ioTIFF_JPEG;
    // JPEG decoders may round differently, so two correct decodes need not be the same bytes; for
    // the lossless codings the difference has to stay within the tolerance of the case, which is 0
    // for all but the 48-bit one.
    if (lossy) EXPECT_GE(Psnr(libtiff, ours), 35.0);
    else EXPECT_LE(LargestDifference(libtiff, ours), c.Tolerance);
    if (c.SameAsSource) {
      const TBytes original = codectest::RgbaBytes(*source, nullptr);
      if (lossy) EXPECT_GE(Psnr(original, libtiff), 35.0);
      else EXPECT_EQ(LargestDifference(original, libtiff), 0);
    }
  }
}

// The colours must be stored as they are, not multiplied by alpha, and the test sees this in three
// ways: libtiff's name for the extra sample, the decode by ImageMagick and the decode by our
// reader.
TEST_F(TIFFWriterTest, TranslucentPagesCarryStraightAlpha) {
  if (!HaveTools()) TW_SKIP_MISSING("libtiff-tools or ImageMagick is not installed");
  auto source = Colour();
  auto alpha = Alpha();
  const TBytes original = codectest::RgbaBytes(*source, alpha.get());
  for (const auto c : {ioTIFF_UNCOMPRESSED, ioTIFF_LZW, ioTIFF_PACKBITS}) {
    SCOPED_TRACE(int(c));
    TImageParams p;
    p.SetTIFF_Compression(c);
    const codectest::TEncoded e = Encode(*source, p, alpha.get());
    ASSERT_FALSE(e.Aborted);
    const std::string path = Save("alpha.tif", e.Bytes);
    EXPECT_EQ(TiffinfoProblems(path), "");
    EXPECT_NE(Output("tiffinfo " + path).find("Extra Samples: 1<unassoc-alpha>"), std::string::npos);
    EXPECT_EQ(p.SamplesPerPixel(), 4);
    const TDirectory d(e.Bytes);
    EXPECT_FALSE(d.Has(317));  // no predictor over the alpha sample
    // ImageMagick decodes the page directly here. tiff2rgba would not do, because libtiff's RGBA
    // interface multiplies unassociated alpha into the colours and the result would differ from
    // the source wherever alpha is below 255.
    EXPECT_EQ(LargestDifference(imtest::DecodeRGBA(path), original), 0);
    EXPECT_EQ(LargestDifference(ReadBack(e.Bytes), original), 0);
  }
  // Deflate pages carry no alpha; an opaque plane gives three samples.
  TImageParams p;
  p.SetTIFF_Compression(ioTIFF_DEFLATE);
  // The TDirectory and the encoded bytes are temporaries of one expression and both live until its
  // end, so the directory can still be read from them here.
  EXPECT_EQ(TDirectory(Encode(*source, p, alpha.get()).Bytes).Value(277), 3);
  alpha->Fill(255);
  p.SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
  EXPECT_EQ(TDirectory(Encode(*source, p, alpha.get()).Bytes).Value(277), 3);
}

// Each case asks for a combination and names what must come out instead. The result is checked in
// two places, in the record after the call and in the tags of the file, so the two cannot drift
// apart unnoticed.
TEST_F(TIFFWriterTest, TheRecordIsMadeConsistentWithTheRasterAndWrittenBack) {
  enum TSource { sColour, sGrey, sBilevel, sWide, sCMYK };
  struct Case {
    const char* Name;
    TSource Source;
    imageio::TIOTIFFCompression Compression;
    imageio::TIOTIFFPhotometInterpret Photometric;
    int32_t Samples, Bits;
    // expected
    imageio::TIOTIFFCompression WrittenCompression;
    imageio::TIOTIFFPhotometInterpret WrittenPhotometric;
    int32_t WrittenSamples, WrittenBits, Tag259, Tag262;
  };
  // The last two columns are the raw tag values and show how requests are mapped. Both
  // ioTIFF_DEFLATE and ioTIFF_ZIP end up as 32946 in tag 259, yet they differ for palette pages:
  // ZIP is kept, while Deflate falls back to an uncompressed page with the value 1.
  const Case cases[] = {
      {"grey JPEG", sGrey, ioTIFF_JPEG, ioTIFF_RGB, 1, 8, ioTIFF_UNCOMPRESSED, ioTIFF_BLACKISZERO, 1, 8, 1, 1},
      {"colour Deflate", sColour, ioTIFF_DEFLATE, ioTIFF_RGB, 3, 8, ioTIFF_DEFLATE, ioTIFF_RGB, 3, 8, 32946, 2},
      {"palette ZIP", sColour, ioTIFF_ZIP, ioTIFF_RGB, 1, 8, ioTIFF_ZIP, ioTIFF_RGBPALETTE, 1, 8, 32946, 3},
      {"palette Deflate", sColour, ioTIFF_DEFLATE, ioTIFF_RGB, 1, 8, ioTIFF_UNCOMPRESSED, ioTIFF_RGBPALETTE, 1, 8, 1, 3},
      {"palette of 16 bits", sColour, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 1, 16, ioTIFF_UNCOMPRESSED, ioTIFF_RGBPALETTE, 1, 8, 1, 3},
      {"bilevel raster as 8 bits", sBilevel, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 3, 8, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 3, 8, 1, 2},
      {"RGB of one bit", sColour, ioTIFF_PACKBITS, ioTIFF_RGB, 1, 1, ioTIFF_PACKBITS, ioTIFF_BLACKISZERO, 1, 1, 32773, 1},
      {"bilevel JPEG", sBilevel, ioTIFF_JPEG, ioTIFF_RGB, 1, 1, ioTIFF_UNCOMPRESSED, ioTIFF_BLACKISZERO, 1, 1, 1, 1},
      {"YCbCr without JPEG", sColour, ioTIFF_LZW, ioTIFF_YCBCR, 3, 8, ioTIFF_LZW, ioTIFF_RGB, 3, 8, 5, 2},
      {"grey of 3 samples", sGrey, ioTIFF_UNCOMPRESSED, ioTIFF_BLACKISZERO, 3, 8, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 3, 8, 1, 2},
      {"48 bits", sWide, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 3, 8, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 3, 16, 1, 2},
      {"CMYK raster", sCMYK, ioTIFF_LZW, ioTIFF_RGB, 3, 8, ioTIFF_LZW, ioTIFF_CMYK, 4, 8, 5, 5},
      {"CMYK from RGB", sColour, ioTIFF_UNCOMPRESSED, ioTIFF_CMYK, 4, 8, ioTIFF_UNCOMPRESSED, ioTIFF_CMYK, 4, 8, 1, 5},
      {"CIELab", sColour, ioTIFF_PACKBITS, ioTIFF_CIELAB, 3, 8, ioTIFF_PACKBITS, ioTIFF_CIELAB, 3, 8, 32773, 8},
      {"fax of a colour page", sColour, ioTIFF_G4FAX, ioTIFF_RGB, 3, 8, ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 3, 8, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The bilevel and CMYK sources start as the colour picture and are converted in place below,
    // so their cases have the same size and content as the others.
    std::unique_ptr<raster::TPxBitmap> source = c.Source == sGrey ? Grey() : c.Source == sWide ? Wide() : Colour();
    if (c.Source == sBilevel) raster::ConvertPixelFormat(*source, raster::px1g);
    if (c.Source == sCMYK) raster::ConvertPixelFormat(*source, raster::pxCMYK);
    TImageParams p;
    p.SetTIFF_Compression(c.Compression);
    p.SetTIFF_PhotometInterpret(c.Photometric);
    p.SetSamplesPerPixel(c.Samples);
    p.SetBitsPerSample(c.Bits);
    const codectest::TEncoded e = Encode(*source, p);
    ASSERT_FALSE(e.Aborted);
    EXPECT_EQ(p.TIFF_Compression(), c.WrittenCompression);
    EXPECT_EQ(p.TIFF_PhotometInterpret(), c.WrittenPhotometric);
    EXPECT_EQ(p.SamplesPerPixel(), c.WrittenSamples);
    EXPECT_EQ(p.BitsPerSample(), c.WrittenBits);
    const TDirectory d(e.Bytes);
    EXPECT_EQ(d.Value(259), c.Tag259);
    EXPECT_EQ(d.Value(262), c.Tag262);
    EXPECT_EQ(d.Value(277), c.WrittenSamples);
    // The predictor is expected exactly for LZW pages of RGB data. "YCbCr without JPEG" ends as 5
    // and 2 and has tag 317; "CMYK raster" ends as 5 and 5 and must not have it, nor must the
    // Deflate page with 32946 and 2.
    EXPECT_EQ(d.Has(317), c.Tag259 == 5 && c.Tag262 == 2);
    EXPECT_FALSE(ReadBack(e.Bytes).empty());
  }
}

// Two independent readers of what the writer lays out: ImageMagick reports each resolution on its
// own axis, and tiffcp copies pages whose strips have an odd length into pages our reader
// decodes to the same pixels.
TEST_F(TIFFWriterTest, ResolutionsStayOnTheirAxesAndOddStripsCopyThroughLibtiff) {
  if (!HaveTools() || !codectest::HaveTool("/usr/bin/tiffcp"))
    TW_SKIP_MISSING("libtiff-tools or ImageMagick is not installed");
  auto source = Colour();  // 53 x 3 bytes a row: every strip of it has an odd length
  // Without Exif data the resolution comes from the record's own fields, with it from the Exif ones.
  for (const bool exif : {false, true}) {
    for (const auto c : {ioTIFF_UNCOMPRESSED, ioTIFF_PACKBITS}) {
      SCOPED_TRACE(testing::Message() << (exif ? "with Exif, " : "") << int(c));
      TImageParams p;
      p.SetTIFF_Compression(c);
      // The two values differ so that exchanged axes show up: identify would then print "150 300".
      p.SetDpiX(300);
      p.SetDpiY(150);
      if (exif) {
        p.SetEXIF_HasEXIFData(true);
        p.SetEXIF_Make("Tarnowell");
        p.SetEXIF_XResolution(300);
        p.SetEXIF_YResolution(150);
      }
      const codectest::TEncoded e = Encode(*source, p);
      ASSERT_FALSE(e.Aborted);
      const std::string path = Save("res.tif", e.Bytes);
      EXPECT_EQ(
          Output(std::string("/usr/bin/identify -units PixelsPerInch -format '%x %y' ") + codectest::Quote(path)),
          "300 150");
      const std::string copy = File("copy.tif");
      ASSERT_TRUE(Shell("tiffcp " + codectest::Quote(path) + " " + codectest::Quote(copy)));
      EXPECT_EQ(TiffinfoProblems(copy), "");
      EXPECT_EQ(LargestDifference(ReadBack(testsupport::ReadFileBytes(copy)), codectest::RgbaBytes(*source, nullptr)),
                0);
    }
  }
}

// Each fax page carries both option tags, T4Options telling two-dimensional Group 3 coding and
// T6Options 0; libtiff reads every page, noting only the other coding's tag as unknown. An
// old-style JPEG page of CMYK data says CMYK with four samples, and its JPEG data is CMYK for
// ImageMagick too.
TEST_F(TIFFWriterTest, FaxPagesCarryBothOptionTagsAndOldJpegPagesKeepCmyk) {
  if (!HaveTools()) TW_SKIP_MISSING("libtiff-tools or ImageMagick is not installed");
  auto source = Colour();
  // Each row holds the coding, the expected values of tags 292 and 293, and the one tag libtiff
  // may complain about. For ioTIFF_G3FAX2D these are 1 and 0, with 293 as the unknown tag.
  const struct {
    imageio::TIOTIFFCompression Compression;
    int32_t T4Options, T6Options;
    const char* Unknown;  // the tag libtiff does not know with this coding
  } faxes[] = {{ioTIFF_G3FAX1D, 0, 0, "293"}, {ioTIFF_G3FAX2D, 1, 0, "293"}, {ioTIFF_G4FAX, 0, 0, "292"}};
  for (const auto& f : faxes) {
    SCOPED_TRACE(int(f.Compression));
    TImageParams p;
    p.SetTIFF_Compression(f.Compression);
    p.SetBitsPerSample(1);
    p.SetSamplesPerPixel(1);
    const codectest::TEncoded e = Encode(*source, p);
    ASSERT_FALSE(e.Aborted);
    const TDirectory d(e.Bytes);
    EXPECT_EQ(d.Value(292), f.T4Options);
    EXPECT_EQ(d.Value(293), f.T6Options);
    const std::string problems = TiffinfoProblems(Save("fax.tif", e.Bytes));
    std::istringstream lines(problems);
    // Each problem line has to be the expected notice about the other coding's tag. A tiffinfo
    // that prints no notice passes as well, since the loop then has nothing to check.
    for (std::string line; std::getline(lines, line);)
      EXPECT_NE(line.find(std::string("Unknown field with tag ") + f.Unknown), std::string::npos) << line;
  }
  // The object is named and so lives to the end of the test. It covers the encoding and both
  // decodes below, which have to use the same conversion between RGB and CMYK for the comparison
  // to mean anything.
  const rastertest::TCMYKFormulas formulas;  // ImageMagick reads profile-less CMYK by formula
  TImageParams p;
  p.SetTIFF_Compression(ioTIFF_OLDJPEG);
  p.SetTIFF_JPEGColorSpace(imageio::ioJPEG_CMYK);
  p.SetTIFF_JPEGQuality(95);
  const codectest::TEncoded e = Encode(*source, p);
  ASSERT_FALSE(e.Aborted);
  EXPECT_EQ(p.TIFF_PhotometInterpret(), ioTIFF_CMYK);
  EXPECT_EQ(p.SamplesPerPixel(), 4);
  const TDirectory d(e.Bytes);
  EXPECT_EQ(d.Value(262), 5);
  EXPECT_EQ(d.Value(277), 4);
  // Tags 513 and 514 give the offset and the length of the JPEG data inside the file. The range is
  // checked against the file size before the bytes are cut out, because iterators past the end
  // would be undefined behaviour.
  const size_t at = size_t(d.Value(513)), length = size_t(d.Value(514));
  ASSERT_LE(at + length, e.Bytes.size());
  const std::string jpeg = Save("data.jpg", TBytes(e.Bytes.begin() + ptrdiff_t(at), e.Bytes.begin() + ptrdiff_t(at + length)));
  EXPECT_EQ(Output("/usr/bin/identify -format '%[colorspace]' " + codectest::Quote(jpeg)), "CMYK");
  const TBytes original = codectest::RgbaBytes(*source, nullptr);
  EXPECT_GE(Psnr(original, imtest::DecodeRGBA(jpeg)), 30.0);
  EXPECT_GE(Psnr(original, ReadBack(e.Bytes)), 30.0);
}

TEST_F(TIFFWriterTest, LzwWithoutAnEncoderWritesAnUncompressedPageWithoutPredictor) {
  const imageio::TPxLZWCoders installed = imageio::DefaultLZWCoders();
  imageio::TPxLZWCoders none = installed;
  // The copy loses only its TIFF encoder and keeps the other coders, so nothing else changes while
  // it is installed.
  none.TIFFComp = nullptr;
  imageio::SetDefaultLZWCoders(none);
  auto source = Colour();
  TImageParams p;  // the record takes the coders installed when it is made
  p.SetTIFF_Compression(ioTIFF_LZW);
  const codectest::TEncoded e = Encode(*source, p);
  // The coders are put back before the first ASSERT. A failing ASSERT returns from the test at
  // once, and the process-wide default would otherwise stay without an encoder for the tests that
  // run after this one.
  imageio::SetDefaultLZWCoders(installed);
  ASSERT_FALSE(e.Aborted);
  EXPECT_EQ(p.TIFF_Compression(), ioTIFF_UNCOMPRESSED);
  const TDirectory d(e.Bytes);
  EXPECT_EQ(d.Value(259), 1);
  EXPECT_FALSE(d.Has(317));
  EXPECT_EQ(LargestDifference(ReadBack(e.Bytes), codectest::RgbaBytes(*source, nullptr)), 0);
}

TEST_F(TIFFWriterTest, LargePagesAreCutIntoStripsAndAShortWriteFails) {
  raster::TPxBitmap big(700, 600, raster::px24RGB);
  // The loop runs over the bytes of a row, 3 * 700 = 2100, not over its pixels. The value x ^ y is
  // cut to a byte and changes from row to row, so rows or strips in the wrong order would not
  // compare equal.
  for (int32_t y = 0; y < big.Height(); ++y)
    for (int32_t x = 0; x < big.RowLen(); ++x) big.GetScanline(y)[x] = uint8_t(x ^ y);
  for (const auto c : {ioTIFF_UNCOMPRESSED, ioTIFF_LZW, ioTIFF_PACKBITS}) {
    TImageParams p;
    p.SetTIFF_Compression(c);
    const codectest::TEncoded e = Encode(big, p);
    ASSERT_FALSE(e.Aborted);
    const TDirectory d(e.Bytes);
    EXPECT_EQ(codecs::TIFFTagLength(d.Env, 273), 2);  // 600 rows of 2100 bytes: 2 strips of 300 rows
    EXPECT_EQ(d.Value(278), 300);
    EXPECT_EQ(LargestDifference(ReadBack(e.Bytes), codectest::RgbaBytes(big, nullptr)), 0);
    // The second encode gets a record of its own, because the first one has already been adjusted
    // by the writer.
    TImageParams q;
    q.SetTIFF_Compression(c);
    // The failure must be visible in both results: the abort flag is set and the page count is 0,
    // where a complete write of a single page gives 1.
    const codectest::TEncoded cut = codectest::Encode(codecs::EncodeTIFFStream, big, q, nullptr, false, 5000);
    EXPECT_TRUE(cut.Aborted);
    EXPECT_EQ(cut.Result, 0);
  }
}

// Pages large enough for several Deflate bands and LZW strips, coded on one thread and on
// eight: the same bytes, read back exactly by libtiff and by our reader.
TEST_F(TIFFWriterTest, LargeDeflateAndLzwPagesReadBackExactlyWhateverTheThreads) {
  if (!HaveTools()) TW_SKIP_MISSING("libtiff-tools or ImageMagick is not installed");
  raster::TPxBitmap colour(1200, 900, raster::px24RGB), grey(2000, 1000, raster::px8g);
  // The value is a slow ramp plus noise of 0 to 7, the top three bits of a 32-bit mix of x and y.
  // The data can be compressed but is not trivial, and it is the same in each run. The products
  // are unsigned, so their overflow wraps in a defined way.
  for (raster::TPxBitmap* b : {&colour, &grey})
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->RowLen(); ++x)
        b->GetScanline(y)[x] = uint8_t(x / 5 + y / 3 + ((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 29));
  struct TCase {
    raster::TPxBitmap* Page;
    imageio::TIOTIFFCompression Compression;
    int32_t ZipSetting;
  };
  const TCase cases[] = {{&colour, ioTIFF_ZIP, 0}, {&colour, ioTIFF_DEFLATE, 1}, {&colour, ioTIFF_ZIP, 2},
                         {&grey, ioTIFF_ZIP, 1},   {&colour, ioTIFF_LZW, 1},     {&grey, ioTIFF_LZW, 1}};
  for (const TCase& c : cases) {
    const std::string what = std::to_string(int(c.Compression)) + "/" + std::to_string(c.ZipSetting) + " " +
                             std::to_string(c.Page->Width());
    codectest::TEncoded coded[2];
    for (const int32_t threads : {1, 8}) {
      // The record is made anew for each thread count: reusing it would start the second encode
      // from settings the first had changed, and a difference in the bytes would then say nothing
      // about the threads.
      TImageParams p;
      p.SetTIFF_Compression(c.Compression);
      p.SetTIFF_ZIPCompression(c.ZipSetting);
      // A grey raster with three samples asked for is written as RGB, as the case "grey of 3
      // samples" above shows, so the record has to ask for one sample of 8 bits.
      if (c.Page == &grey) p.SetSamplesPerPixel(1), p.SetBitsPerSample(8);
      const raster::TEncodeThreadsScope scope(threads);
      // The comparison gives the index: 0 for one thread and 1 for eight.
      coded[threads == 8] = Encode(*c.Page, p);
      ASSERT_FALSE(coded[threads == 8].Aborted) << what;
    }
    EXPECT_TRUE(coded[0].Bytes == coded[1].Bytes) << what << ": the threads changed the bytes";
    const TDirectory d(coded[1].Bytes);
    EXPECT_EQ(d.Value(259), c.Compression == ioTIFF_LZW ? 5 : 32946) << what;
    // Deflate pages are one strip of the whole height; LZW pages strips of about 512 KB.
    EXPECT_EQ(codecs::TIFFTagLength(d.Env, 273) == 1, c.Compression != ioTIFF_LZW) << what;
    const TBytes expected = codectest::RgbaBytes(*c.Page, nullptr);
    EXPECT_EQ(LargestDifference(ReadBack(coded[1].Bytes), expected), 0) << what;
    EXPECT_EQ(LargestDifference(Tiff2rgba(Save("large.tif", coded[1].Bytes)), expected), 0) << what;
  }
}

// Writes a page into the TIFF of the memory stream (a new file when it is
// empty, else inserted at the record's page index); -1 when the abort flag was set.
int32_t AddPage(raster::TPxMemoryStream& s, raster::TPxBitmap& b, TImageParams& p) {
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  const bool insert = s.Size() > 0;
  // Earlier calls leave the position at the end of what they wrote, so it is moved back to the
  // start, where the header of an existing file lies.
  s.SetPosition(0);
  codecs::TPxEncodeArgs args{s, &b, p, progress};
  args.Insert = insert;
  const int32_t pages = codecs::EncodeTIFFStream(args);
  return aborting ? -1 : pages;
}

// A raster of one colour.
std::unique_ptr<raster::TPxBitmap> Plain(raster::TRGB c) {
  auto b = std::make_unique<raster::TPxBitmap>(12, 8, raster::px24RGB);
  // The three bytes of TRGB lie in the order of a 24-bit pixel, blue first, so a pixel can be
  // copied as a whole.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x) std::memcpy(b->GetScanline(y) + 3 * x, &c, 3);
  return b;
}

// A TIFF of pages in the given colours, written page by page by our writer.
TBytes Pages(std::initializer_list<raster::TRGB> colours) {
  raster::TPxMemoryStream s;
  for (const raster::TRGB c : colours) {
    auto b = Plain(c);
    TImageParams p;
    // The index -1 appends, so the pages stand in the file in the order of the list. With the
    // first colour the stream is still empty and the same call creates the file.
    p.SetTIFF_ImageIndex(-1);
    // A failure gives an empty file instead of one with fewer pages; the tests that go on to index
    // into the bytes or build on them check for this or fail on the page count.
    if (AddPage(s, *b, p) < 0) return {};
  }
  return s.Bytes();
}

// The fields run blue, green, red: kRed is {0, 0, 255} and appears as 0xFF0000 in PageColours, and
// kYellow as 0xFFFF00.
constexpr raster::TRGB kRed{0, 0, 255}, kLime{0, 255, 0}, kBlue{255, 0, 0}, kYellow{0, 255, 255};

// The first pixel of each page, by our reader, as 0xRRGGBB.
std::vector<uint32_t> PageColours(const TBytes& file) {
  std::vector<uint32_t> out;
  // There is no page count to go by: the loop asks for one page after another until the reader
  // gives nothing. A damaged page ends the list in the same way, so the tests see it as a list
  // that is too short.
  for (int32_t i = 0;; ++i) {
    const TBytes rgba = ReadBack(file, i);
    if (rgba.size() < 4) return out;
    out.push_back(uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2]);
  }
}

// The page flag of a source page (NewSubfileType 2) is written again and read back; the
// reduced-image and mask flags are not, since an output is never one of those.
TEST_F(TIFFWriterTest, ThePageFlagIsKeptAndOtherSubfileKindsAreNot) {
  // Only the bit of value 2 survives. 3 is 1 + 2 and 6 is 2 + 4, so both are written as 2, while 1
  // becomes 0.
  for (const auto& [given, written] : {std::pair{2, 2}, {0, 0}, {1, 0}, {3, 2}, {6, 2}}) {
    SCOPED_TRACE(given);
    auto b = Colour();
    TImageParams p;
    p.SetTIFF_NewSubfileType(given);
    const auto encoded = Encode(*b, p);
    ASSERT_FALSE(encoded.Aborted);
    EXPECT_EQ(TDirectory(encoded.Bytes).Value(254), written);
    codectest::TDecoded d;
    codectest::Decode(codecs::DecodeTIFFStream, encoded.Bytes, d);
    EXPECT_EQ(d.Params.TIFF_NewSubfileType(), written);
    if (given == 2 && codectest::HaveTool("/usr/bin/tiffinfo")) {
      const std::string path = Save("page.tif", encoded.Bytes);
      EXPECT_NE(Output("tiffinfo " + codectest::Quote(path)).find("Subfile Type: multi-page document"),
                std::string::npos);
    }
  }
}

TEST_F(TIFFWriterTest, InsertedPagesGoWhereTheIndexSays) {
  struct Case {
    int32_t Index;
    std::vector<uint32_t> Order;
  };
  // Index 0 puts the yellow page first and 1 puts it between red and lime. An index past the last
  // page, here 10, appends just as -1 does.
  for (const Case& c : {Case{0, {0xFFFF00, 0xFF0000, 0x00FF00, 0x0000FF}},
                        Case{1, {0xFF0000, 0xFFFF00, 0x00FF00, 0x0000FF}},
                        Case{10, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}},
                        Case{-1, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}}}) {
    SCOPED_TRACE(c.Index);
    raster::TPxMemoryStream s;
    const TBytes three = Pages({kRed, kLime, kBlue});
    s.WriteBuffer(three.data(), int64_t(three.size()));
    auto b = Plain(kYellow);
    TImageParams p;
    p.SetTIFF_ImageIndex(c.Index);
    p.SetTIFF_Compression(ioTIFF_LZW);
    EXPECT_EQ(AddPage(s, *b, p), 4);
    EXPECT_EQ(PageColours(s.Bytes()), c.Order);
    // One case is enough for the outside check, and index 0 is the one in which the header has to
    // lead to the new page and the new page on to the old first one.
    if (c.Index == 0 && codectest::HaveTool("/usr/bin/tiffsplit") && imtest::HaveImageMagick()) {
      const std::string path = Save("four.tif", s.Bytes());
      // tiffsplit writes its parts into the current directory, so the command changes to the
      // scratch directory first. The parts are named aaa, aab and so on in page order, which makes
      // their list comparable with Order.
      ASSERT_TRUE(Shell("cd " + codectest::Quote(File("")) + " && tiffsplit four.tif part_"));
      std::vector<uint32_t> split;
      for (const char* part : {"part_aaa.tif", "part_aab.tif", "part_aac.tif", "part_aad.tif"}) {
        const TBytes rgba = imtest::DecodeRGBA(File(part));
        ASSERT_GE(rgba.size(), 3u);
        split.push_back(uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2]);
      }
      EXPECT_EQ(split, c.Order);
      EXPECT_EQ(TiffinfoProblems(path), "");
    }
  }
}

// A page with Exif and GPS data: Make of 4 characters, exposure bias, position, title.
void SetExif(TImageParams& p) {
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_ExifVersion("0230");
  p.SetEXIF_FlashPixVersion("0100");
  p.SetEXIF_ColorSpace(1);
  // Four letters and the terminating zero make 5 bytes, one more than fits into the value field of
  // an entry. The text is therefore stored elsewhere and reached by an offset, which has to be
  // corrected when the page moves.
  p.SetEXIF_Make("Sony");
  p.SetEXIF_Model("ILCE");
  p.SetEXIF_Software("Tw");
  // A negative value needs a signed fraction; stored as an unsigned one it would come back as a
  // huge positive number.
  p.SetEXIF_ExposureBiasValue(-0.33);
  p.SetEXIF_XPTitle(u"Harbour");
  p.SetEXIF_GPSVersionID("2.2.0.0");
  p.SetEXIF_GPSLatitudeRef("N");
  // 48 degrees, 51 minutes and 29.5 seconds are 48 + 51/60 + 29.5/3600 = 48.8582, and the
  // longitude below is 2 + 17/60 + 40/3600 = 2.2944. These are the decimal values the test looks
  // for in exiftool's output.
  p.SetEXIF_GPSLatitudeDegrees(48);
  p.SetEXIF_GPSLatitudeMinutes(51);
  p.SetEXIF_GPSLatitudeSeconds(29.5);
  p.SetEXIF_GPSLongitudeRef("E");
  p.SetEXIF_GPSLongitudeDegrees(2);
  p.SetEXIF_GPSLongitudeMinutes(17);
  p.SetEXIF_GPSLongitudeSeconds(40);
}

// Lines of exiftool -validate that report a problem; exiftool asks for a
// GPSProcessingMethod in every TIFF with GPS data, its own files included.
std::string ExiftoolProblems(const std::string& path) {
  std::istringstream lines(Output("exiftool -validate -warning -a " + codectest::Quote(path)));
  std::string line, problems;
  while (std::getline(lines, line))
    if (line.find("Warning") == 0 && line.find("GPSProcessingMethod") == std::string::npos) problems += line + "\n";
  return problems;
}

// The Exif page is appended as page 2, then page 1 is removed and the Exif page becomes page 1.
// Its directory, its strips and the Exif and GPS directories it points to may all change place, so
// each offset must still lead to the right data.
TEST_F(TIFFWriterTest, ExifAndGpsAreWrittenAndSurviveTheRemovalOfAnotherPage) {
  TBytes file = Pages({kRed, kLime});
  ASSERT_FALSE(file.empty());
  {
    raster::TPxMemoryStream s;
    s.WriteBuffer(file.data(), int64_t(file.size()));
    auto b = Colour();
    TImageParams p;
    SetExif(p);
    p.SetTIFF_ImageIndex(-1);
    ASSERT_EQ(AddPage(s, *b, p), 3);
    file = s.Bytes();
  }
  // The pixels are taken before the removal and compared as a whole afterwards, which would show a
  // strip offset that was not adjusted.
  const TBytes colour = ReadBack(file, 2);
  raster::TPxMemoryStream s;
  s.WriteBuffer(file.data(), int64_t(file.size()));
  s.SetPosition(0);
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  // The result is the number of pages left, 3 - 1 = 2.
  EXPECT_EQ(codecs::DeleteTIFFPage(s, 1, progress), 2);
  EXPECT_FALSE(aborting);
  const TBytes result = s.Bytes();
  // The bytes of the removed page must really leave the file; taking its directory out of the
  // chain alone would not make the file smaller.
  EXPECT_LT(result.size(), file.size());
  EXPECT_EQ(PageColours(result).size(), 2u);
  EXPECT_EQ(ReadBack(result, 1), colour);
  // Our reader still finds the Exif and GPS data of the page that moved.
  codectest::TDecoded d;
  d.Params.SetTIFF_ImageIndex(1);
  codectest::Decode(codecs::DecodeTIFFStream, result, d, false, true);
  EXPECT_EQ(d.Params.EXIF_Make(), "Sony");
  EXPECT_NEAR(d.Params.EXIF_ExposureBiasValue(), -0.33, 1e-6);
  EXPECT_STREQ(d.Params.EXIF_GPSLatitudeRef().c_str(), "N");
  EXPECT_EQ(d.Params.EXIF_XPTitle(), u"Harbour");

  // The checks with our own reader stand above this line, so they run also where the tools are
  // missing.
  if (!codectest::HaveTool("/usr/bin/exiftool") || !codectest::HaveTool("/usr/bin/tiffinfo"))
    TW_SKIP_MISSING("exiftool or tiffinfo missing");
  for (const auto& [name, bytes] : {std::pair{"before.tif", file}, std::pair{"after.tif", result}}) {
    SCOPED_TRACE(name);
    const std::string path = Save(name, bytes);
    EXPECT_EQ(TiffinfoProblems(path), "");
    EXPECT_EQ(ExiftoolProblems(path), "");
    // exiftool numbers the directories from 0, so the third page is IFD2 before the removal and,
    // as the second page, IFD1 after it.
    const std::string page = name == std::string("before.tif") ? "IFD2" : "IFD1";
    const std::string tags =
        Output("exiftool -a -G1 -s -Make -ExposureCompensation -GPSLatitude -GPSLongitude -XPTitle -c '%.4f' " +
               codectest::Quote(path));
    EXPECT_NE(tags.find("[" + page + "]"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Make                            : Sony"), std::string::npos) << tags;
    EXPECT_NE(tags.find("ExposureCompensation            : -0.33"), std::string::npos) << tags;
    EXPECT_NE(tags.find("GPSLatitude                     : 48.8582"), std::string::npos) << tags;
    EXPECT_NE(tags.find("GPSLongitude                    : 2.2944"), std::string::npos) << tags;
    EXPECT_NE(tags.find("XPTitle                         : Harbour"), std::string::npos) << tags;
  }
}

// A GPS reference the record holds is written also when the record's list of present GPS
// tags leaves it out (the list names the numbers only): without its letter a position
// lands in the wrong hemisphere. exiftool and our reader find the letters.
TEST_F(TIFFWriterTest, GpsReferencesAreWrittenWheneverTheRecordHoldsThem) {
  auto source = Colour();
  TImageParams p;
  SetExif(p);
  // The letters differ from the N and E that SetExif puts in, so a reference taken from anywhere
  // but these two calls would be noticed.
  p.SetEXIF_GPSLatitudeRef("S");
  p.SetEXIF_GPSLongitudeRef("W");
  // In the GPS directory 0 is the version, 2 the latitude and 4 the longitude; the references are
  // 1 and 3, and these are the ones missing from the list.
  p.SetEXIF_GPSTags({0, 2, 4});
  const codectest::TEncoded e = Encode(*source, p);
  ASSERT_FALSE(e.Aborted);
  codectest::TDecoded d;
  codectest::Decode(codecs::DecodeTIFFStream, e.Bytes, d, false, true);
  EXPECT_STREQ(d.Params.EXIF_GPSLatitudeRef().c_str(), "S");
  EXPECT_STREQ(d.Params.EXIF_GPSLongitudeRef().c_str(), "W");
  EXPECT_NEAR(d.Params.EXIF_GPSLatitudeSeconds(), 29.5, 1e-6);

  if (!codectest::HaveTool("/usr/bin/exiftool")) TW_SKIP_MISSING("exiftool missing");
  const std::string path = Save("gps.tif", e.Bytes);
  EXPECT_EQ(Output("exiftool -s -s -s -GPSLatitudeRef -GPSLongitudeRef " + codectest::Quote(path)), "South\nWest\n");
}

// An Exif pointer of field type 13 (IFD, four bytes) is followed like a LONG one: the
// directory moves with its page.
TEST_F(TIFFWriterTest, AnExifPointerOfTypeIfdMovesWithItsPage) {
  const std::string path = File("ifd13.tif");
  // The removal changes the file in place, so it works on a copy and the shared test data stays as
  // it is.
  testsupport::WriteFileBytes(path, testsupport::ReadFileBytes(
                                        testsupport::TestDataFile("hostile/tiff-2pages-exififd-type13.tif")));
  EXPECT_EQ(imageio::DeleteTIFFFilePage(path, 0), 1);
  EXPECT_EQ(imageio::CountTIFFFileImages(path), 1);
  if (!codectest::HaveTool("/usr/bin/exiftool") || !codectest::HaveTool("/usr/bin/tiffinfo"))
    TW_SKIP_MISSING("exiftool or tiffinfo missing");
  EXPECT_EQ(TiffinfoProblems(path), "");
  const std::string tags = Output("exiftool -a -G1 -s -ExifImageWidth " + codectest::Quote(path));
  // The group name ExifIFD appears only if the pointer still leads to a directory exiftool can
  // read, and the width shows that its entries were found there.
  EXPECT_NE(tags.find("[ExifIFD]       ExifImageWidth                  : 4"), std::string::npos) << tags;
}

// A chain whose last directory the end of the file cuts short, or whose last link points
// past the end: the inserted page never becomes what that directory names, so the file then
// counts exactly the pages the insert reported, the new one where the index says.
TEST_F(TIFFWriterTest, InsertingIntoAChainThatRunsPastTheEndCountsThePagesItReports) {
  const TBytes one = Pages({kRed});
  ASSERT_FALSE(one.empty());
  // Bytes 4 to 7 of the header hold the offset of the first directory, low byte first.
  const uint32_t ifd = uint32_t(one[4] | one[5] << 8 | one[6] << 16 | one[7] << 24);
  // A directory is a count of 2 bytes, then 12 bytes for each entry, then the 4-byte offset of the
  // next directory. With 10 entries, for example, the link would lie 2 + 120 bytes after the
  // start.
  const size_t link = ifd + 2 + size_t(one[ifd] | one[ifd + 1] << 8) * 12;
  ASSERT_EQ(link + 4, one.size());  // our writer puts the directory last
  TBytes pastEnd = one;
  // The link of a single page is 0, so setting its second byte to 0x40 makes it 0x4000, or 16384.
  pastEnd[link + 1] = 0x40;  // the next directory 16 KB on, past the end
  const struct {
    const char* Name;
    TBytes Bytes;
  } cases[] = {{"a link past the end", pastEnd},
               {"a link cut by the end", TBytes(one.begin(), one.end() - 2)},
               {"entries cut by the end", TBytes(one.begin(), one.begin() + ptrdiff_t(ifd + 20))}};
  // The last case keeps 20 bytes of the directory: the count, one whole entry and half of the
  // next. Each damaged file is tried with the new page in front and at the end, since only
  // appending has to go through the broken link.
  for (const auto& c : cases)
    for (const int32_t index : {0, -1}) {
      SCOPED_TRACE(testing::Message() << c.Name << " at " << index);
      raster::TPxMemoryStream s;
      s.WriteBuffer(c.Bytes.data(), int64_t(c.Bytes.size()));
      auto page = Plain(kYellow);
      TImageParams p;
      p.SetTIFF_ImageIndex(index);
      const int32_t pages = AddPage(s, *page, p);
      // The damaged directory still counts as a page, which with the new one makes 2. The count
      // made from the file below has to agree with this number.
      ASSERT_EQ(pages, 2);
      s.SetPosition(0);
      EXPECT_EQ(codecs::CountTIFFImages(s), pages);
      const TBytes rgba = ReadBack(s.Bytes(), index == 0 ? 0 : 1);
      ASSERT_GE(rgba.size(), 4u);
      EXPECT_EQ((std::vector<uint8_t>{rgba[0], rgba[1], rgba[2]}), (std::vector<uint8_t>{255, 255, 0}));
    }
}

TEST_F(TIFFWriterTest, TextsKeepTheirTerminatingZero) {
  struct Case {
    const char* Text;
    int32_t Count;
    bool Inside;
  };
  // The count includes the zero. "abc" takes 4 bytes and just fits into the entry, while "Sony"
  // has four letters but takes 5 bytes and must be stored outside; a writer that counted letters
  // only would get this one wrong.
  for (const Case& c : {Case{"abc", 4, true}, Case{"Sony", 5, false}, Case{"Canon", 6, false}}) {
    SCOPED_TRACE(c.Text);
    auto b = Grey();
    TImageParams p;
    p.SetTIFF_DocumentName(c.Text);
    const TBytes file = Encode(*b, p).Bytes;
    const TDirectory d(file);
    const int i = codecs::TIFFTagExists(d.Env, 269);
    ASSERT_GE(i, 0);
    EXPECT_EQ(int32_t(d.Env.IFD[size_t(i)].DataNum), c.Count);
    std::vector<uint8_t> value(size_t(c.Count));
    // For a value of up to 4 bytes the field DataPos holds the text itself and not an offset, so
    // its bytes are copied directly.
    if (c.Inside) std::memcpy(value.data(), &d.Env.IFD[size_t(i)].DataPos, value.size());
    else ASSERT_TRUE(codecs::TIFFReadBytesAt(d.Env, d.Env.IFD[size_t(i)].DataPos, value.data(), c.Count));
    // The string is built from the whole range but the last byte, so a zero too early in the text
    // would stay in it and make the comparison fail.
    EXPECT_EQ(std::string(value.begin(), value.end() - 1), c.Text);
    EXPECT_EQ(value.back(), 0);
  }
}

TEST_F(TIFFWriterTest, RemovalKeepsBigEndianFilesAndTheirStrips) {
  if (!codectest::HaveTool("/usr/bin/tiffcp")) TW_SKIP_MISSING("libtiff-tools is not installed");
  const std::string little = Save("three.tif", Pages({kRed, kLime, kBlue}));
  const std::string big = File("big.tif");
  // tiffcp turns the file into a big-endian one with strips of 3 rows, so each page of 8 rows has
  // three strips, of 3, 3 and 2 rows. The removal then has to handle lists of strip offsets in the
  // other byte order.
  ASSERT_TRUE(Shell("tiffcp -B -c lzw -r 3 " + codectest::Quote(little) + " " + codectest::Quote(big)));
  raster::TPxMemoryStream s;
  const TBytes bytes = testsupport::ReadFileBytes(big);
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  // Both indexes count pages of the file as it was before the call: 0 and 2 are red and blue, and
  // lime is left. Counting 2 anew after removing page 0 would miss the blue page.
  const int32_t gone[] = {0, 2};
  EXPECT_EQ(codecs::RemoveTIFFPages(s, gone), 1);
  EXPECT_EQ(s.Bytes()[0], 'M');
  EXPECT_EQ(PageColours(s.Bytes()), std::vector<uint32_t>{0x00FF00});
  EXPECT_EQ(TiffinfoProblems(Save("one.tif", s.Bytes())), "");
}

TEST_F(TIFFWriterTest, RemovalRefusesStreamsWithoutATiffAndSurvivesLoopsAndBrokenOffsets) {
  raster::TPxMemoryStream junk;
  const TBytes text = {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'};
  junk.WriteBuffer(text.data(), int64_t(text.size()));
  junk.SetPosition(0);
  const int32_t first[] = {0};
  // The result 0 says that there was no TIFF to work on, and the stream must keep its bytes
  // unchanged.
  EXPECT_EQ(codecs::RemoveTIFFPages(junk, first), 0);
  EXPECT_EQ(junk.Bytes(), text);

  // Two pages whose second links back to the first; the strip of the first
  // claims far more bytes than the file holds.
  TBytes file = Pages({kRed, kLime});
  const TDirectory d0(file, 0), d1(file, 1);
  // The variable holds the offset from the header, so it is the directory of the first page that
  // it leads to. The plain memcpy works because the file and the machine both store the low byte
  // first.
  uint32_t second = 0;
  std::memcpy(&second, file.data() + 4, 4);
  // Follows the link of the first directory to the one of the second page and returns the place of
  // that one's own link field, not its content. Writing the first directory's offset there closes
  // the loop.
  const int64_t link1 = [&] {
    uint32_t at = second;
    uint32_t next = 0;
    std::memcpy(&next, file.data() + at + 2 + 12 * (file[at] | file[at + 1] << 8), 4);
    return int64_t(next) + 2 + 12 * (file[next] | file[next + 1] << 8);
  }();
  std::memcpy(file.data() + link1, &second, 4);
  const int i = codecs::TIFFTagExists(d0.Env, 279);
  ASSERT_GE(i, 0);
  const uint32_t huge = 0x7FFFFFFF;
  // An entry has the tag in 2 bytes, the type in 2 and the count in 4, so its value starts at byte
  // 8. With a single strip the byte count stands there directly, and it now claims almost 2 GB.
  std::memcpy(file.data() + second + 2 + 12 * i + 8, &huge, 4);
  raster::TPxMemoryStream s;
  s.WriteBuffer(file.data(), int64_t(file.size()));
  s.SetPosition(0);
  const int32_t none[] = {5};
  // No page has the index 5, so nothing is to be removed and both pages must be reported. The walk
  // along the chain has to end although the last link leads back to the start.
  EXPECT_EQ(codecs::RemoveTIFFPages(s, none), 2);
  // The bound shows that the claimed strip length was not taken at its word when the pages were
  // copied.
  EXPECT_LE(s.Bytes().size(), 2 * file.size());
  EXPECT_EQ(codecs::CountTIFFImages(s), 2);
}

TEST_F(TIFFWriterTest, TheSystemWriterMakesTiffContainersThroughOurWriter) {
  if (!HaveTools()) TW_SKIP_MISSING("libtiff-tools or ImageMagick is not installed");
  auto source = Colour();
  using enum imageio::TPxWICTIFFCompressionMethod;
  // These four methods are lossless, so the decode by libtiff has to match the source exactly in
  // each case.
  for (const auto method : {pxWICTiffCompressionNone, pxWICTiffCompressionLZW, pxWICTiffCompressionZIP,
                            pxWICTiffCompressionRLE}) {
    SCOPED_TRACE(int(method));
    const std::string path = File("wic.tif");
    imageio::TPxWICWriter writer;
    ASSERT_TRUE(writer.Open(path, imageio::pxftTIFF));
    // The settings are made between Open and PutFrame, and the file is read only after Close has
    // succeeded, when the writer has finished with it.
    writer.TIFFCompressionMethod = method;
    writer.DPIX = 150;
    ASSERT_TRUE(writer.PutFrame(*source, nullptr)) << writer.LastError();
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(TiffinfoProblems(path), "");
    EXPECT_EQ(LargestDifference(Tiff2rgba(path), codectest::RgbaBytes(*source, nullptr)), 0);
  }
}

}  // namespace
