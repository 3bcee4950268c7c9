// The TIFF reader's pixels: every tiffcp layout against tiff2rgba, the sample
// kinds against ImageMagick, alpha and its absence, orientation of the mask,
// single tiles, the page count, the probe, and hostile files that must fail
// cleanly without large allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/TIFFCodec.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxBitmap.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"
#include "tests/raster/CMYKFormulas.h"
#include "tests/imageio/TiffBytes.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/imageio/LargestAllocation.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::TiffBytes;
using testsupport::TiffEntry;

// What one decode leaves behind. The bitmap exists beforehand because the decoder is handed a
// plain pointer to it, while the mask stays null unless the decoder makes one.
struct TDecoded {
  std::unique_ptr<raster::TPxBitmap> Bitmap = std::make_unique<raster::TPxBitmap>();
  std::unique_ptr<raster::TPxMask> Mask;
  imageio::TImageParams Params;
  bool Aborted = false;
  int32_t Count = 0;
};

// Decodes bytes as the TIFF loader does; setup may change the record first.
template <typename Setup>
std::unique_ptr<TDecoded> Decode(const Bytes& file, Setup setup, bool headerOnly = false) {
  auto d = std::make_unique<TDecoded>();
  setup(d->Params);
  raster::TPxMemStream stream(file.data(), int64_t(file.size()));
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  // This flag is how the decoder reports failure as well as how a caller stops it, so it is read
  // back into Aborted once the call returns.
  progress.Aborting = &aborting;
  codecs::TPxDecodeArgs args{stream, d->Bitmap.get(), d->Params, progress};
  args.AlphaMask = &d->Mask;
  args.HeaderOnly = headerOnly;
  // An exception from the decoder passes through to the test; the cases that expect a refusal with
  // a reason catch it themselves.
  codecs::DecodeTIFFStream(args);
  d->Aborted = aborting.load();
  d->Count = args.ImageCount;
  return d;
}
// Decodes with the parameters as they are constructed: no page, tile or native format is asked
// for.
std::unique_ptr<TDecoded> Decode(const Bytes& file) {
  return Decode(file, [](imageio::TImageParams&) {});
}

// The decoded px24RGB raster as R, G, B, A bytes (alpha 255 without a mask).
Bytes RGBA(TDecoded& d) {
  Bytes out;
  raster::TPxBitmap& b = *d.Bitmap;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < b.Width(); ++x) {
      // The raster holds blue first, so red is the third byte of a pixel. Three bytes per pixel
      // are assumed, which is why the tests of native formats read the scanlines themselves
      // instead of calling this.
      out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
      out.push_back(d.Mask ? d.Mask->GetScanline(y)[x] : 255);
    }
  }
  return out;
}

int LargestDifference(const Bytes& a, const Bytes& b) {
  // A difference in length counts as 256, one more than two bytes can differ by, so it exceeds any
  // tolerance in the tables.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// Peak signal-to-noise ratio in decibels, with 99 standing for equal data, where the formula would
// divide by zero. The loop runs over a and indexes b, so b must be at least as long. In a 100 x 75
// picture of 30000 bytes a single byte wrong by 1 gives about 92.9, so a limit of 99 there asks
// for identical bytes.
double Psnr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// True only for exit status 0. The output is dropped, so a failing tool shows up as a failed
// assertion and not as text in the log.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Starts the image module once for the suite, while each test gets its own fixture object and with
// it its own scratch directory and source picture. Tests can therefore reuse file names such as
// base.tif without meeting each other's files.
class TIFFReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { imageio::ImageIOStartup(); }
  void SetUp() override {
    // SetUp runs before each test of the fixture, so this condition also holds for the tests that
    // build their files by hand.
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is not installed");
    // A smooth picture with detail, 100 x 75.
    ASSERT_TRUE(imtest::Convert("-size 100x75 gradient:'#d08040'-'#3060c0' \\( -size 100x75 pattern:checkerboard "
                                "-blur 0x1 \\) -compose overlay -composite -depth 8 '" + File("src.ppm") + "'"));
  }
  std::string File(const std::string& name) const { return fDir.File(name); }
  Bytes Read(const std::string& name) const { return testsupport::ReadFileBytes(File(name)); }

  testsupport::ScratchDir fDir;
};

