// The JPEG driver against libjpeg-turbo's own tools: decoded pixels of every
// kind of JPEG, scaled decoding, the record it fills, encoding, the marker
// scans, and damaged or hostile files.
#include "imageio/drivers/PxJpeg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>

// jpeglib.h needs <cstdio> first, jerror.h needs jpeglib.h.
#include <jpeglib.h>
#include <jerror.h>

#include "imageio/params/ImageParams.h"
#include "imageio/params/ImageParamsByName.h"
#include "raster/core/PxLimits.h"
#include "tests/raster/CMYKFormulas.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/imageio/JpegTestSupport.h"
#include "tests/raster/RasterTestSupport.h"
#include "tests/support/ShortStream.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace imageio;
using namespace jpegtest;
using raster::TPxBitmap;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

// One decode with a fresh abort flag.
struct TDecode {
  // The decoder reports failure here rather than through a return code, and a test can set it from
  // the progress callback to cancel. The atomic also makes the struct non-copyable, which matters
  // because Progress points back into this very object.
  std::atomic<bool> Aborting{false};
  codecs::TProgressRec Progress;
  // Both input and output: a test puts its wishes here (scale, wanted size, preset resolution)
  // before Run, and the decoder then writes what it found over them.
  TImageParams Params;
  TPxBitmap Bitmap;
  int32_t Rows = 0;

  TDecode() { Progress.Aborting = &Aborting; }
  // Runs the driver from memory with no separate tables stream, and keeps the returned row count
  // in Rows. A test that needs a tables stream has to call DecodeJpegStream itself.
  void Run(const TBytes& jpeg, const TJpegDecodeFlags& flags = {}) {
    raster::TPxMemStream stream(jpeg);
    Rows = DecodeJpegStream(stream, nullptr, &Bitmap, flags, Progress, Params);
  }
};

// A file made from the pattern by cjpeg with the given options.
std::string MakeJpeg(const ScratchDir& dir, const std::string& name, const std::string& options, int width = 67,
                     int height = 45, bool grey = false) {
  // Both file names come from the caller's name, so a second call with the same name in the same
  // directory overwrites the first JPEG. Callers that reuse a name must have read the bytes
  // already.
  const std::string source = dir.File(name + (grey ? ".pgm" : ".ppm"));
  const std::string jpeg = dir.File(name + ".jpg");
  WritePattern(source, width, height, grey);
  // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and so
  // cannot be used in a function that returns a string. A failed tool run therefore still returns
  // the path.
  EXPECT_TRUE(RunTool("/usr/bin/cjpeg " + options + " -outfile " + Quote(jpeg) + " " + Quote(source))) << options;
  return jpeg;
}

// One row of the table below: the cjpeg options that make the file, then what the record must say
// after decoding it. Grey chooses the source picture and also how the reference pixels are
// widened.
struct TVariant {
  const char* Name;
  const char* Options;
  bool Grey;
  TIOJPEGColorspace Space;
  TIOJPEGCromaSubsampling Sampling;
  bool Progressive;
};

// Every kind of file decodes to djpeg's pixels, and the record tells what it is.
TEST(PxJpegDecode, VariantsGiveTheLibraryToolsPixels) {
  // The first ten-column differences are in the options alone: the picture stays 67 x 45, neither
  // side a multiple of 8, so partial blocks at the right and bottom edges are covered for each
  // kind as well.
  const TVariant variants[] = {
      {"baseline420", "-quality 90", false, ioJPEG_YCbCr, ioJPEG_420, false},
      {"s444", "-sample 1x1", false, ioJPEG_YCbCr, ioJPEG_444, false},
      {"s422", "-sample 2x1", false, ioJPEG_YCbCr, ioJPEG_422, false},
      {"s411", "-sample 4x1", false, ioJPEG_YCbCr, ioJPEG_411, false},
      {"progressive", "-progressive", false, ioJPEG_YCbCr, ioJPEG_420, true},
      {"restart", "-restart 1", false, ioJPEG_YCbCr, ioJPEG_420, false},
      {"arithmetic", "-arithmetic", false, ioJPEG_YCbCr, ioJPEG_420, false},
      {"optimized", "-optimize -dct float", false, ioJPEG_YCbCr, ioJPEG_420, false},
      {"rgb", "-rgb", false, ioJPEG_RGB, ioJPEG_420, false},
      {"grey", "-grayscale", true, ioJPEG_GRAYLEV, ioJPEG_420, false},
  };
  ScratchDir dir;
  for (const TVariant& v : variants) {
    SCOPED_TRACE(v.Name);
    const std::string path = MakeJpeg(dir, v.Name, v.Options, 67, 45, v.Grey);
    TDecode d;
    // Grey and RGB files have no chroma planes to subsample, so the 420 expected for those two
    // rows is the value preset here. For the other rows the decoder has to put in what the file
    // says, such as 444 for "-sample 1x1".
    d.Params.SetJPEG_CromaSubsampling(ioJPEG_420);
    d.Run(ReadFileBytes(path));
    EXPECT_FALSE(d.Aborting);
    EXPECT_EQ(d.Rows, 45);
    ASSERT_EQ(d.Bitmap.PixelFormat(), raster::px24RGB);
    TPnm expected = Djpeg(path);
    // djpeg writes one byte per pixel for a grey file, while a decode without NativePixelFormat
    // gives 24-bit rows. Each grey sample is tripled to match: 67 x 45 = 3015 samples become 9045
    // bytes.
    if (expected.Channels == 1) {
      TBytes rgb;
      for (const uint8_t g : expected.Pixels) rgb.insert(rgb.end(), {g, g, g});
      expected.Pixels = rgb;
    }
    EXPECT_EQ(PnmOrder(d.Bitmap), expected.Pixels);
    EXPECT_EQ(d.Params.JPEG_ColorSpace(), v.Space);
    EXPECT_EQ(d.Params.JPEG_CromaSubsampling(), v.Sampling);
    EXPECT_EQ(d.Params.JPEG_Progressive(), v.Progressive);
    // This counts the samples stored in the file, not those in the raster: a grey file reports 1
    // although its bitmap is 24-bit here.
    EXPECT_EQ(d.Params.SamplesPerPixel(), v.Grey ? 1 : 3);
    EXPECT_EQ(d.Params.Width(), 67);
    EXPECT_EQ(d.Params.OriginalHeight(), 45);
  }
}

