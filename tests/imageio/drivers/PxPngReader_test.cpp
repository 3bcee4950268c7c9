// The PNG reader: pixels and alpha against ImageMagick's decode, native
// layouts, the parameter record (resolution, background, texts), progress
// and abort, and hostile files that must fail without allocating their claims.
#include "imageio/drivers/PxPngReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/imageio/LargestAllocation.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/imageio/PngBytes.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxAbort.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxLimits.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using namespace raster;
using pngtest::TPngBytes;

namespace {

// Holds all the state of one decode: the raster, the parameter record and the progress with its
// abort flag. Params work both ways, so options such as the native layout must be set before
// Decode, and the results are read from the same record afterwards.
struct TLoad {
  TPxBitmap Bitmap;
  TImageParams Params;
  std::atomic<bool> Aborting{false};
  codecs::TProgressRec Progress;

  // Progress points at the flag inside the same object. The atomic member also makes TLoad
  // non-copyable, so this pointer cannot end up aimed at another load's flag.
  TLoad() { Progress.Aborting = &Aborting; }
  void Decode(const std::vector<uint8_t>& bytes, bool headerOnly = false) {
    TPxMemStream stream(bytes);
    DecodePngStream(stream, Bitmap, Params, headerOnly, Progress);
  }
};

// Our pixels as RGBA bytes, row by row (no alpha plane: opaque).
std::vector<uint8_t> RGBA(TPxBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB c = GetPixelAsRGB(b, x, y);
      // The channels are named one by one because TRGB lists blue first, while the result must run
      // red, green, blue, alpha.
      out.insert(out.end(), {c.r, c.g, c.b, b.HasAlphaChannel() ? GetAlpha(b, x, y) : uint8_t(255)});
    }
  return out;
}

// Bytes 24..28 of a PNG: bit depth, colour type and (at 28) the interlace method.
void ExpectHeader(const std::vector<uint8_t>& png, uint8_t depth, uint8_t colorType, uint8_t interlace) {
  // Eight signature bytes, the four-byte length, the four-byte type and the 13 bytes of IHDR data
  // make 29, so the reads below stay inside the file.
  ASSERT_GT(png.size(), 29u);
  EXPECT_EQ(png[24], depth);
  EXPECT_EQ(png[25], colorType);
  EXPECT_EQ(png[28], interlace);
}

// Compares the reader with ImageMagick, which both writes the input files and supplies the
// expected pixels. Without it these tests have nothing to compare against.
class PngAgainstImageMagick : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is not installed");
  }
  // Makes file name with the convert arguments (ending in the output format
  // prefix, such as "PNG32:"), checks its header, and compares our decode (not
  // native) with ImageMagick's.
  void Check(const std::string& name, const std::string& args, uint8_t depth, uint8_t colorType, uint8_t interlace,
             bool hasAlpha) {
    const std::string path = fDir.File(name);
    // The output prefix and the quoted path join without a space, as in PNG32:'dir/rgba_i.png', so
    // args has to end in the prefix.
    ASSERT_TRUE(imtest::Convert(args + "'" + path + "'"));
    const std::vector<uint8_t> png = testsupport::ReadFileBytes(path);
    // Checked before decoding, because ImageMagick may pick another depth or colour type than
    // intended, and the test would then cover the wrong path of the reader.
    ExpectHeader(png, depth, colorType, interlace);
    TLoad load;
    load.Decode(png);
    // Without the native flag, grey and palette files also arrive as 24-bit RGB here. Transparency
    // sits in a separate alpha plane, not in the pixel format.
    ASSERT_EQ(load.Bitmap.PixelFormat(), px24RGB);
    EXPECT_EQ(load.Bitmap.HasAlphaChannel(), hasAlpha);
    EXPECT_EQ(RGBA(load.Bitmap), imtest::DecodeRGBA(path, depth));
  }
  // GoogleTest builds a new fixture for each test, so every test gets its own directory object.
  testsupport::ScratchDir fDir;
};