TEST_F(TIFFReaderTest, TiffcpLayoutsMatchTiff2rgba) {
  if (!std::filesystem::exists("/usr/bin/tiffcp")) TW_SKIP_MISSING("libtiff-tools is not installed");
  ASSERT_TRUE(imtest::Convert("'" + File("src.ppm") + "' -compress none '" + File("base.tif") + "'"));
  struct Case {
    const char* Options;
    bool Lossy;
  };
  // The layouts leave partial pieces at the edges of the 100 x 75 page. Strips of 7 rows end in
  // one of 5 (10 x 7 + 5), and tiles of 64 x 64 make a 2 x 2 grid whose right column covers 36
  // pixels and whose bottom row covers 11 lines. Only the JPEG cases may differ from the
  // reference.
  for (const Case& c : {Case{"-c none", false}, Case{"-c lzw:2", false}, Case{"-c zip", false},
                        Case{"-c packbits", false}, Case{"-c jpeg -r 16", true}, Case{"-c jpeg:r -r 16", true},
                        Case{"-p separate -c lzw", false}, Case{"-t -w 64 -l 64 -c zip:2", false},
                        Case{"-t -w 32 -l 16 -c jpeg", true}, Case{"-r 7 -c lzw", false}, Case{"-B -c lzw:2", false},
                        Case{"-L", false}, Case{"-f lsb2msb -c lzw", false}, Case{"-f lsb2msb -c packbits", false}}) {
    SCOPED_TRACE(c.Options);
    const std::string tif = File("x.tif"), ref = File("ref.tif");
    // Removing the file of the case before keeps a layout from being judged by an older result.
    std::filesystem::remove(tif);
    ASSERT_TRUE(Shell(std::string("/usr/bin/tiffcp ") + c.Options + " '" + File("base.tif") + "' '" + tif + "'"));
    ASSERT_TRUE(Shell("/usr/bin/tiff2rgba -c none '" + tif + "' '" + ref + "'"));
    auto d = Decode(Read("x.tif"));
    ASSERT_FALSE(d->Aborted);
    const Bytes ours = RGBA(*d), theirs = imtest::DecodeRGBA(ref);
    // The lossy limit of 40 dB allows a mean squared error of about 6.5 (255 * 255 / 10000), room
    // for two JPEG decoders to round differently. The other layouts must match byte for byte.
    EXPECT_GE(Psnr(ours, theirs), c.Lossy ? 40.0 : 99.0);
  }
  // Tiles of separate planes are not decoded.
  ASSERT_TRUE(Shell("/usr/bin/tiffcp -t -w 64 -l 64 -p separate '" + File("base.tif") + "' '" + File("st.tif") + "'"));
  EXPECT_TRUE(Decode(Read("st.tif"))->Aborted);
}

TEST_F(TIFFReaderTest, SampleKindsMatchImageMagick) {
  const rastertest::TCMYKFormulas formulas;  // ImageMagick reads profile-less CMYK by formula
  struct Case {
    const char* Name;
    const char* Options;
    int Tolerance;
  };
  // Tolerances are in levels of 8 bits. The alpha samples are ramps: i/w grows along a row, from 0
  // in column 0 to 0.99 in column 99, and j/h grows down the page. A sample taken from the wrong
  // pixel or channel therefore changes the result, which a constant alpha could hide.
  for (const Case& c : {Case{"grey 8", "-colorspace gray -depth 8", 0},
                        Case{"palette 1", "-colors 2 -type palette -depth 1", 0},
                        Case{"palette 4", "-colors 16 -type palette -depth 4", 0},
                        Case{"palette 8", "-colors 200 -type palette -depth 8", 0},
                        Case{"grey 4", "-colorspace gray -depth 4", 0},
                        Case{"bilevel", "-monochrome", 0},
                        Case{"cmyk", "-colorspace cmyk -depth 8", 2},
                        Case{"cielab (colours inside the gamut)", "-modulate 100,50 -colorspace Lab -depth 8", 2},
                        Case{"rgba", "-alpha set -channel A -fx 'i/w' +channel -depth 8", 0},
                        Case{"grey and alpha", "-colorspace gray -alpha set -channel A -fx 'j/h' +channel -depth 8", 0},
                        Case{"rgba lzw", "-alpha set -channel A -fx '(i+j)/(w+h)' +channel -compress lzw", 0},
                        // 16-bit samples give their top 8 bits where ImageMagick rounds: 1 level more.
                        Case{"cmyk 16", "-colorspace cmyk -depth 16", 3},
                        Case{"cmyk and alpha", "-alpha set -channel A -fx 'i/w' +channel -colorspace cmyk -depth 8", 2},
                        Case{"cmyk and alpha 16", "-alpha set -channel A -fx 'i/w' +channel -colorspace cmyk -depth 16", 3},
                        Case{"rgba 16", "-alpha set -channel A -fx 'i/w' +channel -depth 16", 1},
                        Case{"grey and alpha 16", "-colorspace gray -alpha set -channel A -fx 'j/h' +channel -depth 16", 1},
                        // Colours stored multiplied by alpha (here at least half) come back divided, within
                        // the rounding of that product.
                        Case{"rgba associated", "-alpha set -channel A -fx '0.5+i/w/2' +channel -define tiff:alpha=associated", 2},
                        Case{"rgba associated 16",
                             "-alpha set -channel A -fx '0.5+i/w/2' +channel -define tiff:alpha=associated -depth 16", 1},
                        Case{"grey and associated alpha",
                             "-colorspace gray -alpha set -channel A -fx '0.5+j/h/2' +channel -define tiff:alpha=associated", 2},
                        Case{"cmyk and associated alpha",
                             "-alpha set -channel A -fx '0.5+i/w/2' +channel -colorspace cmyk -define tiff:alpha=associated",
                             3}}) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(imtest::Convert("'" + File("src.ppm") + "' " + c.Options + " '" + File("k.tif") + "'"));
    auto d = Decode(Read("k.tif"));
    EXPECT_FALSE(d->Aborted);
    // The expectation above has already recorded the failure; going on to the next case keeps the
    // rest of the table running.
    if (d->Aborted) continue;
    // ImageMagick's own reading of Lab and CMYK goes through sRGB.
    ASSERT_TRUE(imtest::Convert("'" + File("k.tif") + "' -colorspace sRGB '" + File("k.pam") + "'"));
    // All four channels are compared. For kinds without alpha RGBA fills in 255, so a mask with
    // lower values there would count as a difference.
    EXPECT_LE(LargestDifference(RGBA(*d), imtest::DecodeRGBA(File("k.pam"))), c.Tolerance);
  }
}