TEST(PxJpegDecode, NativeGreyAndFileStorage) {
  ScratchDir dir;
  const std::string path = MakeJpeg(dir, "grey", "-grayscale", 40, 30, true);
  TDecode d;
  // A threshold of 1 moves even a raster this small into file storage, as the Location check on
  // the colour raster below confirms. The decoded rows must come back correctly from there too.
  d.Bitmap.SetMinFileSize(1);
  TJpegDecodeFlags flags;
  // Without this flag the same grey file would be widened to px24RGB, as in the variants test;
  // with it the single stored channel is kept.
  flags.NativePixelFormat = true;
  d.Run(ReadFileBytes(path), flags);
  ASSERT_EQ(d.Bitmap.PixelFormat(), raster::px8g);
  EXPECT_EQ(PnmOrder(d.Bitmap), Djpeg(path).Pixels);

  const std::string colour = MakeJpeg(dir, "colour", "-quality 80", 40, 30);
  TDecode c;
  c.Bitmap.SetMinFileSize(1);
  c.Run(ReadFileBytes(colour));
  EXPECT_EQ(c.Bitmap.Location(), raster::pxFile);
  EXPECT_EQ(PnmOrder(c.Bitmap), Djpeg(colour).Pixels);
}

// Adobe CMYK files (inverted inks, APP14, here in YCCK form) come out as the library tool shows
// them; native loading keeps the four stored samples.
TEST(PxJpegDecode, CmykWithAdobeMarker) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  const rastertest::TCMYKFormulas formulas;  // the tools convert profile-less CMYK by formula too
  ScratchDir dir;
  const std::string source = dir.File("cmyk.ppm");
  const std::string path = dir.File("cmyk.jpg");
  WritePattern(source, 50, 20);
  ASSERT_TRUE(RunTool("/usr/bin/convert " + Quote(source) + " -colorspace CMYK -quality 95 " + Quote(path)));
  TDecode d;
  d.Run(ReadFileBytes(path));
  EXPECT_EQ(d.Params.JPEG_ColorSpace(), ioJPEG_YCbCrK);  // ImageMagick stores CMYK as YCCK
  EXPECT_EQ(d.Params.SamplesPerPixel(), 4);
  // Two references are used, each with its own tolerance: at most 1 per sample against djpeg and
  // at most 3 against ImageMagick's conversion. Exact equality is not required for CMYK, unlike
  // for the other colour spaces above.
  EXPECT_LE(MaxDifference(PnmOrder(d.Bitmap), Djpeg(path).Pixels), 1);
  EXPECT_LE(MaxDifference(PnmOrder(d.Bitmap), ParsePnm(Output("/usr/bin/convert " + Quote(path) +
                                                                  " -colorspace sRGB ppm:-")).Pixels),
            3);

  TDecode native;
  TJpegDecodeFlags flags;
  flags.NativePixelFormat = true;
  native.Run(ReadFileBytes(path), flags);
  ASSERT_EQ(native.Bitmap.PixelFormat(), raster::pxCMYK);
  // The cmyk: output has no header, just four bytes per pixel, so its size must be exactly 50 * 20
  // * 4 = 4000. The check on that size has to come before the indexing below.
  const std::string raw = Output("/usr/bin/convert " + Quote(path) + " -depth 8 cmyk:-");
  ASSERT_EQ(raw.size(), size_t(50 * 20 * 4));
  // Row 3 stands for the whole picture; in the raw dump it starts at byte 3 * 50 * 4 = 600. The
  // file stores inverted inks and native loading keeps them so, hence each sample is subtracted
  // from 255 before it is compared.
  const uint8_t* row = native.Bitmap.GetScanline(3);
  for (int x = 0; x < 50; ++x)
    for (int k = 0; k < 4; ++k)
      ASSERT_NEAR(255 - row[4 * x + k], uint8_t(raw[size_t(3 * 50 + x) * 4 + size_t(k)]), 1) << x;
}

// Scaled decoding gives exactly the library's scaled output; the automatic
// scale takes the largest reduction that still covers the wanted size.
TEST(PxJpegDecode, ScaledDecoding) {
  ScratchDir dir;
  const std::string path = MakeJpeg(dir, "big", "-quality 92", 800, 600);
  const TBytes jpeg = ReadFileBytes(path);
  // For AUTOCALC both sides must be covered. 100 x 75 is exactly 800/8 x 600/8, so 1/8 is taken; a
  // wanted width of 101 is more than 100, so the scale falls back to 1/4, which gives 200 x 150.
  // No wanted size, or one wider than the picture, means full size, and FULLSIZE ignores the
  // wanted size.
  const struct {
    TIOJPEGScale Scale;
    int WantW, WantH;
    int Denominator;
  } cases[] = {
      {ioJPEG_HALF, 0, 0, 2},        {ioJPEG_QUARTER, 0, 0, 4},      {ioJPEG_EIGHTH, 0, 0, 8},
      {ioJPEG_AUTOCALC, 100, 75, 8}, {ioJPEG_AUTOCALC, 101, 75, 4}, {ioJPEG_AUTOCALC, 400, 300, 2},
      {ioJPEG_AUTOCALC, 0, 0, 1},    {ioJPEG_AUTOCALC, 801, 1, 1},   {ioJPEG_FULLSIZE, 10, 10, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Denominator);
    TDecode d;
    d.Params.SetJPEG_Scale(c.Scale);
    // Before the decode these fields hold the wanted size. Afterwards Height holds the size
    // actually produced, and the size in the file has to be read from the Original fields.
    d.Params.SetWidth(c.WantW);
    d.Params.SetHeight(c.WantH);
    d.Run(jpeg);
    EXPECT_EQ(d.Params.JPEG_Scale_Used(), c.Denominator);
    EXPECT_EQ(d.Bitmap.Width(), 800 / c.Denominator);
    EXPECT_EQ(d.Params.Height(), 600 / c.Denominator);
    EXPECT_EQ(d.Params.OriginalWidth(), 800);
    // The scaled pixels must equal djpeg's own scaled output byte for byte, so reducing a
    // full-size decode afterwards would not pass.
    EXPECT_EQ(PnmOrder(d.Bitmap), Djpeg(path, "-scale 1/" + std::to_string(c.Denominator)).Pixels);
  }
}