// Neither side is a multiple of 8, so the Adam7 passes end in partial cells: the first pass takes
// columns 0, 8, 16, 24 and 32 and rows 0, 8 and 16. The alpha ramp differs from column to column,
// which would reveal misplaced pixels.
TEST_F(PngAgainstImageMagick, InterlacedRGBA) {
  Check("rgba_i.png", "-size 37x23 -seed 7 plasma: -alpha set -channel A -fx 'i/w' +channel -interlace PNG PNG32:", 8,
        6, 1, true);
}

TEST_F(PngAgainstImageMagick, SixteenBitRGBIsStrippedToItsHighBytes) {
  Check("rgb16.png", "-size 19x11 -seed 3 plasma: -depth 16 PNG48:", 16, 2, 0, false);
}

TEST_F(PngAgainstImageMagick, GreyWithAlpha) {
  Check("ga.png", "-size 20x10 gradient: -alpha set -channel A -fx 'j/h' +channel -depth 8 -define png:color-type=4 PNG:",
        8, 4, 0, true);
}

TEST_F(PngAgainstImageMagick, PaletteWithTransparency) {
  // The last drawing step clears the single pixel at (0, 11), which gives the palette a
  // transparent entry.
  const std::string args =
      "-size 16x12 xc:red -fill blue -draw 'rectangle 0,0 7,5' -fill none -draw 'color 0,11 point' PNG8:";
  Check("pal.png", args, 8, 3, 0, true);
  // The native layout keeps the indices and the transparency of the palette.
  TLoad native;
  // Must be set before Decode, which reads the flag while choosing the layout.
  native.Params.SetIsNativePixelFormat(true);
  native.Decode(testsupport::ReadFileBytes(fDir.File("pal.png")));
  ASSERT_EQ(native.Bitmap.PixelFormat(), px8p);
  ASSERT_TRUE(native.Bitmap.HasAlphaChannel());
  // RGBA resolves the indices through the palette, so the indexed raster must yield the same
  // colours as the 24-bit one did.
  EXPECT_EQ(RGBA(native.Bitmap), imtest::DecodeRGBA(fDir.File("pal.png")));
}

// At one bit per pixel a full 29-pixel row fills three bytes and five bits of a fourth. The point
// at (28, 12) marks the last pixel of the image, which belongs to the third pass as the eighth and
// last bit of its row.
TEST_F(PngAgainstImageMagick, InterlacedOneBitPalette) {
  const std::string args =
      "-size 29x13 xc:red -fill blue -draw 'rectangle 3,2 20,9' -draw 'point 28,12' -interlace PNG "
      "-define png:bit-depth=1 PNG8:";
  Check("pal1.png", args, 1, 3, 1, false);
}

TEST(PngReader, GreyLayoutsFollowTheNativeFlag) {
  // The rows are bare samples: three grey pixels of 8 bits are three bytes, and IDATRows supplies
  // the filter byte.
  const std::vector<uint8_t> grey8 = TPngBytes().IHDR(3, 1, 8, 0).IDATRows({{0, 128, 255}}).IEND().Bytes();
  TLoad plain, native;
  native.Params.SetIsNativePixelFormat(true);
  plain.Decode(grey8);
  native.Decode(grey8);
  EXPECT_EQ(plain.Bitmap.PixelFormat(), px24RGB);
  // The one grey level is repeated in all three channels.
  EXPECT_EQ(GetPixelRGB24(plain.Bitmap, 1, 0), (TRGB{128, 128, 128}));
  EXPECT_EQ(native.Bitmap.PixelFormat(), px8g);
  EXPECT_EQ(GetPixelByte(native.Bitmap, 2, 0), 255);

  const std::vector<uint8_t> grey16 = TPngBytes().IHDR(2, 1, 16, 0).IDATRows({{0x12, 0x34, 0xAB, 0xCD}}).IEND().Bytes();
  TLoad wide;
  wide.Params.SetIsNativePixelFormat(true);
  wide.Decode(grey16);
  EXPECT_EQ(wide.Bitmap.PixelFormat(), px16g);
  EXPECT_EQ(wide.Params.BitsPerSample(), 16);
  EXPECT_EQ(GetPixelWord(wide.Bitmap, 0, 0), 0x1234);  // swapped to machine order
  EXPECT_EQ(GetPixelWord(wide.Bitmap, 1, 0), 0xABCD);

  // Ten one-bit pixels need two bytes. 0x80 sets the top bit of the first, pixel 0, and 0x40 the
  // second bit of the next, pixel 8 + 1 = 9.
  const std::vector<uint8_t> bits = TPngBytes().IHDR(10, 1, 1, 0).IDATRows({{0x80, 0x40}}).IEND().Bytes();
  TLoad mono;
  mono.Decode(bits);
  // One-bit grey keeps its own layout even though the native flag was not set.
  EXPECT_EQ(mono.Bitmap.PixelFormat(), px1g);
  EXPECT_TRUE(GetPixelBit(mono.Bitmap, 0, 0));
  EXPECT_TRUE(GetPixelBit(mono.Bitmap, 9, 0));
  EXPECT_FALSE(GetPixelBit(mono.Bitmap, 1, 0));
}