// 16-bit samples kept as they are in px16g and px48RGB rasters.
TEST_F(TIFFReaderTest, NativeSixteenBitSamplesAreTheFilesSamples) {
  struct Case {
    const char* Name;
    const char* Options;
    const char* Raw;
    raster::TPxPixelFormat Format;
  };
  // With the predictor each sample is stored as its difference from the one a pixel before. The
  // sum has to carry across the whole 16-bit value, as in 0x00FF + 1 = 0x0100, and so has to
  // respect the byte order of the file. The big-endian cases cover both steps together.
  for (const Case& c : {Case{"grey", "-colorspace gray -depth 16", "gray", raster::px16g},
                        Case{"big-endian grey, LZW with predictor",
                             "-colorspace gray -depth 16 -endian MSB -compress lzw -define tiff:predictor=2", "gray",
                             raster::px16g},
                        Case{"rgb", "-depth 16", "rgb", raster::px48RGB},
                        Case{"big-endian rgb, Deflate with predictor",
                             "-depth 16 -endian MSB -compress zip -define tiff:predictor=2", "rgb", raster::px48RGB}}) {
    SCOPED_TRACE(c.Name);
    // Widening an 8-bit source to 16 bits gives samples with two equal bytes, which would hide
    // swapped or lost low bytes. The factor makes them differ: 128 becomes 32896, and times 0.93
    // about 30593, which is 0x7781.
    ASSERT_TRUE(imtest::Convert("'" + File("src.ppm") + "' -evaluate multiply 0.93 " + c.Options + " '" +
                                File("n.tif") + "'"));
    auto d = Decode(Read("n.tif"), [](imageio::TImageParams& p) { p.SetIsNativePixelFormat(true); });
    ASSERT_FALSE(d->Aborted);
    ASSERT_EQ(d->Bitmap->PixelFormat(), c.Format);
    // ImageMagick is asked for bare samples with the low byte first, to be compared with the
    // scanlines unchanged. A px48RGB raster thus has to hold red, green, blue in that order,
    // unlike the 24-bit raster that RGBA reads.
    const Bytes theirs = imtest::CommandOutput("/usr/bin/convert '" + File("n.tif") + "' -depth 16 -endian LSB " +
                                               c.Raw + ":-");
    Bytes ours;
    // Only the bytes of the pixels are taken from a scanline, 200 or 600 for a width of 100, so
    // row padding cannot enter the comparison.
    const size_t rowBytes = size_t(d->Bitmap->Width()) * (c.Format == raster::px16g ? 2 : 6);
    for (int32_t y = 0; y < d->Bitmap->Height(); ++y) {
      const uint8_t* row = d->Bitmap->GetScanline(y);
      ours.insert(ours.end(), row, row + rowBytes);
    }
    EXPECT_EQ(ours, theirs);
  }
}

TEST_F(TIFFReaderTest, NativePaletteKeepsIndicesAndColours) {
  ASSERT_TRUE(imtest::Convert("'" + File("src.ppm") + "' -colors 100 -type palette -depth 8 '" + File("p.tif") + "'"));
  auto d = Decode(Read("p.tif"), [](imageio::TImageParams& p) { p.SetIsNativePixelFormat(true); });
  ASSERT_EQ(d->Bitmap->PixelFormat(), raster::px8p);
  const Bytes theirs = imtest::DecodeRGBA(File("p.tif"));
  Bytes ours;
  for (int32_t y = 0; y < d->Bitmap->Height(); ++y)
    for (int32_t x = 0; x < d->Bitmap->Width(); ++x) {
      // Each index is looked up in the bitmap's palette before comparing, so a wrong index and a
      // wrong palette entry both show as a wrong colour.
      const raster::TRGB c = d->Bitmap->GetPaletteEntry(d->Bitmap->GetScanline(y)[x]);
      ours.insert(ours.end(), {c.r, c.g, c.b, 255});
    }
  EXPECT_EQ(ours, theirs);
}