// Overwrites bytes in place without changing the length. The vector is taken by value, so the
// caller's copy stays as it was; at plus with.size() must not go past the end, since std::copy
// does not grow the vector.
TBytes Replace(TBytes bytes, size_t at, const TBytes& with) {
  std::copy(with.begin(), with.end(), bytes.begin() + ptrdiff_t(at));
  return bytes;
}

// Works on a copy like Replace, but everything from position at onwards moves back by what.size()
// bytes. Position 0 puts the new bytes in front of the start marker.
TBytes Insert(TBytes bytes, size_t at, const TBytes& what) {
  bytes.insert(bytes.begin() + ptrdiff_t(at), what.begin(), what.end());
  return bytes;
}

// Builds one marker segment. The length field is big-endian and counts its own two bytes but not
// the marker: the nine characters of "a comment" give 00 0B. Data must stay within 65,533 bytes or
// the length wraps around.
TBytes Segment(uint8_t marker, const std::string& data) {
  const size_t len = data.size() + 2;
  TBytes out{0xFF, marker, uint8_t(len >> 8), uint8_t(len)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// cjpeg writes the JFIF header first: FF D8, FF E0 00 10 "JFIF" 0, version,
// then the density unit at offset 13 and the densities at 14 and 16.
TEST(PxJpegDecode, ResolutionFromTheJfifHeader) {
  ScratchDir dir;
  const TBytes jpeg = ReadFileBytes(MakeJpeg(dir, "dpi", "", 16, 16));
  // The fixed offsets used below hold only if the JFIF header directly follows the start marker,
  // so that is checked first.
  ASSERT_EQ(std::memcmp(jpeg.data() + 6, "JFIF", 4), 0);
  // Unit 2 is dots per centimetre: 118 * 2.54 = 299.72, cut down to 299. Unit 1 is already per
  // inch, and unit 0 passes the density on as it is. Unit 3 is not defined, so the resolution that
  // was set beforehand has to survive.
  const struct {
    uint8_t Unit;
    int Density;
    int Dpi;
  } cases[] = {{2, 118, 299}, {1, 300, 300}, {0, 1, 1}, {3, 50, 42}};
  for (const auto& c : cases) {
    TDecode d;
    // A value that none of the valid cases produces, so a resolution left untouched can be told
    // from one that was read.
    d.Params.SetDpiX(42);
    d.Params.SetDpiY(42);
    // Writes the unit byte and then the same 16-bit density for X and Y, high byte first: 300
    // becomes 01 2C.
    d.Run(Replace(jpeg, 13, {c.Unit, uint8_t(c.Density >> 8), uint8_t(c.Density), uint8_t(c.Density >> 8),
                             uint8_t(c.Density)}));
    EXPECT_EQ(d.Params.DpiX(), c.Dpi) << int(c.Unit);
    EXPECT_EQ(d.Params.DpiY(), c.Dpi) << int(c.Unit);
  }
}

// The first APP0 (the JFIF header) is not kept; everything else is, in order.
TEST(PxJpegDecode, KeepsMarkersButTheJfifHeader) {
  ScratchDir dir;
  const TBytes jpeg = ReadFileBytes(MakeJpeg(dir, "markers", "", 16, 16));
  // A second APP0 shows that it is the JFIF header that is dropped and not the marker type. The
  // length is given explicitly because the data contains a zero byte, at which a plain string
  // literal would end.
  TBytes extra = Segment(0xE0, std::string("JFXX\0\x13", 6));
  const TBytes app1 = Segment(0xE1, std::string("Other\0data", 10));
  const TBytes com = Segment(0xFE, "a comment");
  extra.insert(extra.end(), app1.begin(), app1.end());
  extra.insert(extra.end(), com.begin(), com.end());
  TDecode d;
  // Offset 20 is the first byte after the JFIF header: 2 bytes of start marker, 2 of APP0 marker
  // and the 16 its length field counts. Inserting anywhere else could split a segment.
  d.Run(Insert(jpeg, 20, extra));
  const TPxMarkerList& list = d.Params.JPEG_MarkerList();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.MarkerType(0), 0xE0);
  EXPECT_EQ(std::memcmp(list.MarkerData(0), "JFXX", 4), 0);
  EXPECT_EQ(list.MarkerType(1), 0xE1);
  EXPECT_EQ(list.MarkerType(2), 0xFE);
  // The stored length is used to build the string, as marker data need not end with a zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.MarkerData(2)), size_t(list.MarkerLength(2))), "a comment");
}

TEST(PxJpegDecode, StartIsFoundWithinTheFirst150Bytes) {
  ScratchDir dir;
  const TBytes jpeg = ReadFileBytes(MakeJpeg(dir, "offset", "", 16, 16));
  TDecode near;
  // With 100 filler bytes the start marker lies at index 100, inside the search range, and the
  // picture decodes as if the filler were not there.
  near.Run(Insert(jpeg, 0, TBytes(100, 0x20)));
  EXPECT_FALSE(near.Aborting);
  EXPECT_EQ(near.Rows, 16);
  TDecode far;
  // Not a size any file here has, so that the check after the failed decode can tell that the
  // caller's record was left alone.
  far.Params.SetWidth(7);
  // The start marker now begins at index 150, one past the last byte searched (indexes 0 to 149),
  // so this is the nearest position that must fail.
  far.Run(Insert(jpeg, 0, TBytes(150, 0x20)));
  EXPECT_TRUE(far.Aborting);
  EXPECT_EQ(far.Rows, 0);
  EXPECT_EQ(far.Params.Width(), 7);
  EXPECT_TRUE(far.Bitmap.IsEmpty());
}

// Header reading fills the record and never touches the raster.
TEST(PxJpegDecode, HeaderOnlyLeavesTheRasterAlone) {
  ScratchDir dir;
  const TBytes jpeg = ReadFileBytes(MakeJpeg(dir, "header", "-progressive -sample 2x1", 120, 80));
  TDecode d;
  // A small raster in a format the colour file would not give, so that any reallocation by the
  // decoder would show in the checks at the end.
  d.Bitmap.Allocate(3, 3, raster::px8g);
  // The scale is still worked out in a header read: 120/4 x 80/4 is exactly the wanted 30 x 20, so
  // 4 is reported. Width and Height nevertheless give the full 120 x 80, as no scaled raster is
  // made.
  d.Params.SetJPEG_Scale(ioJPEG_AUTOCALC);
  d.Params.SetWidth(30);
  d.Params.SetHeight(20);
  TJpegDecodeFlags flags;
  flags.HeaderOnly = true;
  d.Run(jpeg, flags);
  EXPECT_FALSE(d.Aborting);
  EXPECT_EQ(d.Rows, 0);
  EXPECT_EQ(d.Params.Width(), 120);
  EXPECT_EQ(d.Params.Height(), 80);
  EXPECT_EQ(d.Params.JPEG_Scale_Used(), 4);
  EXPECT_TRUE(d.Params.JPEG_Progressive());
  EXPECT_EQ(d.Params.JPEG_CromaSubsampling(), ioJPEG_422);
  EXPECT_EQ(d.Bitmap.Width(), 3);
  EXPECT_EQ(d.Bitmap.PixelFormat(), raster::px8g);
}

// A row limit stops early without an error and without the library's
// "too few scanlines" complaint; a cancel from the progress callback too.
TEST(PxJpegDecode, RowLimitAndCancelStopCleanly) {
  ScratchDir dir;
  const std::string path = MakeJpeg(dir, "rows", "-progressive", 64, 64);
  TDecode limited;
  TJpegDecodeFlags flags;
  // The limit ends the decode after 10 of 64 rows. The source is progressive, so the library has
  // had to read the scans before the first row comes out.
  flags.MaxRows = 10;
  limited.Run(ReadFileBytes(path), flags);
  EXPECT_EQ(limited.Rows, 10);
  EXPECT_FALSE(limited.Aborting);
  EXPECT_EQ(limited.Params.JPEG_WarningTot(), 0);
  // Only the first 10 * 64 * 3 = 1920 bytes are compared, which are the rows that were decoded.
  // What the raster holds below them is not checked.
  const TPnm full = Djpeg(path);
  EXPECT_TRUE(std::equal(full.Pixels.begin(), full.Pixels.begin() + 10 * 64 * 3, PnmOrder(limited.Bitmap).begin()));

  TDecode cancelled;
  std::vector<int32_t> reported;
  // The percentage follows the rows delivered: 32 of 64 gives 50, where the callback raises the
  // flag. The decoder must then stop without another row or another report, hence the expected 32
  // rows and a last report of 50.
  cancelled.Progress.fOnProgress = [&](void*, int32_t percent) {
    reported.push_back(percent);
    if (percent >= 50) cancelled.Aborting = true;
  };
  cancelled.Run(ReadFileBytes(path));
  EXPECT_TRUE(cancelled.Aborting);
  EXPECT_EQ(cancelled.Rows, 32);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 50);
  // Sorted and without equal neighbours together mean strictly rising, so no percentage is
  // reported twice although there can be several rows per percent.
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_EQ(std::adjacent_find(reported.begin(), reported.end()), reported.end());
}