TEST(PngReader, NativeGreyKeepsItsTransparentLevel) {
  std::vector<uint8_t> trns;
  // For grey images tRNS holds one level as a big-endian 16-bit sample, whatever the bit depth, so
  // these two bytes name level 7.
  trns.insert(trns.end(), {0, 7});
  const std::vector<uint8_t> png =
      TPngBytes().IHDR(3, 1, 8, 0).Chunk("tRNS", trns).IDATRows({{7, 8, 7}}).IEND().Bytes();
  TLoad native;
  native.Params.SetIsNativePixelFormat(true);
  native.Decode(png);
  ASSERT_EQ(native.Bitmap.PixelFormat(), px8g);
  ASSERT_TRUE(native.Bitmap.HasAlphaChannel());
  EXPECT_FALSE(native.Bitmap.AlphaChannel()->Full());
  // Pixel 0 has the level 7 named by tRNS and becomes fully transparent; pixel 1 has level 8 and
  // stays opaque.
  EXPECT_EQ(GetAlpha(native.Bitmap, 0, 0), 0);
  EXPECT_EQ(GetAlpha(native.Bitmap, 1, 0), 255);
}

TEST(PngReader, ResolutionFromPhysOrTheDefault) {
  std::vector<uint8_t> phys;
  // pHYs counts pixels per metre, and an inch is 0.0254 m: 11811 * 0.0254 = 299.9994, which rounds
  // to 300, and 3937 * 0.0254 = 99.9998, which rounds to 100. Cutting off the fraction would give
  // 299 and 99.
  TPngBytes::Append32(phys, 11811);
  TPngBytes::Append32(phys, 3937);
  phys.push_back(1);  // metres
  TLoad load;
  load.Decode(TPngBytes().IHDR(1, 1, 8, 0).Chunk("pHYs", phys).IDATRows({{0}}).IEND().Bytes(), true);
  EXPECT_EQ(load.Params.DpiX(), 300);
  EXPECT_EQ(load.Params.DpiY(), 100);
  EXPECT_TRUE(load.Bitmap.IsEmpty());  // header only

  // The two axes differ so that a swap of X and Y in the default would show.
  SetDefaultDpi(150, 72);
  TLoad none;
  none.Decode(TPngBytes().IHDR(1, 1, 8, 0).IDATRows({{0}}).IEND().Bytes());
  // With unit 0 the numbers give only the pixel aspect ratio, so they cannot be turned into dpi
  // and the default applies.
  phys.back() = 0;  // unknown unit
  TLoad unknown;
  unknown.Decode(TPngBytes().IHDR(1, 1, 8, 0).Chunk("pHYs", phys).IDATRows({{0}}).IEND().Bytes());
  // The default is shared state, so it is set to 300 again for the tests that follow. The checks
  // below still expect 150 and 72, since each load took its resolution at decode time.
  SetDefaultDpi(300, 300);
  EXPECT_EQ(none.Params.DpiX(), 150);
  EXPECT_EQ(none.Params.DpiY(), 72);
  EXPECT_EQ(unknown.Params.DpiX(), 150);
}