// A hand-made 3 x 2 RGB page of four 8-bit samples per pixel.
Bytes FourSamplePage(const Bytes& pixels, std::vector<TiffEntry> extra) {
  TiffBytes t(true);
  // The strip offset is fixed before the file is built, so the directory and its values have to
  // end before byte 400; resize fills the gap with zeros but would cut off anything longer. No
  // compression and no rows per strip are given, which in TIFF means plain samples in a single
  // strip.
  const uint32_t dataAt = 400;
  std::vector<TiffEntry> entries = {TiffEntry{256, 3, 1, t.U16({3})},
                                    TiffEntry{257, 3, 1, t.U16({2})},
                                    TiffEntry{258, 3, 4, t.U16({8, 8, 8, 8})},
                                    TiffEntry{262, 3, 1, t.U16({2})},
                                    TiffEntry{273, 4, 1, t.U32({dataAt})},
                                    TiffEntry{277, 3, 1, t.U16({4})},
                                    TiffEntry{279, 4, 1, t.U32({uint32_t(pixels.size())})}};
  entries.insert(entries.end(), extra.begin(), extra.end());
  // Directory entries must rise by tag, and the extra ones can belong in the middle: 274 goes
  // between 273 and 277.
  std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.Tag < b.Tag; });
  Bytes file = t.File(entries);
  file.resize(dataAt);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