// Truncated files give what the library can make of them: every row, the
// missing part grey, the warnings counted and the data marked as ended early.
// A file that only lacks its end-of-image marker decodes whole: the same
// pixels as the intact file, the library's one warning, not ended early.
// Empty data is a failure.
TEST(PxJpegDecode, TruncatedAndEmptyData) {
  ScratchDir dir;
  const struct {
    const char* Options;
    std::vector<int> CutPercents;  // arithmetic data cut in its last block row goes unnoticed
  } kinds[] = {{"-quality 90", {10, 45, 99}}, {"-progressive", {10, 45, 99}}, {"-arithmetic", {45}}};
  for (const auto& [options, percents] : kinds) {
    const TBytes jpeg = ReadFileBytes(MakeJpeg(dir, "cut", options, 96, 64));
    // The intact file gives the baseline: no warnings and no early end. Its pixels are also the
    // reference for the file without an end marker.
    TDecode whole;
    whole.Run(jpeg);
    ASSERT_FALSE(whole.Aborting);
    EXPECT_EQ(whole.Params.JPEG_WarningTot(), 0);
    EXPECT_FALSE(whole.Params.JPEG_DataEndedEarly());
    for (const int percent : percents) {
      SCOPED_TRACE(std::string(options) + " " + std::to_string(percent));
      // Integer arithmetic, so the cut is rounded down to a whole byte; at 99 percent the file
      // loses the end marker along with some of the coded data.
      const TBytes cut(jpeg.begin(), jpeg.begin() + ptrdiff_t(jpeg.size() * size_t(percent) / 100));
      TDecode d;
      d.Run(cut);
      if (percent == 10 && d.Aborting) continue;  // the header itself is cut
      EXPECT_FALSE(d.Aborting);
      EXPECT_EQ(d.Rows, 64);
      // Damage in the coded data is not an error for the driver: the decode succeeds with all
      // rows, and a caller learns of it only from these warning fields and the early-end flag.
      EXPECT_GT(d.Params.JPEG_WarningTot(), 0);
      EXPECT_NE(d.Params.JPEG_WarningCode(), 0);
      EXPECT_TRUE(d.Params.JPEG_DataEndedEarly());
    }
    SCOPED_TRACE(std::string(options) + " without its end marker");
    // Makes sure that the two bytes removed next are the end marker and nothing else; otherwise
    // the test would cut picture data and expect the wrong result.
    ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    ASSERT_EQ(jpeg.back(), 0xD9);
    TDecode noEnd;
    noEnd.Run(TBytes(jpeg.begin(), jpeg.end() - 2));
    EXPECT_FALSE(noEnd.Aborting);
    EXPECT_EQ(noEnd.Rows, 64);
    EXPECT_EQ(noEnd.Params.JPEG_WarningTot(), 1);
    // The library supplies an end marker of its own when the data runs out and warns with this
    // code. The warning alone must not set the early-end flag, since the picture is complete.
    EXPECT_EQ(noEnd.Params.JPEG_WarningCode(), JWRN_JPEG_EOF);
    EXPECT_FALSE(noEnd.Params.JPEG_DataEndedEarly());
    EXPECT_EQ(rastertest::PixelBytes(noEnd.Bitmap), rastertest::PixelBytes(whole.Bitmap));
  }
  TDecode empty;
  empty.Run({});
  EXPECT_TRUE(empty.Aborting);
  TDecode onlyStart;
  // A start marker and the first byte of another: enough to be recognised as a JPEG, but with no
  // header to decode. It must fail before a raster is allocated.
  onlyStart.Run({0xFF, 0xD8, 0xFF});
  EXPECT_TRUE(onlyStart.Aborting);
  EXPECT_TRUE(onlyStart.Bitmap.IsEmpty());
}