TEST(PngReader, BackgroundColourOfRGBAndPaletteImages) {
  TLoad rgb;
  // In RGB images bKGD stores three 16-bit samples even at depth 8, so each value sits in the low
  // byte of its pair.
  rgb.Decode(TPngBytes()
                 .IHDR(1, 1, 8, 2)
                 .Chunk("bKGD", {0, 10, 0, 20, 0, 30})
                 .IDATRows({{1, 2, 3}})
                 .IEND()
                 .Bytes());
  // Red 10, green 20 and blue 30 appear reversed because TRGB starts with blue.
  EXPECT_EQ(rgb.Params.PNG_Background(), (TRGB{30, 20, 10}));
  TLoad palette;
  palette.Decode(TPngBytes()
                     .IHDR(1, 1, 8, 3)
                     .Chunk("PLTE", {0, 0, 255, 255, 0, 0})
                     .Chunk("bKGD", {1})
                     .IDATRows({{0}})
                     .IEND()
                     .Bytes());
  // For palette images bKGD is an index: 1 selects the second PLTE entry, 255, 0, 0, which is red.
  EXPECT_EQ(palette.Params.PNG_Background(), (TRGB{0, 0, 255}));
  EXPECT_EQ(palette.Params.ColorMapCount(), 2);
  EXPECT_EQ(palette.Params.ColorMap()[0], (TRGB{255, 0, 0}));
  TLoad grey16;
  grey16.Decode(TPngBytes().IHDR(1, 1, 16, 0).Chunk("bKGD", {0x80, 0x01}).IDATRows({{0, 0}}).IEND().Bytes());
  // The 16-bit level 0x8001 is reduced to its high byte, 0x80 = 128.
  EXPECT_EQ(grey16.Params.PNG_Background(), (TRGB{128, 128, 128}));
}

TEST(PngReader, TextChunksAreLatin1OrUtf8) {
  const std::vector<uint8_t> latin = {'T', 'i', 't', 'l', 'e', 0, 'c', 'a', 'f', 0xE9};
  // The five zeros after the keyword are its terminator, the compression flag, the compression
  // method, an empty language tag and an empty translated keyword. The text follows uncompressed.
  std::vector<uint8_t> itxt = {'A', 'u', 't', 'h', 'o', 'r', 0, 0, 0, 0, 0};
  for (uint8_t c : std::string("Zo\xC3\xAB")) itxt.push_back(c);
  // The first zero ends the keyword and the second names the deflate method; the zlib data comes
  // right after.
  std::vector<uint8_t> ztxt = {'N', 'o', 't', 'e', 0, 0};
  const std::vector<uint8_t> packed = TPngBytes::Deflate({'n', 0xE4, 'h'});
  ztxt.insert(ztxt.end(), packed.begin(), packed.end());
  TLoad load;
  // A leftover key from an earlier use of the record must vanish, so decoding has to replace the
  // lists, not append to them.
  load.Params.PNG_TextKeys().push_back("stale");
  load.Decode(TPngBytes()
                  .IHDR(1, 1, 8, 0)
                  .Text("tEXt", latin)
                  .Text("iTXt", itxt)
                  .Text("zTXt", ztxt)
                  .IDATRows({{0}})
                  .IEND()
                  .Bytes());
  EXPECT_EQ(load.Params.PNG_TextKeys(), (std::vector<std::string>{"Title", "Author", "Note"}));
  // Latin-1 text is converted, 0xE9 becoming C3 A9 and 0xE4 becoming C3 A4, while the iTXt value
  // is already UTF-8 and passes through unchanged.
  EXPECT_EQ(load.Params.PNG_TextValues(), (std::vector<std::string>{"caf\xC3\xA9", "Zo\xC3\xAB", "n\xC3\xA4h"}));
}