TEST_F(TIFFReaderTest, AFourthSampleIsAlphaUnlessItIsUndeclaredAndZero) {
  // Six pixels in two rows of three, each with a fourth sample of 0. The first two decodes use
  // these same bytes, so only the entry 338 can make the outcome differ.
  const Bytes colours = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  // RGBX: no ExtraSamples, fourth samples 0: opaque, colours kept.
  auto x = Decode(FourSamplePage(colours, {}));
  ASSERT_FALSE(x->Aborted);
  EXPECT_EQ(x->Mask, nullptr);
  EXPECT_EQ(RGBA(*x)[0], 10);
  // Declared unassociated alpha of 0 stays transparent.
  TiffBytes t(true);
  auto declared = Decode(FourSamplePage(colours, {TiffEntry{338, 3, 1, t.U16({2})}}));
  ASSERT_NE(declared->Mask, nullptr);
  EXPECT_EQ(declared->Mask->GetScanline(1)[2], 0);
  // Associated alpha: colours divided by it, at most 255.
  const Bytes premultiplied = {100, 50, 200, 128, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  auto assoc = Decode(FourSamplePage(premultiplied, {TiffEntry{338, 3, 1, t.U16({1})}}));
  ASSERT_NE(assoc->Mask, nullptr);
  const Bytes divided = RGBA(*assoc);
  // With alpha 128 the first colours become 100 * 255 / 128 = 199.2 and 50 * 255 / 128 = 99.6,
  // stored as 199 and 99, so the quotient is cut and not rounded. The third, 200 * 255 / 128 =
  // 398, is held at 255.
  EXPECT_EQ(Bytes(divided.begin(), divided.begin() + 4), (Bytes{199, 99, 255, 128}));
}

TEST_F(TIFFReaderTest, OrientationTurnsTheMaskWithTheRaster) {
  TiffBytes t(true);
  // Pixel (0,0) red and transparent; orientation 6 (a quarter turn clockwise) puts it top right.
  Bytes pixels(24, 255);
  // The remaining five pixels stay white and opaque, so the one changed pixel shows where the turn
  // has put both its colour and its alpha.
  pixels[0] = 255, pixels[1] = 0, pixels[2] = 0, pixels[3] = 0;
  auto d = Decode(FourSamplePage(pixels, {TiffEntry{274, 3, 1, t.U16({6})}, TiffEntry{338, 3, 1, t.U16({2})}}),
                  [](imageio::TImageParams& p) { p.SetTIFF_EnableAdjustOrientation(true); });
  ASSERT_FALSE(d->Aborted);
  // The 3 x 2 page becomes 2 x 3, and a pixel (x, y) moves to (1 - y, x). Pixel (0, 0) lands on
  // (1, 0), which is bytes 4 to 7 of the RGBA data.
  ASSERT_EQ(d->Bitmap->Width(), 2);
  ASSERT_EQ(d->Bitmap->Height(), 3);
  ASSERT_NE(d->Mask, nullptr);
  ASSERT_EQ(d->Mask->Width(), 2);
  const Bytes rgba = RGBA(*d);
  EXPECT_EQ(Bytes(rgba.begin() + 4, rgba.begin() + 8), (Bytes{255, 0, 0, 0}));
  // The new top left pixel comes from (0, 1) of the file, which is opaque. A mask left unturned
  // would have 0 here.
  EXPECT_EQ(d->Mask->GetScanline(0)[0], 255);
}

TEST_F(TIFFReaderTest, OneTileAlone) {
  if (!std::filesystem::exists("/usr/bin/tiffcp")) TW_SKIP_MISSING("libtiff-tools is not installed");
  ASSERT_TRUE(imtest::Convert("'" + File("src.ppm") + "' -compress none '" + File("base.tif") + "'"));
  ASSERT_TRUE(Shell("/usr/bin/tiffcp -t -w 32 -l 32 -c lzw '" + File("base.tif") + "' '" + File("t.tif") + "'"));
  // Tile 5 of four across is the second tile of the second row: pixels (32..63, 32..63).
  auto d = Decode(Read("t.tif"), [](imageio::TImageParams& p) { p.SetTIFF_GetTile(5); });
  ASSERT_FALSE(d->Aborted);
  // The bitmap takes the size of the tile and not that of the page.
  ASSERT_EQ(d->Bitmap->Width(), 32);
  ASSERT_EQ(d->Bitmap->Height(), 32);
  ASSERT_TRUE(imtest::Convert("'" + File("src.ppm") + "' -crop 32x32+32+32 +repage '" + File("tile.ppm") + "'"));
  EXPECT_EQ(RGBA(*d), imtest::DecodeRGBA(File("tile.ppm")));
}

TEST_F(TIFFReaderTest, PagesAreCountedAndAPageBeyondTheChainIsNoError) {
  if (!std::filesystem::exists("/usr/bin/tiffcp")) TW_SKIP_MISSING("libtiff-tools is not installed");
  ASSERT_TRUE(imtest::Convert("'" + File("src.ppm") + "' -compress none '" + File("base.tif") + "'"));
  const std::string b = "'" + File("base.tif") + "' ";
  ASSERT_TRUE(Shell("/usr/bin/tiffcp " + b + b + b + "'" + File("three.tif") + "'"));
  const Bytes file = Read("three.tif");
  raster::TPxMemStream stream(file.data(), int64_t(file.size()));
  // Probe and page count share one stream without a rewind between them; the position checked
  // afterwards must be 0 again.
  EXPECT_TRUE(imageio::CodecProbe(imageio::pxftTIFF, stream));
  EXPECT_EQ(imageio::CodecCountPages(imageio::pxftTIFF, stream), 3);
  EXPECT_EQ(stream.Position(), 0);
  // Pages are numbered from 0, so 3 is the first index beyond a file of three. Such a request
  // gives the page count and an empty bitmap but leaves the abort flag alone, which lets a caller
  // tell a missing page from a broken file.
  auto beyond = Decode(file, [](imageio::TImageParams& p) { p.SetImageIndex(3); });
  EXPECT_FALSE(beyond->Aborted);
  EXPECT_EQ(beyond->Count, 3);
  EXPECT_TRUE(beyond->Bitmap->IsEmpty());
  auto second = Decode(file, [](imageio::TImageParams& p) { p.SetImageIndex(2); });
  EXPECT_FALSE(second->Aborted);
  EXPECT_EQ(second->Params.ImageCount(), 3);
}

TEST_F(TIFFReaderTest, ProbeNeedsAHeaderAndASizedDirectory) {
  TiffBytes le(true), be(false);
  const Bytes sized = le.File({TiffEntry{256, 3, 1, le.U16({4})}, TiffEntry{257, 3, 1, le.U16({4})}});
  Bytes olympus = be.File({TiffEntry{256, 3, 1, be.U16({4})}, TiffEntry{257, 3, 1, be.U16({4})}});
  // Byte 8 is the first after the header. The same file with this byte unchanged is accepted in
  // the table below, so the byte alone brings the refusal.
  olympus[8] = 0xBA;
  struct Case {
    const char* What;
    Bytes File;
    bool Tiff;
  };
  for (const Case& c : {Case{"little-endian with a size", sized, true},
                        Case{"big-endian with a size", be.File({TiffEntry{256, 3, 1, be.U16({4})},
                                                                TiffEntry{257, 3, 1, be.U16({4})}}),
                             true},
                        Case{"no height", le.File({TiffEntry{256, 3, 1, le.U16({4})}}), false},
                        Case{"a big-endian header before 0xBA", olympus, false},
                        Case{"only a header", Bytes(sized.begin(), sized.begin() + 8), false},
                        Case{"another mark", Bytes{'I', 'M', 42, 0, 8, 0, 0, 0, 0}, false}}) {
    SCOPED_TRACE(c.What);
    raster::TPxMemStream stream(c.File.data(), int64_t(c.File.size()));
    stream.SetPosition(0);
    EXPECT_EQ(codecs::ProbeTIFFStream(stream), c.Tiff);
    // The answer must leave the stream where it was, for refused files as well as accepted ones.
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST_F(TIFFReaderTest, HostileFilesFailCleanlyWithSmallAllocations) {
  TiffBytes t(true);
  // Builds a grey page 64 lines high whose width, sample size, strip offset and byte count can
  // each be given an impossible value. The data stays short on purpose: a 64 x 64 page of 8 bits
  // needs 4096 bytes, and only 64 are added at the end.
  const auto page = [&](uint32_t width, uint32_t bits, uint32_t offset, uint32_t count, std::vector<TiffEntry> more) {
    std::vector<TiffEntry> e = {TiffEntry{256, 4, 1, t.U32({width})}, TiffEntry{257, 4, 1, t.U32({64})},
                                TiffEntry{258, 3, 1, t.U16({bits})},  TiffEntry{262, 3, 1, t.U16({1})},
                                TiffEntry{273, 4, 1, t.U32({offset})}, TiffEntry{279, 4, 1, t.U32({count})}};
    e.insert(e.end(), more.begin(), more.end());
    std::sort(e.begin(), e.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.Tag < b.Tag; });
    Bytes f = t.File(e);
    f.resize(f.size() + 64, 0x55);
    return f;
  };
  // Two directories that point at each other.
  Bytes loop = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // A directory with one entry takes 2 + 12 + 4 = 18 bytes. The first starts at 8, right after the
  // header, so the second starts at 26; the first points on to 26 and the second back to 8.
  for (uint32_t next : {26u, 8u}) {
    const Bytes dir = t.Directory({TiffEntry{256, 3, 1, t.U16({4})}}, 0, 0, next);
    loop.insert(loop.end(), dir.begin(), dir.end());
  }
  struct Case {
    const char* What;
    Bytes File;
    bool Aborts;
  };
  for (const Case& c : {Case{"a width of 0xFFFFFFFF", page(0xFFFFFFFF, 8, 200, 64, {}), true},
                        Case{"a width past the limits", page(70000, 8, 200, 64, {}), true},
                        Case{"BitsPerSample 0", page(64, 0, 200, 64, {}), true},
                        Case{"a strip past the end", page(64, 8, 0xFFFFFF00u, 64, {}), true},
                        Case{"a 4 GB strip count", page(64, 8, 200, 0xFFFFFFFFu, {TiffEntry{259, 3, 1, t.U16({8})}}), false},
                        Case{"a 4 GB LZW count", page(64, 8, 200, 0xFFFFFFFFu, {TiffEntry{259, 3, 1, t.U16({5})}}), true},
                        Case{"short tiles", page(64, 8, 200, 64, {TiffEntry{322, 3, 1, t.U16({4096})},
                                                                  TiffEntry{323, 3, 1, t.U16({4096})}}), false},
                        Case{"a tile side of 0", page(64, 8, 200, 64, {TiffEntry{322, 3, 1, t.U16({0})},
                                                                       TiffEntry{323, 3, 1, t.U16({16})}}), true},
                        Case{"a loop of two directories", loop, false}}) {
    SCOPED_TRACE(c.What);
    testsupport::TLargestAllocation largest;
    // Asking for page 5 makes the reader follow the chain of directories, which has to end for the
    // loop as well. The other files are then decoded again from their first page, and that second
    // result is the one checked below.
    auto d = Decode(c.File, [](imageio::TImageParams& p) { p.SetImageIndex(5); });
    if (c.File != loop) d = Decode(c.File);
    // Only a required abort is checked. A case marked false may end either way, as long as it
    // returns and keeps its allocations small.
    if (c.Aborts) {
      EXPECT_TRUE(d->Aborted);
    }
    if (largest.Measured()) {
      // The limit is 1 MiB. The declared 4096 x 4096 tile would take 16 MiB at one byte per pixel
      // and the large byte counts 4 GB, so a buffer sized by the file's claim instead of by the
      // data present breaks it.
      EXPECT_LT(largest.Bytes(), size_t(1) << 20);
    }
  }
  auto loopCount = Decode(loop, [](imageio::TImageParams& p) { p.SetImageIndex(5); });
  // Each directory is counted once although the chain never ends by itself, and page 5 is then
  // simply beyond the last one.
  EXPECT_EQ(loopCount->Count, 2);
  EXPECT_FALSE(loopCount->Aborted);
}

TEST_F(TIFFReaderTest, AnAbortFromTheProgressCallbackStopsAfterThatRow) {
  ASSERT_TRUE(imtest::Convert("-size 40x30 xc:white -compress lzw '" + File("w.tif") + "'"));
  const Bytes file = Read("w.tif");
  raster::TPxMemStream stream(file.data(), int64_t(file.size()));
  raster::TPxBitmap bitmap;
  imageio::TImageParams params;
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  int calls = 0;
  // The callback sets the same flag the decoder watches, as a user's cancel would. A second call
  // would mean that decoding went on after the flag was set.
  progress.fOnProgress = [&](void*, int32_t) {
    ++calls;
    aborting = true;
  };
  codecs::TPxDecodeArgs args{stream, &bitmap, params, progress};
  codecs::DecodeTIFFStream(args);
  EXPECT_TRUE(aborting.load());
  EXPECT_EQ(calls, 1);
  // The bitmap already has its full height when decoding stops. Every pixel of the page is white,
  // so 255 in row 0 shows a decoded row and 0 in row 1 one that was never written.
  ASSERT_EQ(bitmap.Height(), 30);
  EXPECT_EQ(bitmap.GetScanline(0)[0], 255);
  EXPECT_EQ(bitmap.GetScanline(1)[0], 0);
}

// Layouts the reader does not decode fail instead of passing a blank raster; floating-point
// and complex samples (read as integers they would be noise) are refused with a reason.
TEST_F(TIFFReaderTest, UndecodedLayoutsSetTheAbortFlag) {
  TiffBytes t(true);
  const auto page = [&](uint32_t photometric, std::vector<uint32_t> bits, std::vector<TiffEntry> more) {
    std::vector<TiffEntry> e = {TiffEntry{256, 3, 1, t.U16({8})},
                                TiffEntry{257, 3, 1, t.U16({8})},
                                TiffEntry{258, 3, uint32_t(bits.size()), {}},
                                TiffEntry{262, 3, 1, t.U16({photometric})},
                                TiffEntry{273, 4, 1, t.U32({300})},
                                TiffEntry{277, 3, 1, t.U16({uint32_t(bits.size())})},
                                TiffEntry{279, 4, 1, t.U32({256})}};
    // BitsPerSample needs one value for each sample, so its data is filled in here. This must come
    // before the extra entries are added and sorted, because the entry is found by its place,
    // e[2].
    for (uint32_t b : bits) {
      const Bytes v = t.U16({b});
      e[2].Data.insert(e[2].Data.end(), v.begin(), v.end());
    }
    e.insert(e.end(), more.begin(), more.end());
    std::sort(e.begin(), e.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.Tag < b.Tag; });
    Bytes f = t.File(e);
    // The strip holds 256 bytes, enough for the largest layout in the table, 8 x 8 samples of 32
    // bits. An abort therefore comes from the layout and not from missing data.
    f.resize(300 + 256, 0x80);
    return f;
  };
  struct Case {
    const char* What;
    Bytes File;
    bool Aborts;
    std::string Reason = {};
  };
  // Builds the whole message a refusal must carry; the test compares it exactly, so a change of
  // wording in the reader has to be made here too.
  const auto refused = [](const std::string& samples) {
    return "a TIFF of " + samples + " samples, which this program does not read";
  };
  // Layouts can fail in two ways. Most only set the flag and leave the reason empty, while samples
  // declared as floating point or complex by the entry 339 raise EAbort with a message. The 32-bit
  // samples appear both ways: without that entry they give no reason, with the value 3 they do.
  for (const Case& c : {Case{"grey of 8 bits", page(1, {8}, {}), false},
                        Case{"grey of 5 bits", page(1, {5}, {}), true},
                        Case{"YCbCr 2 x 1", page(6, {8, 8, 8}, {TiffEntry{530, 3, 2, t.U16({2, 1})}}), false},
                        Case{"YCbCr 2 x 2", page(6, {8, 8, 8}, {TiffEntry{530, 3, 2, t.U16({2, 2})}}), true},
                        Case{"Group 4 of 1 bit", page(0, {1}, {TiffEntry{259, 3, 1, t.U16({4})}}), false},
                        Case{"Group 4 of 8 bits", page(1, {8}, {TiffEntry{259, 3, 1, t.U16({4})}}), true},
                        Case{"an unknown compression", page(1, {8}, {TiffEntry{259, 3, 1, t.U16({50000})}}), true},
                        Case{"32-bit samples", page(1, {32}, {}), true},
                        Case{"16-bit floating point", page(1, {16}, {TiffEntry{339, 3, 1, t.U16({3})}}), true,
                             refused("16-bit floating-point")},
                        Case{"16-bit unsigned integers", page(1, {16}, {TiffEntry{339, 3, 1, t.U16({1})}}), false},
                        Case{"32-bit floating point", page(1, {32}, {TiffEntry{339, 3, 1, t.U16({3})}}), true,
                             refused("32-bit floating-point")},
                        Case{"16-bit complex integers", page(1, {16}, {TiffEntry{339, 3, 1, t.U16({5})}}), true,
                             refused("16-bit complex")},
                        Case{"8-bit floating point in one of three samples",
                             page(2, {8, 8, 8}, {TiffEntry{339, 3, 3, t.U16({1, 1, 3})}}), true,
                             refused("8-bit floating-point")}}) {
    SCOPED_TRACE(c.What);
    std::string reason;
    bool aborted = false;
    // Either way of failing counts as aborted, but the reason stays empty unless an exception
    // brought one, so the comparison below also tells the two apart.
    try {
      aborted = Decode(c.File)->Aborted;
    } catch (const raster::EAbort& e) {
      aborted = true;
      reason = e.what();
    }
    EXPECT_EQ(aborted, c.Aborts);
    EXPECT_EQ(reason, c.Reason);
    // A header read raises nothing.
    EXPECT_NO_THROW(Decode(c.File, [](imageio::TImageParams&) {}, true));
  }
}

TEST_F(TIFFReaderTest, HeaderOnlyRefusesImpossibleSizes) {
  TiffBytes t(true);
  struct Case {
    const char* What;
    Bytes File;
  };
  // The width 0xFFFFFFFF is -1 when read as a signed 32-bit number. A header read has to report
  // all three files through the flag, since an exception would leave Decode and fail the test.
  for (const Case& c : {Case{"width -1", t.File({TiffEntry{256, 4, 1, t.U32({0xFFFFFFFF})}, TiffEntry{257, 3, 1, t.U16({4})}})},
                        Case{"no height", t.File({TiffEntry{256, 3, 1, t.U16({4})}})},
                        Case{"no samples", t.File({TiffEntry{256, 3, 1, t.U16({4})}, TiffEntry{257, 3, 1, t.U16({4})},
                                                   TiffEntry{277, 3, 1, t.U16({0})}})}}) {
    SCOPED_TRACE(c.What);
    EXPECT_TRUE(Decode(c.File, [](imageio::TImageParams&) {}, true)->Aborted);
  }
}

}  // namespace