// A header claiming a picture beyond the decode limits is refused before
// anything is allocated or decoded, in header reads as well.
TEST(PxJpegDecode, HugeHeaderIsRefused) {
  ScratchDir dir;
  TBytes jpeg = ReadFileBytes(MakeJpeg(dir, "huge", "", 16, 16));
  // The search starts after the two-byte start marker and looks for FF C0, the baseline frame
  // header that cjpeg writes by default.
  size_t sof = 2;
  while (sof + 3 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  // Catches both a frame header that was not found and one too close to the end for the four bytes
  // written below.
  ASSERT_LT(sof + 9, jpeg.size());
  // After the marker (2 bytes), the length (2) and the precision (1) come height and width, each
  // 16 bits with the high byte first. 65,500 is the largest side libjpeg itself accepts, so the
  // refusal has to come from the driver's own limit.
  jpeg = Replace(jpeg, sof + 5, {0xFF, 0xDC, 0xFF, 0xDC});  // 65,500 x 65,500
  for (const bool headerOnly : {false, true}) {
    TDecode d;
    TJpegDecodeFlags flags;
    flags.HeaderOnly = headerOnly;
    d.Run(jpeg, flags);
    EXPECT_TRUE(d.Aborting);
    EXPECT_EQ(d.Rows, 0);
    EXPECT_TRUE(d.Bitmap.IsEmpty());
    // The claimed size is still reported, which shows that the header was read and then refused,
    // and lets a caller say why.
    EXPECT_EQ(d.Params.OriginalWidth(), 65500);
  }
}

// The same scan repeated thousands of times is valid enough for the library
// to decode each one again: the driver stops after its scan limit.
TEST(PxJpegDecode, EndlessProgressiveScansAreCut) {
  ScratchDir dir;
  const TBytes jpeg = ReadFileBytes(MakeJpeg(dir, "scans", "-progressive", 512, 512));
  // The first scan: from its SOS marker to the next marker that is not RSTn or stuffing.
  size_t sos = 2;
  while (!(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA)) ++sos;
  // Starts behind the SOS marker, as that would end the search at once. There is no bounds check:
  // the loop relies on cjpeg's file being whole, with at least the end marker still to come.
  size_t end = sos + 2;
  while (!(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7))) ++end;
  const TBytes scan(jpeg.begin() + ptrdiff_t(sos), jpeg.begin() + ptrdiff_t(end));
  // This prefix already contains the first scan, so the finished file has it 3001 times.
  TBytes hostile(jpeg.begin(), jpeg.begin() + ptrdiff_t(end));
  for (int i = 0; i < 3000; ++i) hostile.insert(hostile.end(), scan.begin(), scan.end());
  // A proper end marker, so that the abort can be put down to the number of scans and not to
  // truncated data.
  hostile.insert(hostile.end(), {0xFF, 0xD9});
  TDecode d;
  d.Run(hostile);
  EXPECT_TRUE(d.Aborting);
}