// Finding the second text requires reading on past the pixels to the end of the file. Keys and
// values keep file order and stay paired by index.
TEST(PngReader, TextChunksAfterTheImageDataAreReadToo) {
  const std::vector<uint8_t> before = {'A', 0, '1'};
  const std::vector<uint8_t> after = {'T', 'h', 'u', 'm', 'b', ':', ':', 'M', 'T', 'i', 'm', 'e', 0, '4', '2'};
  TLoad load;
  load.Decode(TPngBytes().IHDR(1, 1, 8, 0).Text("tEXt", before).IDATRows({{0}}).Text("tEXt", after).IEND().Bytes());
  EXPECT_EQ(load.Params.PNG_TextKeys(), (std::vector<std::string>{"A", "Thumb::MTime"}));
  EXPECT_EQ(load.Params.PNG_TextValues(), (std::vector<std::string>{"1", "42"}));
}

TEST(PngReader, InterlacedImageReportsProgressOverSevenPasses) {
  // Adam7 rows are stored pass by pass; a flat image needs no reordering, only
  // the right number of rows per pass (each with its filter byte).
  std::vector<std::vector<uint8_t>> passes;
  // Pass sizes of a 6 x 5 image. Pass 4, for instance, starts at column 2 in steps of 4 and takes
  // every fourth row: one column, rows 0 and 4. Together the passes hold 1 + 1 + 2 + 2 + 3 + 9 +
  // 12 = 30 pixels, the whole image.
  const int widths[7] = {1, 1, 2, 1, 3, 3, 6}, heights[7] = {1, 1, 1, 2, 1, 3, 2};
  for (int p = 0; p < 7; ++p)
    for (int r = 0; r < heights[p]; ++r) passes.push_back(std::vector<uint8_t>(size_t(4 * widths[p]), 200));
  TLoad load;
  std::vector<int32_t> reported;
  load.Progress.fOnProgress = [&](void*, int32_t p) { reported.push_back(p); };
  load.Decode(TPngBytes().IHDR(6, 5, 8, 6, 1).IDATRows(passes).IEND().Bytes());
  EXPECT_TRUE(load.Params.PNG_Interlaced());
  // Progress counts all five image rows in each of the seven passes, including rows to which a
  // pass adds no pixels.
  EXPECT_EQ(load.Progress.val, 7 * 5);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 100);
  EXPECT_EQ(GetAlpha(load.Bitmap, 5, 4), 200);
}

TEST(PngReader, AbortFlagStopsAtTheNextRow) {
  std::vector<std::vector<uint8_t>> rows(8, std::vector<uint8_t>(3, 90));
  TLoad load;
  load.Progress.fOnProgress = [&](void*, int32_t p) {
    // With 8 rows, one row is 12 percent and two are 25, so the flag goes up after the second row.
    if (p >= 25) load.Aborting = true;
  };
  // An abort by flag returns normally and keeps the rows already read, unlike a broken file, which
  // throws EAbort.
  load.Decode(TPngBytes().IHDR(3, 8, 8, 0).IDATRows(rows).IEND().Bytes());
  EXPECT_EQ(load.Progress.val, 2);
  EXPECT_EQ(GetPixelRGB24(load.Bitmap, 0, 1), (TRGB{90, 90, 90}));
  // Row 2 was never written, so it still shows the zeroed raster.
  EXPECT_EQ(GetPixelRGB24(load.Bitmap, 0, 2), (TRGB{0, 0, 0}));
}

TEST(PngReader, CodecTableEntryReadsHeadersWithoutARaster) {
  const std::vector<uint8_t> png = TPngBytes().IHDR(5, 2, 8, 0).IDATRows({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}).IEND().Bytes();
  TLoad load;
  TPxMemStream stream(png);
  // A null bitmap asks for the header alone: only Params is filled in.
  codecs::TPxDecodeArgs header{stream, nullptr, load.Params, load.Progress};
  DecodePngEntry(header);
  EXPECT_EQ(load.Params.Width(), 5);
  // Reading the header moved the stream, and the full decode has to start at the signature again.
  stream.SetPosition(0);
  codecs::TPxDecodeArgs full{stream, &load.Bitmap, load.Params, load.Progress};
  DecodePngEntry(full);
  EXPECT_EQ(GetPixelRGB24(load.Bitmap, 4, 1), (TRGB{10, 10, 10}));
}