// A palette page with an alpha sample beside each index: the alpha as the file stores it (0
// transparent, 255 opaque), as ImageMagick reads it.
TEST_F(TIFFReaderTest, APaletteIndexWithAlphaKeepsThatAlpha) {
  TiffBytes t(true);
  // A TIFF colour map for 8-bit indices holds 256 reds, then 256 greens, then 256 blues, in 16
  // bits each. The green of entry 2 is therefore at 256 + 2, and 65535 comes out as 255.
  std::vector<uint32_t> map(768, 0);
  map[1] = 65535;        // entry 1 red
  map[256 + 2] = 65535;  // entry 2 green
  Bytes colorMap;
  // The low byte goes first, to match the little-endian file that t writes.
  for (const uint32_t v : map) colorMap.insert(colorMap.end(), {uint8_t(v), uint8_t(v >> 8)});
  // One row of three pixels. Index 1 appears with alpha 255 and again with 0, so the alpha has to
  // come from the sample beside the index and not from the palette entry.
  const Bytes pixels = {1, 255, 2, 64, 1, 0};  // index, alpha
  // The colour map alone takes 768 * 2 = 1536 bytes, so the pixels start further on than in the
  // other hand-made pages. The assertion below makes sure that resize only pads the file and does
  // not cut the map.
  const uint32_t dataAt = 2000;
  std::vector<TiffEntry> entries = {TiffEntry{256, 3, 1, t.U16({3})},
                                    TiffEntry{257, 3, 1, t.U16({1})},
                                    TiffEntry{258, 3, 2, t.U16({8, 8})},
                                    TiffEntry{262, 3, 1, t.U16({3})},
                                    TiffEntry{273, 4, 1, t.U32({dataAt})},
                                    TiffEntry{277, 3, 1, t.U16({2})},
                                    TiffEntry{279, 4, 1, t.U32({uint32_t(pixels.size())})},
                                    TiffEntry{320, 3, 768, colorMap},
                                    TiffEntry{338, 3, 1, t.U16({2})}};
  Bytes file = t.File(entries);
  ASSERT_LE(file.size(), dataAt);
  file.resize(dataAt);
  file.insert(file.end(), pixels.begin(), pixels.end());
  testsupport::WriteFileBytes(File("pa.tif"), file);
  auto d = Decode(file);
  ASSERT_FALSE(d->Aborted);
  ASSERT_NE(d->Mask, nullptr);
  EXPECT_EQ(RGBA(*d), imtest::DecodeRGBA(File("pa.tif")));
  // The fixed values hold the result even if ImageMagick and the reader should make the same
  // mistake, such as turning the alpha round.
  EXPECT_EQ(RGBA(*d), (Bytes{255, 0, 0, 255, 0, 255, 0, 64, 255, 0, 0, 0}));
}