// A JPEG inside TIFF: the tables come in a separate tables-only datastream.
TEST(PxJpegDecode, SeparateTablesStream) {
  ScratchDir dir;
  const std::string path = MakeJpeg(dir, "tables", "-quality 75", 40, 24);
  const TBytes jpeg = ReadFileBytes(path);
  // Each of the two streams needs a start marker of its own to be a valid datastream.
  TBytes tables{0xFF, 0xD8}, image{0xFF, 0xD8};
  size_t pos = 2;
  // Walks the header segment by segment up to SOS (DA). The length field includes its own two
  // bytes but not the marker, so a step is 2 + length; DQT (DB) and DHT (C4) segments go to the
  // tables, the rest to the image.
  while (pos + 4 <= jpeg.size() && jpeg[pos + 1] != 0xDA) {
    const size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    TBytes& into = (jpeg[pos + 1] == 0xDB || jpeg[pos + 1] == 0xC4) ? tables : image;
    into.insert(into.end(), jpeg.begin() + ptrdiff_t(pos), jpeg.begin() + ptrdiff_t(pos + 2 + length));
    pos += 2 + length;
  }
  // From SOS on, the data is copied unparsed, because entropy-coded data has no length field to
  // step by. The original end marker comes along with it.
  image.insert(image.end(), jpeg.begin() + ptrdiff_t(pos), jpeg.end());
  tables.insert(tables.end(), {0xFF, 0xD9});

  TDecode d;
  raster::TPxMemStream source(image), tableStream(tables);
  // The image stream cannot be decoded without the tables, so equal pixels prove that they were
  // read from the second stream and kept for the first.
  d.Rows = DecodeJpegStream(source, &tableStream, &d.Bitmap, {}, d.Progress, d.Params);
  EXPECT_FALSE(d.Aborting);
  EXPECT_EQ(PnmOrder(d.Bitmap), Djpeg(path).Pixels);

  TDecode bad;
  // A DQT segment of length 4 has room for two bytes, far fewer than the 64 values of a table, and
  // its table number 7 is above 3, the highest the format allows.
  const TBytes broken{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x07, 0x00, 0xFF, 0xD9};
  raster::TPxMemStream source2(image), brokenTables(broken);
  // Caught by hand instead of with EXPECT_THROW because the message is examined as well. A damaged
  // tables stream throws and sets the abort flag, whereas the damaged image streams in the tests
  // above set only the flag.
  try {
    DecodeJpegStream(source2, &brokenTables, &bad.Bitmap, {}, bad.Progress, bad.Params);
    ADD_FAILURE() << "no exception";
  } catch (const EPxJpegException& e) {
    // The library's messages are printf-style templates; a percent sign left in the text would
    // mean that the parameters were not filled in.
    EXPECT_EQ(std::string(e.what()).find('%'), std::string::npos) << e.what();
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_TRUE(bad.Aborting);
}

// ---- encoding

struct TEncode {
  // Failure is reported as for decoding. Progress points at this member, so the object must stay
  // where it is while it is used.
  std::atomic<bool> Aborting{false};
  codecs::TProgressRec Progress;
  TImageParams Params;
  // Collects the encoded file in memory, so a test can decode it directly or hand it to the
  // command-line tools through Save.
  raster::TPxMemoryStream Out;

  TEncode() { Progress.Aborting = &Aborting; }
  void Run(TPxBitmap& bitmap) { EncodeJpegStream(Out, bitmap, Params, Progress); }
  std::string Save(const ScratchDir& dir, const std::string& name) {
    WriteFileBytes(dir.File(name), Out.Bytes());
    return dir.File(name);
  }
};

// The pattern as a 24-bit raster, also written to "pattern.ppm".
void PatternRaster(const ScratchDir& dir, int width, int height, TPxBitmap& bitmap) {
  // The name is fixed because the comparison with cjpeg reads this same file, so both encoders
  // start from identical pixels. A second call in the same directory replaces it.
  const std::string path = dir.File("pattern.ppm");
  WritePattern(path, width, height);
  const TBytes file = ReadFileBytes(path);
  const TPnm pnm = ParsePnm(std::string(file.begin(), file.end()));
  bitmap.Allocate(width, height, raster::px24RGB);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    // PPM stores red first, the raster's 24-bit rows blue first, so 2 - k reverses the three
    // samples. With width 61, pixel 0 of row 1 takes its first byte from (61 + 0) * 3 + 2 = 185,
    // the blue sample.
    for (size_t x = 0; x < size_t(width); ++x)
      for (size_t k = 0; k < 3; ++k) row[3 * x + k] = pnm.Pixels[(size_t(y) * size_t(width) + x) * 3 + 2 - k];
  }
}

// Our encoder with cjpeg's settings codes the same picture: the decoded
// pixels are equal, so the colour order and the settings reach the library.
// The sampling is set by its name, as options given by key are.
TEST(PxJpegEncode, MatchesTheLibraryTool) {
  ScratchDir dir;
  TPxBitmap bitmap;
  PatternRaster(dir, 61, 37, bitmap);
  // The options and the last two columns must describe the same settings: the options go to cjpeg,
  // the others to our encoder, and a mismatch would show up as different pixels.
  const struct {
    const char* Options;
    const char16_t* SamplingName;
    TIOJPEGCromaSubsampling Sampling;
    bool Progressive;
  } cases[] = {{"-quality 85", u"ioJPEG_420", ioJPEG_420, false},
               {"-quality 85 -sample 1x1", u"ioJPEG_444", ioJPEG_444, false},
               {"-quality 85 -sample 4x1", u"ioJPEG_411", ioJPEG_411, false},
               {"-quality 85 -sample 2x1 -progressive", u"ioJPEG_422", ioJPEG_422, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    TEncode e;
    e.Params.SetJPEG_Quality(85);
    SetProperty(e.Params, u"JPEG_CromaSubsampling", c.SamplingName);
    // Checks that the name was turned into the right value before anything is encoded, so a
    // failure in the lookup is not mistaken for one in the encoder.
    ASSERT_EQ(e.Params.JPEG_CromaSubsampling(), c.Sampling);
    e.Params.SetJPEG_Progressive(c.Progressive);
    e.Run(bitmap);
    ASSERT_FALSE(e.Aborting);
    const std::string ours = e.Save(dir, "ours.jpg");
    ASSERT_TRUE(RunTool(std::string("/usr/bin/cjpeg ") + c.Options + " -outfile " + Quote(dir.File("theirs.jpg")) +
                    " " + Quote(dir.File("pattern.ppm"))));
    // Decoded pixels are compared and not the files, which may differ in markers or coding while
    // holding the same picture. Using djpeg for both keeps our decoder out of this comparison.
    EXPECT_EQ(Djpeg(ours).Pixels, Djpeg(dir.File("theirs.jpg")).Pixels);
    TDecode back;
    back.Run(e.Out.Bytes());
    EXPECT_EQ(back.Params.JPEG_CromaSubsampling(), c.Sampling);
    EXPECT_EQ(back.Params.JPEG_Progressive(), c.Progressive);
  }
}

TEST(PxJpegEncode, QualityAsImageMagickReadsIt) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  ScratchDir dir;
  TPxBitmap bitmap;
  PatternRaster(dir, 32, 32, bitmap);
  for (const int quality : {50, 85, 95}) {
    TEncode e;
    e.Params.SetJPEG_Quality(quality);
    e.Run(bitmap);
    const std::string path = e.Save(dir, "q" + std::to_string(quality) + ".jpg");
    // Neither reader is told the quality; both have to work it out from the file. The setting must
    // therefore have reached the quantisation tables on the library's usual scale.
    EXPECT_EQ(Output("/usr/bin/identify -format %Q " + Quote(path)), std::to_string(quality));
    EXPECT_EQ(EstimateJpegFileQuality(path), quality);
  }
}