TEST(PngReader, ProbeLooksAtFourBytesAndRestoresThePosition) {
  // Only the first four bytes agree with the PNG signature. The probe accepts that, so a positive
  // answer does not promise a decodable file.
  const std::vector<uint8_t> almost = {137, 80, 78, 71, 0, 0, 0, 0, 1};
  TPxMemStream stream(almost);
  stream.Seek(0, TSeekOrigin::soBeginning);
  EXPECT_TRUE(ProbePNGStream(stream));
  EXPECT_EQ(stream.Position(), 0);
  // The fourth byte is 72 instead of 71; the correct remainder of the signature does not make up
  // for it.
  const std::vector<uint8_t> other = {137, 80, 78, 72, 13, 10, 26, 10};
  TPxMemStream wrong(other);
  EXPECT_FALSE(ProbePNGStream(wrong));
  const std::vector<uint8_t> shortOne = {137, 80};
  TPxMemStream tiny(shortOne);
  EXPECT_FALSE(ProbePNGStream(tiny));
  EXPECT_EQ(tiny.Position(), 0);
}

// ---- hostile files --------------------------------------------------------------

TEST(LargestAllocation, SeesABlockAllocatedWhileItLives) {
  // Tests the meter itself, since the memory bounds in the tests below mean something only if it
  // notices a large block.
  testsupport::TLargestAllocation largest;
  std::vector<uint8_t> block(size_t(3) << 20, 1);
  if (!largest.Measured()) GTEST_SKIP() << "no allocator hooks without AddressSanitizer";
  EXPECT_GE(largest.Bytes(), block.size());
}

// Decoding fails with the silent abort, leaves the raster empty, and no single
// allocation reaches limit bytes.
void ExpectRefused(const std::vector<uint8_t>& png, size_t limit) {
  // Created before the load so that the decode's allocations fall within its lifetime. The PNG
  // bytes were built by the caller earlier.
  testsupport::TLargestAllocation largest;
  TLoad load;
  EXPECT_THROW(load.Decode(png), EAbort);
  EXPECT_TRUE(load.Bitmap.IsEmpty());
  if (largest.Measured()) {
    EXPECT_LT(largest.Bytes(), limit);
  }
}

TEST(PngReader, HostileFilesFailCleanly) {
  const std::vector<std::vector<uint8_t>> rows4(4, std::vector<uint8_t>(12, 7));
  const std::vector<uint8_t> good = TPngBytes().IHDR(4, 4, 8, 2).IDATRows(rows4).IEND().Bytes();
  // A broken CRC in IHDR.
  TPngBytes badCrc;
  // The final argument makes Chunk write a wrong CRC; the fields themselves describe the same 4 x
  // 4 RGB image as the good file.
  badCrc.Chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, 2, 0, 0, 0}, true);
  ExpectRefused(badCrc.IDATRows(rows4).IEND().Bytes(), size_t(1) << 20);
  // 100,000 x 100,000 pixels: beyond the largest side.
  ExpectRefused(TPngBytes().IHDR(100000, 100000, 8, 2).IDATRows({{0}}).IEND().Bytes(), size_t(1) << 20);
  // 20,000 x 20,000 claimed over a few kilobytes of zeros: the data cannot hold it.
  const std::vector<uint8_t> zeros = TPngBytes::Deflate(std::vector<uint8_t>(200000, 0));
  // The raster would take 20,000 * 20,000 * 3 bytes, 1.2 GB, so staying below 1 MiB shows that the
  // refusal comes before the raster is allocated.
  ExpectRefused(TPngBytes().IHDR(20000, 20000, 8, 2).IDAT(zeros).IEND().Bytes(), size_t(1) << 20);
  // Truncated halfway through the image data.
  std::vector<std::vector<uint8_t>> rows(64, std::vector<uint8_t>(3 * 64));
  // A varied pattern keeps the image data from shrinking to almost nothing, so that half the file
  // length falls inside it.
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < rows[i].size(); ++j) rows[i][j] = uint8_t(i * 31 + j * 7);
  std::vector<uint8_t> truncated = TPngBytes().IHDR(64, 64, 8, 2).IDATRows(rows).IEND().Bytes();
  truncated.resize(truncated.size() / 2);
  TLoad load;
  EXPECT_THROW(load.Decode(truncated), EAbort);
  TLoad fine;
  // The control case: the same rows under a correct header decode, so the refusals above are not
  // caused by the way the test files are built.
  EXPECT_NO_THROW(fine.Decode(good));
}

// A chunk that declares more bytes than the file has left fails the file at once,
// before libpng allocates its declared length: the 41-byte reproducer (signature,
// IHDR and a tEXt chunk declaring 1,912,602,649 bytes), then every kind of chunk
// libpng reads whole, in the header and after the image data.
TEST(PngReader, AChunkLongerThanTheRestOfTheFileFailsAtOnceWithSmallMemory) {
  // Builds a sound beginning followed by a chunk whose length field is a false claim. Just five
  // bytes of content follow, with neither a CRC nor IEND.
  const auto declaring = [](const char* type, uint32_t length, bool afterImage) {
    TPngBytes png;
    png.IHDR(1, 1, 8, 0);
    if (afterImage) png.IDATRows({{5}});
    std::vector<uint8_t> bytes = png.Bytes();
    // PNG lengths are big-endian: 300 << 20 is 0x12C00000 and goes out as 12 C0 00 00.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(length >> shift));
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), {'K', 'e', 'y', 0, 'v'});
    return bytes;
  };
  const std::vector<uint8_t> reproducer = declaring("tEXt", 1912602649u, false);
  ASSERT_EQ(reproducer.size(), 46u);  // the reproducer's 41 bytes and 5 of text
  // The header-only read walks the chunks before the image data as well, so it needs the same
  // length check.
  for (const bool headerOnly : {true, false}) {
    testsupport::TLargestAllocation largest;
    TLoad load;
    EXPECT_THROW(load.Decode(reproducer, headerOnly), EAbort);
    if (largest.Measured()) {
      EXPECT_LT(largest.Bytes(), size_t(1) << 20);
    }
  }
  // The final name, teXt, is not a standard chunk type. Its lower-case first letter marks it as
  // ancillary, so a reader could skip it, yet its length must be checked too.
  for (const char* type : {"tEXt", "zTXt", "iTXt", "eXIf", "sPLT", "pCAL", "sCAL", "iCCP", "teXt"}) {
    SCOPED_TRACE(type);
    ExpectRefused(declaring(type, 300u << 20, false), size_t(1) << 20);
    // After the image data the pixels are read; the file still fails, with small memory.
    testsupport::TLargestAllocation largest;
    // ExpectRefused does not fit here because it demands an empty raster, and by now the pixel has
    // been decoded.
    TLoad load;
    EXPECT_THROW(load.Decode(declaring(type, 300u << 20, true)), EAbort);
    if (largest.Measured()) {
      EXPECT_LT(largest.Bytes(), size_t(1) << 20);
    }
  }
}

TEST(PngReader, CompleteBombIsRefusedByTheDecodeLimits) {
  // 20,000 x 20,000 zero rows of grey: about 390 KB of deflate data for 400 MB.
  const TPxDecodeLimits saved = PxDecodeLimits();
  TPxDecodeLimits lowered = saved;
  // 2^26 is 67,108,864 pixels, well below the 400,000,000 the file declares.
  lowered.MaxPixels = int64_t(1) << 26;
  SetPxDecodeLimits(lowered);
  z_stream z{};
  deflateInit(&z, 9);
  // A row is one filter byte and 20,000 grey bytes. Feeding the same row again and again builds
  // the stream without ever holding the 400 MB it unpacks to.
  std::vector<uint8_t> row(20001, 0), out(1 << 20), idat;
  for (int y = 0; y < 20000; ++y) {
    z.next_in = row.data();
    z.avail_in = uInt(row.size());
    // A completely filled output buffer may mean that deflate has more to deliver, so the loop
    // runs until some room is left over. Z_FINISH on the last row closes the stream.
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, y + 1 == 20000 ? Z_FINISH : Z_NO_FLUSH);
      idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  // The data is complete and matches the header, so a check for missing data would let it pass and
  // the pixel limit has to refuse it.
  ExpectRefused(TPngBytes().IHDR(20000, 20000, 8, 0).IDAT(idat).IEND().Bytes(), size_t(4) << 20);
  // The limits are shared by all decodes, so later tests need the saved ones back.
  SetPxDecodeLimits(saved);
}