// Grey, CMYK, YCCK and RGB-stored output. The resolution travels in the JFIF
// header, which the library writes for grey and YCbCr and the driver adds
// for CMYK; kept markers go along, an old Adobe marker does not.
TEST(PxJpegEncode, ColourSpacesResolutionAndMarkers) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  ScratchDir dir;
  TPxBitmap bitmap;
  PatternRaster(dir, 24, 16, bitmap);
  // Jfif says whether the file carries a JFIF header and so whether the resolution survives. RGB
  // and YCCK files are expected without one, and reading them back gives 1 instead of 150.
  const struct {
    TIOJPEGColorspace Space;
    const char* Identify;
    bool Jfif;
    int Tolerance;  // -1: chroma is subsampled, colours not compared
  } cases[] = {{ioJPEG_GRAYLEV, "Gray", true, -1},
               {ioJPEG_CMYK, "CMYK", true, 24},
               {ioJPEG_RGB, "sRGB", false, 8},
               {ioJPEG_YCbCrK, "CMYK", false, -1}};
  const rastertest::TCMYKFormulas formulas;  // CMYK round trips by formula, so the tolerance holds
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Space));
    TEncode e;
    e.Params.SetJPEG_ColorSpace(c.Space);
    e.Params.SetJPEG_Quality(100);
    e.Params.SetDpiX(150);
    // Zero stands for no resolution given: the files with a JFIF header must come back with the
    // default value, not with 0.
    e.Params.SetDpiY(0);
    e.Params.JPEG_MarkerList().AddMarker(0xFE, "kept", 4);
    // Stands for an Adobe marker kept from an earlier file. Passing it on could contradict the
    // colour transform of the new file, because decoders read that transform from APP14.
    e.Params.JPEG_MarkerList().AddMarker(0xEE, "Adobe-old", 9);
    e.Run(bitmap);
    ASSERT_FALSE(e.Aborting);
    const std::string path = e.Save(dir, "space.jpg");
    EXPECT_EQ(Output("/usr/bin/identify -format %[colorspace] " + Quote(path)), c.Identify);
    EXPECT_EQ(Output("/usr/bin/rdjpgcom " + Quote(path)), "kept\n");
    TDecode back;
    back.Run(e.Out.Bytes());
    EXPECT_EQ(back.Params.JPEG_ColorSpace(), c.Space);
    EXPECT_EQ(back.Params.DpiX(), c.Jfif ? 150 : 1);
    EXPECT_EQ(back.Params.DpiY(), c.Jfif ? DefaultDpiY() : 1);
    const TPxMarkerList& kept = back.Params.JPEG_MarkerList();
    // IndexOf gives a negative number when the marker is absent, so the comparison of its contents
    // below has to stay behind a check of the index.
    EXPECT_EQ(kept.IndexOf(0xEE) >= 0, c.Space != ioJPEG_GRAYLEV);  // the library's own APP14
    if (kept.IndexOf(0xEE) >= 0) {
      EXPECT_NE(std::memcmp(kept.MarkerData(kept.IndexOf(0xEE)), "Adobe-old", 9), 0);
    }
    if (c.Tolerance >= 0) {
      EXPECT_LE(MaxDifference(PnmOrder(back.Bitmap), PnmOrder(bitmap)), c.Tolerance);
    }
  }
}

TEST(PxJpegEncode, GreyRasterGoesThroughACopy) {
  TPxBitmap grey(10, 6, raster::px8g);
  // Each row has a single brightness, from 0 in row 0 to 200 in row 5, which JPEG reproduces
  // closely at quality 100.
  for (int y = 0; y < 6; ++y) std::memset(grey.GetScanline(y), 40 * y, 10);
  TEncode e;
  e.Params.SetJPEG_ColorSpace(ioJPEG_GRAYLEV);
  e.Params.SetJPEG_Quality(100);
  e.Run(grey);
  EXPECT_FALSE(e.Aborting);
  // The caller's raster must still be 8-bit grey afterwards; any conversion the encoder needs may
  // not show in it.
  EXPECT_EQ(grey.PixelFormat(), raster::px8g);
  TDecode back;
  TJpegDecodeFlags flags;
  flags.NativePixelFormat = true;
  back.Run(e.Out.Bytes(), flags);
  ASSERT_EQ(back.Bitmap.PixelFormat(), raster::px8g);
  // Row 5 was filled with 40 * 5 = 200; a difference of 2 is allowed for the lossy coding.
  EXPECT_NEAR(back.Bitmap.GetScanline(5)[3], 200, 2);
}

using testsupport::TShortStream;

TEST(PxJpegEncode, FailuresSetTheAbortFlag) {
  ScratchDir dir;
  TPxBitmap bitmap;
  PatternRaster(dir, 300, 200, bitmap);
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  TImageParams params;
  params.SetJPEG_Quality(100);
  // A 300 x 200 picture at quality 100 needs far more than 1000 bytes, so the output fails part
  // way through the encoding. The error must end in the flag and not in an exception.
  TShortStream full(1000);
  EncodeJpegStream(full, bitmap, params, progress);
  EXPECT_TRUE(aborting);

  TPxBitmap empty;
  // A new flag, because the first one is already set and would make the next check pass whatever
  // the encoder did.
  std::atomic<bool> emptyAborting{false};
  progress.Aborting = &emptyAborting;
  raster::TPxMemoryStream out;
  EncodeJpegStream(out, empty, params, progress);
  EXPECT_TRUE(emptyAborting);
  // An empty raster is refused before any output, so the target stream does not end up with the
  // beginning of a file.
  EXPECT_EQ(out.Size(), 0);
}

// ---- marker scans

TEST(PxJpegScan, StreamLengthSkipsFillBytesAndStopsAtTheEnd) {
  ScratchDir dir;
  const TBytes jpeg = ReadFileBytes(MakeJpeg(dir, "length", "-progressive", 40, 40));
  // Seven foreign bytes, the JPEG without its end marker, then the marker again with two extra FF
  // fill bytes, and three bytes that belong to something else. The length is thus size - 2 + 4 =
  // size + 2.
  TBytes embedded(7, 0x55);
  embedded.insert(embedded.end(), jpeg.begin(), jpeg.end() - 2);
  embedded.insert(embedded.end(), {0xFF, 0xFF, 0xFF, 0xD9, 1, 2, 3});
  raster::TPxMemStream stream(embedded);
  // The length is measured from the current position, not from the start of the stream, and the
  // position is put back afterwards so that the caller can go on to read the JPEG.
  stream.SetPosition(7);
  EXPECT_EQ(GetJpegStreamLength(stream), int64_t(jpeg.size()) + 2);
  EXPECT_EQ(stream.Position(), 7);

  const TBytes open(jpeg.begin(), jpeg.end() - 2);
  raster::TPxMemStream noEnd(open);
  // Without an end marker everything up to the end of the stream counts as the JPEG.
  EXPECT_EQ(GetJpegStreamLength(noEnd), int64_t(open.size()));
}

TEST(PxJpegScan, QualityEstimates) {
  // Builds one DQT segment holding all the given tables, each filled with a single value. The high
  // half of the id byte is the precision and the low half the table number, so 0x11 is table 1
  // with 16-bit values.
  const auto dqt = [](std::initializer_list<std::pair<uint8_t, uint16_t>> tables) {
    std::string data;
    for (const auto& [id, value] : tables) {
      data.push_back(char(id));
      for (int k = 0; k < 64; ++k) {
        if (id >> 4) data.push_back(char(value >> 8));
        data.push_back(char(value));
      }
    }
    return Segment(0xDB, data);
  };
  const auto file = [](std::initializer_list<TBytes> parts) {
    TBytes out{0xFF, 0xD8};
    for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
  };
  const auto estimate = [](const TBytes& bytes) {
    raster::TPxMemStream s(bytes);
    return EstimateJpegStreamQuality(s);
  };
  const auto qualities = [](const TBytes& bytes) {
    raster::TPxMemStream s(bytes);
    return ReadJpegQuantQualities(s);
  };
  // A table of all ones is the finest quantisation there is, hence 100. Both tables of the segment
  // count, the 8-bit one and the 16-bit one.
  EXPECT_EQ(qualities(file({dqt({{0x00, 1}, {0x11, 1}})})), (std::vector<int32_t>{100, 100}));
  // Here the second table has a segment of its own and is not reported: the reading ends with the
  // first DQT segment.
  EXPECT_EQ(qualities(file({dqt({{0x00, 1}}), dqt({{0x01, 1}})})), (std::vector<int32_t>{100}));
  // Tables 2 and 3 alone give no estimate, which is reported as 0. A file without any table is a
  // different case and throws.
  EXPECT_EQ(estimate(file({dqt({{0x02, 5}, {0x03, 5}})})), 0);
  EXPECT_THROW(estimate(file({Segment(0xFE, "no tables")})), EPxJpegException);

  ScratchDir dir;
  const TBytes q50 = ReadFileBytes(MakeJpeg(dir, "q50", "-quality 50", 8, 8));
  EXPECT_EQ(qualities(q50), (std::vector<int32_t>{50}));  // cjpeg writes one DQT per table
  const TBytes q25 = ReadFileBytes(MakeJpeg(dir, "q25", "-quality 25", 8, 8));
  EXPECT_EQ(estimate(q25), 25);
}

// ICC chunks: joined in sequence order; any inconsistency loads nothing.
TEST(PxJpegScan, IccProfileChunks) {
  const TBytes profile = ReadFileBytes("/usr/share/color/icc/sRGB.icc");
  // With more than 300 bytes each third is over 100 bytes long, so the chunks are not empty and
  // the 10-byte pieces used below stay within the profile.
  ASSERT_GT(profile.size(), 300u);
  const size_t third = profile.size() / 3;
  // One APP2 segment in the ICC layout: the 12-byte identifier including its zero, the sequence
  // number counted from 1, the number of chunks, then the profile bytes from up to but not
  // including to.
  const auto chunk = [&](int sequence, int count, size_t from, size_t to) {
    std::string data("ICC_PROFILE\0", 12);
    data.push_back(char(sequence));
    data.push_back(char(count));
    data.append(profile.begin() + ptrdiff_t(from), profile.begin() + ptrdiff_t(to));
    return Segment(0xE2, data);
  };
  // The last chunk runs to the end of the profile, so bytes lost in the division by three are not
  // missing: 1000 bytes would split into 333, 333 and 334.
  const TBytes c1 = chunk(1, 3, 0, third), c2 = chunk(2, 3, third, 2 * third),
               c3 = chunk(3, 3, 2 * third, profile.size());
  const auto read = [](std::initializer_list<TBytes> parts) {
    TBytes bytes{0xFF, 0xD8};
    for (const TBytes& p : parts) bytes.insert(bytes.end(), p.begin(), p.end());
    // An empty frame header closes the list of segments, since the search for chunks ends at the
    // frame, and the end marker completes the file.
    bytes.insert(bytes.end(), {0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xD9});
    TImageParams params;
    raster::TPxMemStream stream(bytes);
    ReadJpegIccProfile(stream, params);
    // Checked for good and bad input alike: the stream must be back at its start, so that the
    // picture can be decoded from it next.
    EXPECT_EQ(stream.Position(), 0);
    return params.HasInputICCProfile() ? TBytes(params.InputICCProfile().RawBytes().begin(),
                                                params.InputICCProfile().RawBytes().end())
                                       : TBytes{};
  };
  // The chunks arrive out of order and with a foreign APP2 segment among them, which must be
  // skipped and not treated as an inconsistency.
  EXPECT_EQ(read({c3, Segment(0xE2, "other"), c1, c2}), profile);
  EXPECT_TRUE(read({c1, c3}).empty());                                // one missing
  EXPECT_TRUE(read({c1, c1, c2, c3}).empty());                        // one repeated
  EXPECT_TRUE(read({chunk(0, 3, 0, 10), c2, c3}).empty());            // sequence 0
  EXPECT_TRUE(read({c1, chunk(2, 4, third, 2 * third), c3}).empty()); // counts differ
  EXPECT_TRUE(read({chunk(4, 3, 0, 10), c1, c2, c3}).empty());        // beyond the count
  // The segment stops after the sequence number, 13 bytes in all, so there is no count to read. It
  // must be rejected without reading past its end.
  EXPECT_TRUE(read({Segment(0xE2, std::string("ICC_PROFILE\0\x01", 13))}).empty());
  EXPECT_TRUE(read({Segment(0xC0, "frame"), c1, c2, c3}).empty());  // the frame ends the search
}

}  // namespace