TEST(PngReader, CompressedTextBombIsDroppedUnderTheBlobLimit) {
  const TPxDecodeLimits saved = PxDecodeLimits();
  TPxDecodeLimits lowered = saved;
  // The text unpacks to 64 MiB, 64 times this limit.
  lowered.MaxBlobSize = 1 << 20;
  SetPxDecodeLimits(lowered);
  std::vector<uint8_t> ztxt = {'B', 'o', 'm', 'b', 0, 0};
  const std::vector<uint8_t> packed = TPngBytes::Deflate(std::vector<uint8_t>(64 << 20, 'a'));
  ztxt.insert(ztxt.end(), packed.begin(), packed.end());
  // Starts after the 64 MiB source text was allocated and freed, so that block does not count
  // against the decoder.
  testsupport::TLargestAllocation largest;
  TLoad load;
  EXPECT_NO_THROW(load.Decode(TPngBytes().IHDR(1, 1, 8, 0).Text("zTXt", ztxt).IDATRows({{5}}).IEND().Bytes()));
  SetPxDecodeLimits(saved);
  // The whole entry is dropped, key included, so keys and values stay paired. The image itself
  // still decodes.
  EXPECT_TRUE(load.Params.PNG_TextKeys().empty());
  EXPECT_EQ(GetPixelRGB24(load.Bitmap, 0, 0), (TRGB{5, 5, 5}));
  if (largest.Measured()) {
    EXPECT_LT(largest.Bytes(), size_t(4) << 20);
  }
}

}  // namespace

namespace {

// Runs the reader through the codec table and TImageIO instead of calling it directly.
class PngThroughImageIO : public imageio::testing::ImageIOModuleTest {
 protected:
  void SetUp() override {
    ImageIOModuleTest::SetUp();
    // Saved before registering, because the table outlives the test and TearDown has to put the
    // earlier entry back.
    fSaved = CodecEntry(pxftPNG);
    RegisterPngCodec();
    RegisterFormatRows();
  }
  void TearDown() override {
    RegisterCodec(pxftPNG, fSaved);
    ImageIOModuleTest::TearDown();
  }
  codecs::TPxCodecEntry fSaved;
};

TEST_F(PngThroughImageIO, LoadsByNameAndByContentWithItsBackground) {
  const std::vector<uint8_t> png = TPngBytes()
                                       .IHDR(2, 1, 8, 2)
                                       .Chunk("bKGD", {0, 10, 0, 20, 0, 30})
                                       .IDATRows({{255, 0, 0, 0, 0, 255}})
                                       .IEND()
                                       .Bytes();
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir.File("a.png"), png);
  imageio::TImageIO byName, byContent;
  byName.LoadFromFile(dir.File("a.png"));
  ASSERT_FALSE(byName.Aborting());
  EXPECT_EQ(GetPixelRGB24(*byName.PxBitmap(), 0, 0), (TRGB{0, 0, 255}));
  // TColor keeps red in the lowest byte: 10 + 20 * 256 + 30 * 65536 = 1971210.
  EXPECT_EQ(byName.Background, raster::TColor(10 | 20 << 8 | 30 << 16));
  // A stream carries no file name, so the format has to be recognised from its bytes.
  TPxMemStream stream(png);
  byContent.LoadFromStream(stream);
  ASSERT_FALSE(byContent.Aborting());
  EXPECT_EQ(byContent.Params().FileType(), pxftPNG);
  EXPECT_EQ(GetPixelRGB24(*byContent.PxBitmap(), 1, 0), (TRGB{255, 0, 0}));
}

}  // namespace
