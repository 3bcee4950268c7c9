// Exif blocks: recognition, the round trip of every Exif and GPS field and the
// thumbnail, exiftool reading a JPEG made with the block, damaged blocks that
// must end cleanly, TIFF header search, raw containers and field copies.
#include "imageio/params/PxExif.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <variant>

#include "codecs/tiff/TIFFCodec.h"
#include "imageio/drivers/PxJpeg.h"
#include "imageio/formats/NativeCodecs.h"
#include "tests/imageio/TiffBytes.h"
#include "tests/imageio/metadata/ImageryTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using testsupport::TiffBytes;
using testsupport::TiffEntry;

namespace {

// The Exif helpers reach the TIFF directory reader and writer through the
// slots the TIFF codec's registration fills (the module start-up does it).
const bool kTIFFCodecRegistered = (codecs::RegisterTIFFCodec(), true);

using Bytes = std::vector<uint8_t>;

// A thumbnail with a different colour in every corner and a gradient between.
void MakeThumbnail(raster::TPxBitmap& b, int32_t w, int32_t h) {
  // A failed ASSERT returns from this helper only. The calling test carries on with an empty
  // bitmap, so later failures there may only be an echo of this one.
  ASSERT_TRUE(b.Allocate(w, h, raster::px24RGB));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < w; ++x) {
      // Dividing by w - 1 and h - 1 makes the last column and row reach exactly 255, so both sides
      // must be at least 2. With w = 48, x = 1 gives 255 / 47 = 5 and x = 47 gives 255.
      row[3 * x] = uint8_t(255 * x / (w - 1));        // blue grows to the right
      row[3 * x + 1] = uint8_t(255 * y / (h - 1));    // green grows downwards
      row[3 * x + 2] = uint8_t(x < w / 2 ? 200 : 40);  // red on the left half
    }
  }
}

// Several tests compare literal values with what is set here, among them the make, the model, the
// resolutions 72 and 300, the exposure time 0.004 and the bias -0.7 in exiftool's output. A
// changed value has to be changed there as well.
void FillExif(TImageParams& p) {
  p.SetEXIF_HasEXIFData(true);
  p.SetTIFF_Orientation(1);
  p.SetEXIF_ImageDescription("A harbour at dusk");
  p.SetEXIF_Make("Tarnowell Optics");
  p.SetEXIF_Model("TW-1");
  p.SetEXIF_XResolution(72);
  p.SetEXIF_YResolution(300);
  p.SetEXIF_ResolutionUnit(2);
  p.SetEXIF_Software("Tarnowell 5");
  p.SetEXIF_Artist("A. Person");
  p.SetEXIF_DateTime("2024:05:06 07:08:09");
  const double white[2] = {0.3127, 0.329}, prim[6] = {0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
  const double coef[3] = {0.299, 0.587, 0.114}, bw[6] = {0, 255, 128, 255, 128, 255};
  for (int i = 0; i < 2; ++i) p.SetEXIF_WhitePoint(i, white[i]);
  for (int i = 0; i < 6; ++i) p.SetEXIF_PrimaryChromaticities(i, prim[i]);
  for (int i = 0; i < 3; ++i) p.SetEXIF_YCbCrCoefficients(i, coef[i]);
  for (int i = 0; i < 6; ++i) p.SetEXIF_ReferenceBlackWhite(i, bw[i]);
  p.SetEXIF_YCbCrPositioning(1);
  p.SetEXIF_Copyright("(c) 2024 A. Person");
  p.SetEXIF_ExposureTime(0.004);
  p.SetEXIF_FNumber(2.8);
  p.SetEXIF_ExposureProgram(3);
  p.SetEXIF_ISOSpeedRatings(0, 200);
  p.SetEXIF_ExifVersion("0230");
  p.SetEXIF_DateTimeOriginal("2024:05:06 07:08:09");
  p.SetEXIF_DateTimeDigitized("2024:05:06 07:08:10");
  p.SetEXIF_CompressedBitsPerPixel(4);
  p.SetEXIF_ShutterSpeedValue(7.965784);
  p.SetEXIF_ApertureValue(2.970854);
  // This value and the exposure bias below are negative, so they survive only if they are written
  // and read as signed rationals.
  p.SetEXIF_BrightnessValue(-1.5);
  p.SetEXIF_ExposureBiasValue(-0.7);
  p.SetEXIF_MaxApertureValue(2.8);
  p.SetEXIF_SubjectDistance(3.5);
  p.SetEXIF_MeteringMode(5);
  p.SetEXIF_LightSource(1);
  p.SetEXIF_Flash(16);
  p.SetEXIF_FocalLength(35);
  p.SetEXIF_SubsecTime("12");
  p.SetEXIF_SubsecTimeOriginal("34");
  p.SetEXIF_SubsecTimeDigitized("56");
  p.SetEXIF_FlashPixVersion("0100");
  p.SetEXIF_ColorSpace(1);
  p.SetEXIF_ExifImageWidth(4000);
  // 70000 does not fit in 16 bits. A height written as a short would come back as 70000 - 65536 =
  // 4464 and fail the field comparison.
  p.SetEXIF_ExifImageHeight(70000);
  p.SetEXIF_RelatedSoundFile("SND00001.WAV");
  p.SetEXIF_FocalPlaneXResolution(5000);
  p.SetEXIF_FocalPlaneYResolution(5000);
  p.SetEXIF_FocalPlaneResolutionUnit(2);
  p.SetEXIF_ExposureIndex(200);
  p.SetEXIF_SensingMethod(2);
  p.SetEXIF_FileSource(3);
  p.SetEXIF_SceneType(1);
  p.SetEXIF_UserComment(u"Zażółć gęślą jaźń");
  // The explicit length keeps the zero byte after the seven letters. Built from the plain literal,
  // the string would stop at that zero and hold 7 bytes instead of 8.
  p.SetEXIF_UserCommentCode(std::string("UNICODE\0", 8));
  p.SetEXIF_XPRating(4);
  p.SetEXIF_XPTitle(u"Title ✓");
  p.SetEXIF_XPComment(u"C");
  p.SetEXIF_XPAuthor(u"Author");
  p.SetEXIF_XPKeywords(u"harbour;dusk");
  p.SetEXIF_XPSubject(u"Subject");
  p.SetEXIF_ExposureMode(0);
  p.SetEXIF_WhiteBalance(1);
  p.SetEXIF_DigitalZoomRatio(1.5);
  p.SetEXIF_FocalLengthIn35mmFilm(50);
  p.SetEXIF_SceneCaptureType(0);
  p.SetEXIF_GainControl(0);
  p.SetEXIF_Contrast(0);
  p.SetEXIF_Saturation(1);
  p.SetEXIF_Sharpness(2);
  p.SetEXIF_SubjectDistanceRange(2);
  p.SetEXIF_ImageUniqueID("0123456789abcdef0123456789abcdef");
}

// A GPS reference as cameras store it: the letter and its zero byte.
std::string Ref(const char* letter) { return std::string(letter) + '\0'; }

// Seconds such as 30.5 and 45.25 have a fraction, so a position stored in whole numbers would show
// up in the comparison. Minutes of 0 in the longitude check that a zero inside a set position is
// kept too.
void FillGPS(TImageParams& p) {
  p.SetEXIF_GPSVersionID("2.3.0.0");
  p.SetEXIF_GPSLatitudeRef(Ref("N"));
  p.SetEXIF_GPSLatitudeDegrees(52);
  p.SetEXIF_GPSLatitudeMinutes(13);
  p.SetEXIF_GPSLatitudeSeconds(30.5);
  p.SetEXIF_GPSLongitudeRef(Ref("E"));
  p.SetEXIF_GPSLongitudeDegrees(21);
  p.SetEXIF_GPSLongitudeMinutes(0);
  p.SetEXIF_GPSLongitudeSeconds(45.25);
  p.SetEXIF_GPSAltitudeRef("1");
  p.SetEXIF_GPSAltitude(110.5);
  p.SetEXIF_GPSTimeStampHour(7);
  p.SetEXIF_GPSTimeStampMinute(8);
  p.SetEXIF_GPSTimeStampSecond(9);
  p.SetEXIF_GPSSatellites("5");
  p.SetEXIF_GPSStatus(Ref("A"));
  p.SetEXIF_GPSMeasureMode(Ref("3"));
  p.SetEXIF_GPSDOP(1.2);
  p.SetEXIF_GPSSpeedRef(Ref("K"));
  p.SetEXIF_GPSSpeed(12);
  p.SetEXIF_GPSTrackRef(Ref("T"));
  p.SetEXIF_GPSTrack(90);
  p.SetEXIF_GPSImgDirectionRef(Ref("M"));
  p.SetEXIF_GPSImgDirection(180.5);
  p.SetEXIF_GPSMapDatum("WGS-84");
  p.SetEXIF_GPSDestLatitudeRef(Ref("S"));
  p.SetEXIF_GPSDestLatitudeDegrees(1);
  p.SetEXIF_GPSDestLatitudeMinutes(2);
  p.SetEXIF_GPSDestLatitudeSeconds(3);
  p.SetEXIF_GPSDestLongitudeRef(Ref("W"));
  p.SetEXIF_GPSDestLongitudeDegrees(4);
  p.SetEXIF_GPSDestLongitudeMinutes(5);
  p.SetEXIF_GPSDestLongitudeSeconds(6);
  p.SetEXIF_GPSDestBearingRef(Ref("T"));
  p.SetEXIF_GPSDestBearing(45);
  p.SetEXIF_GPSDestDistanceRef(Ref("K"));
  p.SetEXIF_GPSDestDistance(12.5);
  p.SetEXIF_GPSDateStamp("2024:05:06");
}

// The record takes ownership of the empty bitmap first, and the picture is then drawn through the
// record's own pointer. The default size of 48 x 32 is what the round trip and the exiftool test
// expect to get back.
void MakeFullRecord(TImageParams& p, int32_t thumbWidth = 48, int32_t thumbHeight = 32) {
  FillExif(p);
  FillGPS(p);
  p.SetEXIF_Bitmap(std::make_unique<raster::TPxBitmap>());
  MakeThumbnail(*p.EXIF_Bitmap(), thumbWidth, thumbHeight);
}

// Every Exif and GPS field of the two records, rationals to their precision.
void ExpectSameExifFields(const TImageParams& a, const TImageParams& b) {
  for (const TImageParamsField& f : ImageParamsFields()) {
    if (!f.Has(pfExif) || f.Has(pfAlias)) continue;
    const TParamValue va = f.GetValue(a), vb = f.GetValue(b);
    // The tolerance is absolute up to 1 and relative above it, because a rational holds only an
    // approximation of a double. For 0.004 the allowed error is 1e-8, for 5000 it is 5000 * 1e-8 =
    // 5e-5. Fields of other types must match exactly.
    if (const auto* d = std::get_if<double>(&va))
      EXPECT_NEAR(*d, std::get<double>(vb), 1e-8 * std::max(1.0, std::fabs(*d))) << f.Name;
    else
      EXPECT_TRUE(va == vb) << f.Name;
  }
  // Comparing sets ignores the order of the tag lists and repeated entries. What counts is that
  // both records name the same tags, so a field that came back with a default value but no tag is
  // noticed.
  const std::set<int32_t> ta(a.EXIF_Tags().begin(), a.EXIF_Tags().end());
  const std::set<int32_t> tb(b.EXIF_Tags().begin(), b.EXIF_Tags().end());
  EXPECT_EQ(ta, tb);
}

// The mean absolute difference of two 24-bit rasters of the same size.
double MeanDifference(raster::TPxBitmap& a, raster::TPxBitmap& b) {
  // The sum runs over the three colour bytes of each pixel, so the result is on the 0 to 255
  // scale, with 0 for equal pictures. Only the size of a bounds the loops: b must be at least as
  // large, and a must not be empty or the division is by zero.
  double sum = 0;
  for (int32_t y = 0; y < a.Height(); ++y) {
    const Bytes row(a.GetScanline(y), a.GetScanline(y) + a.Width() * 3);
    const uint8_t* other = b.GetScanline(y);
    for (int32_t i = 0; i < a.Width() * 3; ++i) sum += std::abs(int(row[size_t(i)]) - int(other[i]));
  }
  return sum / (double(a.Width()) * a.Height() * 3);
}

// Offsets inside the TIFF data count from its own first byte, not from the block's. With the six
// header bytes in front, a directory at offset 8 lies at byte 14 of the block, and the offsets in
// the tests' directories need no adjusting.
Bytes ExifBlockOf(const Bytes& tiff) {
  Bytes block(std::begin(kExifBlockHeader), std::end(kExifBlockHeader));
  block.insert(block.end(), tiff.begin(), tiff.end());
  return block;
}

}  // namespace

TEST(IsEXIFBlock, NeedsTheZeroTerminatedNameAndRoomForATIFFHeader) {
  const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  struct Case {
    Bytes Block;
    bool Expected;
  };
  // The four letters must match in case and be followed by a zero, but the sixth byte is free,
  // which is why 'x' passes there. The smallest block is 6 header bytes plus an 8-byte TIFF
  // header, 14 in all, so the one with 13 is refused.
  const Case cases[] = {
      {ExifBlockOf(tiff), true},
      {Bytes{'E', 'x', 'i', 'f', 0, 'x', 'I', 'I', 42, 0, 8, 0, 0, 0}, true},
      {Bytes{'e', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}, false},
      {Bytes{'E', 'x', 'i', 'f', 'X', 0, 'I', 'I', 42, 0, 8, 0, 0, 0}, false},
      {Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0}, false},  // 13 bytes
      {Bytes{'E', 'x', 'i', 'f'}, false},
      {Bytes{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsEXIFBlock(c.Block), c.Expected) << c.Block.size();
}

TEST(BuildEXIFBlock, StartsWithTheHeaderAndALittleEndianTIFF) {
  TImageParams p;
  FillExif(p);
  const Bytes with = BuildEXIFBlock(p, true);
  const Bytes without = BuildEXIFBlock(p, false);
  // This stops the test before the iterator arithmetic below could run past the end of a block
  // that is too short.
  ASSERT_GT(with.size(), 14u);
  EXPECT_EQ(Bytes(with.begin(), with.begin() + 8), (Bytes{0x45, 0x78, 0x69, 0x66, 0, 0, 'I', 'I'}));
  // The flag only decides whether the six header bytes go in front. The TIFF data must be
  // identical in both forms, as other tests use the bare form as a TIFF stream.
  EXPECT_EQ(Bytes(with.begin() + 6, with.end()), without);
}

TEST(LoadEXIFFromBlock, ABlockBuiltFromARecordLoadsBackToTheSameFieldsAndThumbnail) {
  TImageParams source;
  MakeFullRecord(source);
  const Bytes block = BuildEXIFBlock(source, true);
  // A JPEG segment's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 bytes
  // for the block. A larger record could not be stored in one segment.
  ASSERT_LT(block.size(), 65533u);
  TImageParams back;
  ASSERT_TRUE(LoadEXIFFromBlock(block, back));
  EXPECT_TRUE(back.EXIF_HasEXIFData());
  ExpectSameExifFields(source, back);
  // Loading also sets the record's general resolution from the Exif resolution fields. The source
  // uses different values for x and y, so swapped axes would be caught.
  EXPECT_EQ(back.DpiX(), 72);
  EXPECT_EQ(back.DpiY(), 300);
  ASSERT_NE(back.EXIF_Bitmap(), nullptr);
  raster::TPxBitmap& thumb = *back.EXIF_Bitmap();
  ASSERT_EQ(thumb.Width(), 48);
  ASSERT_EQ(thumb.Height(), 32);
  // The thumbnail is stored as JPEG, so its pixels come back only roughly equal. A mean error
  // below 6 of 255 leaves room for the compression loss but not for swapped colours or a flipped
  // picture.
  EXPECT_LT(MeanDifference(thumb, *source.EXIF_Bitmap()), 6.0);
  // A second trip changes nothing more: texts do not grow terminators.
  TImageParams again;
  const Bytes second = BuildEXIFBlock(back, true);
  ASSERT_TRUE(LoadEXIFFromBlock(second, again));
  // The result is compared with the first source rather than with the record in between, so the
  // rounding of both trips together has to stay within the tolerance.
  ExpectSameExifFields(source, again);
}

TEST(LoadEXIFFromBlock, TheThumbnailIsTurnedUprightByTheOrientation) {
  TImageParams source;
  MakeFullRecord(source, 40, 30);
  // This must come after MakeFullRecord, which sets the orientation to 1. Value 6 asks for a
  // quarter turn clockwise, so the stored 40 x 30 picture has to load as 30 x 40.
  source.SetTIFF_Orientation(6);
  TImageParams back;
  ASSERT_TRUE(LoadEXIFFromBlock(BuildEXIFBlock(source, true), back));
  EXPECT_EQ(back.TIFF_Orientation(), 6);
  EXPECT_EQ(back.EXIF_Orientation(), 6);
  ASSERT_EQ(back.EXIF_Bitmap()->Width(), 30);
  ASSERT_EQ(back.EXIF_Bitmap()->Height(), 40);
  // The upright top-left pixel is the stored bottom-left one: green high, blue low.
  const uint8_t* topLeft = back.EXIF_Bitmap()->GetScanline(0);
  // The exact colours of that pixel are blue 0 and green 255. The limits of 40 and 215 allow 40
  // levels of JPEG loss on each side.
  EXPECT_LT(topLeft[0], 40);
  EXPECT_GT(topLeft[1], 215);
}

TEST(LoadEXIFFromBlock, WithoutASecondDirectoryTheThumbnailStaysEmpty) {
  TImageParams source;
  FillExif(source);
  TImageParams back;
  // The target starts with a picture of its own, so the test can tell a cleared thumbnail from an
  // untouched one. After the load the bitmap object is still there but empty, and nothing of the
  // old 8 x 8 picture remains.
  back.SetEXIF_Bitmap(std::make_unique<raster::TPxBitmap>());
  MakeThumbnail(*back.EXIF_Bitmap(), 8, 8);
  ASSERT_TRUE(LoadEXIFFromBlock(BuildEXIFBlock(source, true), back));
  EXPECT_TRUE(back.EXIF_HasEXIFData());
  EXPECT_EQ(back.EXIF_Make(), "Tarnowell Optics");
  ASSERT_NE(back.EXIF_Bitmap(), nullptr);
  EXPECT_TRUE(back.EXIF_Bitmap()->IsEmpty());
}

TEST(LoadEXIFFromBlock, NotAnExifBlockLeavesTheRecordAlone) {
  TImageParams p;
  p.SetEXIF_Make("kept");
  // The first block has the right name but only 8 bytes, the second has the full 14 bytes but the
  // wrong name. Both must be turned down before the record is changed, so the make stays and no
  // bitmap object is created.
  EXPECT_FALSE(LoadEXIFFromBlock(Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}, p));
  EXPECT_FALSE(LoadEXIFFromBlock(Bytes{'J', 'F', 'I', 'F', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}, p));
  EXPECT_EQ(p.EXIF_Make(), "kept");
  EXPECT_FALSE(p.EXIF_HasEXIFData());
  EXPECT_EQ(p.EXIF_Bitmap(), nullptr);
}

TEST(LoadEXIFFromBlock, EveryTruncationEndsCleanlyKeepingWhatWasRead) {
  TImageParams source;
  MakeFullRecord(source, 16, 12);
  const Bytes block = BuildEXIFBlock(source, true);
  // The first 400 lengths are tried one by one, as a cut there falls inside the header or the
  // first directory entries. After that, steps of 37 keep the run short while still cutting at
  // varied places.
  for (size_t n = 0; n <= block.size(); n += (n < 400 ? 1 : 37)) {
    TImageParams back;
    // The return value says only whether the block is recognised as Exif. From the minimum size on
    // it is true even when the directories are cut off, and whatever could not be read is simply
    // left out.
    const bool isExif = n >= kExifBlockMinSize;
    ASSERT_EQ(LoadEXIFFromBlock(std::span(block.data(), n), back), isExif) << n;
  }
  // Cut just before the thumbnail's JPEG data ends: the tags stay, the thumbnail may not.
  TImageParams back;
  ASSERT_TRUE(LoadEXIFFromBlock(std::span(block.data(), block.size() - 40), back));
  EXPECT_EQ(back.EXIF_Make(), "Tarnowell Optics");
  EXPECT_NEAR(back.EXIF_GPSLatitudeSeconds(), 30.5, 1e-9);
}

TEST(LoadEXIFFromBlock, LoopsAndOffsetsOutsideTheBlockEndTheParse) {
  const TiffBytes le(true);
  // The count of 6 covers the five letters and the terminating zero. This entry comes first in
  // each directory, so its text shows that reading got as far as the damaged part.
  const TiffEntry make{271, 2, 6, TiffBytes::Text(std::string("Maker", 6))};
  struct Case {
    const char* Name;
    std::vector<TiffEntry> Entries;
    uint32_t Next;
  };
  // Directory 0 sits at 8; its next link points back at itself, past the end, or inside the header.
  const Case cases[] = {
      {"next directory is itself", {make}, 8},
      {"next directory outside", {make}, 0xFFFFFFF0u},
      {"next directory in the header", {make}, 2},
      {"Exif directory is the main one", {make, {34665, 4, 1, le.U32({8})}}, 0},
      {"GPS directory outside", {make, {34853, 4, 1, le.U32({0x7FFFFFFF})}}, 0},
      {"Exif directory at the block's end", {make, {34665, 4, 1, le.U32({0xFFFFFFFFu})}}, 0},
      {"text count overflows", {make, {305, 2, 0xFFFFFFFFu, {}, 8}}, 0},
      {"rational count overflows", {make, {282, 5, 0x40000000u, {}, 8}}, 0},
      {"thumbnail offset outside", {make, {513, 4, 1, le.U32({0xFFFFFF00u})}, {514, 4, 1, le.U32({0x7FFFFFFF})}}, 0},
  };
  // The damage is never reported as a failed load: the call returns true and the make is kept. The
  // rational case shows why sizes need care, since 0x40000000 values of 8 bytes are 2^33 bytes,
  // which wraps to 0 in 32 bits. For the thumbnail, no bitmap and an empty one are both accepted.
  for (const Case& c : cases) {
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const Bytes dir = le.Directory(c.Entries, 8, 0, c.Next);
    tiff.insert(tiff.end(), dir.begin(), dir.end());
    TImageParams p;
    ASSERT_TRUE(LoadEXIFFromBlock(ExifBlockOf(tiff), p)) << c.Name;
    EXPECT_EQ(p.EXIF_Make(), "Maker") << c.Name;
    EXPECT_TRUE(p.EXIF_Bitmap() == nullptr || p.EXIF_Bitmap()->IsEmpty()) << c.Name;
  }
}

// Some writers leave out the GPS version; the position must still survive a
// rebuilt block, which carries a GPS directory only with a version.
TEST(LoadEXIFFromBlock, AGpsDirectoryWithoutAVersionIsKeptOnTheNextBuild) {
  const TiffBytes le(true);
  const TiffEntry make{271, 2, 6, TiffBytes::Text(std::string("Maker", 6))};
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const Bytes main = le.Directory({make, {34853, 4, 1, le.U32({44})}}, 8);
  // The directory takes 2 bytes for the count, 2 * 12 for the entries and 4 for the next link,
  // which is 30, plus 6 for the text stored behind it. The pointer value 44 above depends on this
  // sum, so another entry or a longer text would move it.
  ASSERT_EQ(main.size(), 36u);  // the GPS directory follows at 8 + 36
  // The position is given as numerator and denominator pairs: 52/1 degrees, 13/1 minutes and 61/2
  // = 30.5 seconds. There is no version entry among the three.
  const Bytes gps = le.Directory({{1, 2, 2, TiffBytes::Text(std::string("N", 2))},
                                  {2, 5, 3, le.U32({52, 1, 13, 1, 61, 2})},
                                  {18, 2, 7, TiffBytes::Text(std::string("WGS-84", 7))}},
                                 44);
  tiff.insert(tiff.end(), main.begin(), main.end());
  tiff.insert(tiff.end(), gps.begin(), gps.end());
  TImageParams first;
  ASSERT_TRUE(LoadEXIFFromBlock(ExifBlockOf(tiff), first));
  EXPECT_EQ(first.EXIF_GPSMapDatum(), "WGS-84");
  // The loader fills in this version itself, because the source has none. Without it the next
  // build would leave out the GPS directory, and the checks on the second record would fail.
  EXPECT_EQ(first.EXIF_GPSVersionID(), "2.2.0.0");
  TImageParams second;
  ASSERT_TRUE(LoadEXIFFromBlock(BuildEXIFBlock(first, true), second));
  EXPECT_EQ(second.EXIF_GPSMapDatum(), "WGS-84");
  EXPECT_EQ(second.EXIF_GPSLatitudeRef(), Ref("N"));
  EXPECT_NEAR(second.EXIF_GPSLatitudeSeconds(), 30.5, 1e-9);
}

// The GPS directory holds what the source held and what a caller set, nothing
// made up: references, time and date alone come back alone (no altitude 0 m,
// no speed or destination 0, no empty references), and exiftool finds no GPS fault.
TEST(LoadEXIFFromBlock, AGpsDirectoryKeepsOnlyTheTagsItHeldOrWasGiven) {
  const TiffBytes le(true);
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const Bytes main = le.Directory({{271, 2, 6, TiffBytes::Text(std::string("Maker", 6))}, {34853, 4, 1, le.U32({44})}}, 8);
  // The version's four bytes 2, 3, 0, 0 load as the text 2.3.0.0. The main directory has the same
  // 36-byte layout as in the test above, so this one again starts at 8 + 36 = 44.
  const Bytes gps = le.Directory({{0, 1, 4, {2, 3, 0, 0}},
                                  {1, 2, 2, TiffBytes::Text(std::string("N", 2))},
                                  {3, 2, 2, TiffBytes::Text(std::string("W", 2))},
                                  {7, 5, 3, le.U32({10, 1, 20, 1, 30, 1})},
                                  {29, 2, 11, TiffBytes::Text(std::string("2024:05:06", 11))}},
                                 44);
  tiff.insert(tiff.end(), main.begin(), main.end());
  tiff.insert(tiff.end(), gps.begin(), gps.end());
  TImageParams first;
  ASSERT_TRUE(LoadEXIFFromBlock(ExifBlockOf(tiff), first));
  // The list names the tags that were present, in rising order. The version, tag 0, is not part of
  // it although the source holds it, and is checked through its own field instead.
  EXPECT_EQ(first.EXIF_GPSTags(), (std::vector<int32_t>{1, 3, 7, 29}));
  const Bytes rebuilt = BuildEXIFBlock(first, true);
  TImageParams second;
  ASSERT_TRUE(LoadEXIFFromBlock(rebuilt, second));
  EXPECT_EQ(second.EXIF_GPSTags(), (std::vector<int32_t>{1, 3, 7, 29}));
  EXPECT_EQ(second.EXIF_GPSLongitudeRef(), Ref("W"));
  EXPECT_EQ(second.EXIF_GPSTimeStampSecond(), 30);
  EXPECT_EQ(second.EXIF_GPSDateStamp(), "2024:05:06");
  EXPECT_EQ(second.EXIF_GPSVersionID(), "2.3.0.0");
  // A value a caller sets is written beside them.
  second.SetEXIF_GPSAltitude(12.5);
  TImageParams third;
  ASSERT_TRUE(LoadEXIFFromBlock(BuildEXIFBlock(second, true), third));
  // Setting the altitude adds tag 6, and it appears between 3 and 7 rather than at the end. The
  // four tags from the source stay as they were.
  EXPECT_EQ(third.EXIF_GPSTags(), (std::vector<int32_t>{1, 3, 6, 7, 29}));
  EXPECT_EQ(third.EXIF_GPSAltitude(), 12.5);

  using imagerytest::Concat, imagerytest::HaveTool, imagerytest::kConvert, imagerytest::kExiftool;
  if (!HaveTool(kConvert) || !HaveTool(kExiftool)) TW_SKIP_MISSING("needs ImageMagick and exiftool");
  testsupport::ScratchDir dir;
  const std::string path = dir.File("gps.jpg");
  ASSERT_TRUE(imagerytest::MakeJpeg(path, "-strip"));
  const Bytes jpeg = testsupport::ReadFileBytes(path);
  // The first 2 bytes are the start marker. If a JFIF segment follows, its marker ends at byte 4
  // and the big-endian length at bytes 4 and 5 counts itself, so the next segment starts at 4 +
  // length. A length of 16 gives 20.
  const size_t rest = jpeg[2] == 0xFF && jpeg[3] == 0xE0 ? 4 + size_t(jpeg[4] << 8 | jpeg[5]) : 2;
  testsupport::WriteFileBytes(path, Concat({imagerytest::kSOI, imagerytest::Segment(0xE1, rebuilt),
                                            Bytes(jpeg.begin() + int64_t(rest), jpeg.end())}));
  const std::string validation =
      imagerytest::Shell(std::string(kExiftool) + " -validate -warning -a -s3 '" + path + "'", true);
  EXPECT_EQ(validation.find("GPS"), std::string::npos) << validation;
  const std::string tags = imagerytest::Shell(std::string(kExiftool) + " -GPS:all -s -s '" + path + "'", true);
  // The colon after GPSLatitude matters: the source does hold the latitude reference, and without
  // the colon its name GPSLatitudeRef would match as well. The other names are plain prefixes, so
  // they also rule out the matching reference tags.
  for (const char* fabricated : {"GPSAltitude", "GPSSpeed", "GPSDestLatitude", "GPSLatitude:", "GPSTrack"})
    EXPECT_EQ(tags.find(fabricated), std::string::npos) << tags;
  EXPECT_NE(tags.find("GPSDateStamp"), std::string::npos) << tags;
}

TEST(LoadEXIFFromBlock, ADirectoryChainThatLoopsBackIsCountedOnce) {
  const TiffBytes le(true);
  // Directory 0 at 8 links to directory 1, which links back to directory 0.
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Four bytes of text fit into the entry itself, so the directory is 2 + 12 + 4 = 18 bytes long
  // and the next one starts at 8 + 18 = 26. That is the link given here, and the link back to 8
  // closes the loop.
  const Bytes d0 = le.Directory({{271, 2, 4, TiffBytes::Text(std::string("Mk\0\0", 4))}}, 8, 0, 26);
  const Bytes d1 = le.Directory({{256, 4, 1, le.U32({16})}}, 26, 0, 8);
  tiff.insert(tiff.end(), d0.begin(), d0.end());
  tiff.insert(tiff.end(), d1.begin(), d1.end());
  raster::TPxMemStream stream(tiff.data(), int64_t(tiff.size()));
  TImageParams p;
  // Index 5 lies beyond the two directories, so the decoder cannot stop early at the wanted page.
  // It has to follow the chain until it notices that it has come back to a directory it has
  // already seen.
  p.SetImageIndex(5);
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxDecodeArgs args{stream, nullptr, p, progress};
  args.HeaderOnly = true;
  codecs::DecodeTIFFStream(args);
  // The two directories are each counted once, and ending the loop does not raise the abort flag.
  // The same bytes are then loaded as an Exif block, which must end as well.
  EXPECT_EQ(args.ImageCount, 2);
  EXPECT_FALSE(aborting.load());
  TImageParams q;
  ASSERT_TRUE(LoadEXIFFromBlock(ExifBlockOf(tiff), q));
  EXPECT_EQ(q.EXIF_Make(), "Mk");
}

TEST(LoadEXIFFromBlock, ABigEndianBlockReadsLikeItsLittleEndianTwin) {
  for (const bool littleEndian : {true, false}) {
    const TiffBytes t(littleEndian);
    // The entries cover one value of each kind that byte order can affect: 1/250 = 0.004, the
    // short 400 and the signed pair -7/10. The single bytes and the four-character version must
    // come out the same in both orders.
    const Bytes exifDir = t.Directory(
        {{33434, 5, 1, t.U32({1, 250})}, {34855, 3, 1, t.U16({400})}, {37380, 10, 1, t.U32({uint32_t(-7), 10})},
         {41728, 7, 1, {3}}, {41729, 7, 1, {1}}, {40960, 7, 4, TiffBytes::Text("0100")}},
        40);
    Bytes tiff = {uint8_t(littleEndian ? 'I' : 'M'), uint8_t(littleEndian ? 'I' : 'M')};
    const Bytes head = t.U16({42});
    tiff.insert(tiff.end(), head.begin(), head.end());
    const Bytes first = t.U32({8});
    tiff.insert(tiff.end(), first.begin(), first.end());
    const Bytes main = t.Directory({{274, 3, 1, t.U16({8})}, {34665, 4, 1, t.U32({40})}}, 8);
    tiff.insert(tiff.end(), main.begin(), main.end());
    // The main directory starts at 8 and takes 2 + 2 * 12 + 4 = 30 bytes, so it ends at 38. Two
    // zero bytes fill the gap up to 40, where the Exif pointer above expects its directory.
    tiff.resize(40, 0);
    tiff.insert(tiff.end(), exifDir.begin(), exifDir.end());
    TImageParams p;
    ASSERT_TRUE(LoadEXIFFromBlock(ExifBlockOf(tiff), p));
    SCOPED_TRACE(littleEndian ? "II" : "MM");
    EXPECT_EQ(p.TIFF_Orientation(), 8);
    EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime(), 0.004);
    EXPECT_EQ(p.EXIF_ISOSpeedRatings(0), 400);
    EXPECT_DOUBLE_EQ(p.EXIF_ExposureBiasValue(), -0.7);
    EXPECT_EQ(p.EXIF_FileSource(), 3);
    EXPECT_EQ(p.EXIF_SceneType(), 1);
    EXPECT_EQ(p.EXIF_FlashPixVersion(), "0100");
  }
}

// A block whose second directory holds only the compression and the place of
// the JPEG data, as cameras write it: the JPEG data alone tells the size.
Bytes UntaggedThumbnailBlock(raster::TPxBitmap& thumbnail) {
  TImageParams jpegParams;
  raster::TPxMemoryStream jpegStream;
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  EncodeJpegStream(jpegStream, thumbnail, jpegParams, progress);
  const Bytes jpeg = jpegStream.Bytes();
  const TiffBytes le(true);
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // The offsets are fixed numbers that follow from the sizes. This directory is 18 bytes plus 6 of
  // text, so the second starts at 8 + 24 = 32. That one has three entries, 2 + 36 + 4 = 42 bytes,
  // which puts the JPEG data at 74. The check before the return guards this sum.
  const Bytes d0 = le.Directory({{271, 2, 6, TiffBytes::Text(std::string("Maker", 6))}}, 8, 0, 32);
  const Bytes d1 = le.Directory(
      {{259, 3, 1, le.U16({6})}, {513, 4, 1, le.U32({74})}, {514, 4, 1, le.U32({uint32_t(jpeg.size())})}}, 32);
  for (const Bytes* part : {&d0, &d1, &jpeg}) tiff.insert(tiff.end(), part->begin(), part->end());
  EXPECT_EQ(8 + d0.size() + d1.size(), 74u);
  return ExifBlockOf(tiff);
}

TEST(LoadEXIFFromBlock, AThumbnailSizedOnlyByItsJpegDataIsDecodedUpToTheLimit) {
  // The second width is one pixel over the limit, and with no size tags in the directory only the
  // JPEG data can reveal it. The thumbnail then stays empty, with width 0, but the load still
  // succeeds and the make is kept.
  for (const int32_t width : {64, codecs::kExifThumbnailMaxSide + 1}) {
    raster::TPxBitmap thumbnail;
    MakeThumbnail(thumbnail, width, 8);
    TImageParams back;
    ASSERT_TRUE(LoadEXIFFromBlock(UntaggedThumbnailBlock(thumbnail), back));
    EXPECT_EQ(back.EXIF_Make(), "Maker");
    EXPECT_EQ(back.EXIF_Bitmap()->Width(), width == 64 ? 64 : 0);
  }
}

TEST(LoadEXIFFromBlock, AThumbnailTaggedLargerThan400PixelsIsRefused) {
  TImageParams source;
  FillExif(source);
  source.SetEXIF_Bitmap(std::make_unique<raster::TPxBitmap>());
  // Only the width is too large here, by a single pixel, as the height of 8 is well inside. One
  // side over the limit is enough to leave the thumbnail empty without failing the load.
  MakeThumbnail(*source.EXIF_Bitmap(), codecs::kExifThumbnailMaxTaggedSide + 1, 8);
  TImageParams back;
  ASSERT_TRUE(LoadEXIFFromBlock(BuildEXIFBlock(source, true), back));
  EXPECT_EQ(back.EXIF_Make(), "Tarnowell Optics");
  EXPECT_TRUE(back.EXIF_Bitmap()->IsEmpty());
}

TEST(ExifBlock, ExiftoolReadsAJpegWithTheBlockWithoutWarnings) {
  using imagerytest::Concat, imagerytest::HaveTool, imagerytest::kConvert, imagerytest::kExiftool,
      imagerytest::kSOI, imagerytest::Segment, imagerytest::Shell;
  if (!HaveTool(kConvert) || !HaveTool(kExiftool)) TW_SKIP_MISSING("needs ImageMagick and exiftool");
  testsupport::ScratchDir dir;
  const std::string path = dir.File("exif.jpg");
  ASSERT_TRUE(imagerytest::MakeJpeg(path, "-strip"));
  Bytes jpeg = testsupport::ReadFileBytes(path);
  ASSERT_GE(jpeg.size(), 4u);
  size_t rest = 2;
  if (jpeg[2] == 0xFF && jpeg[3] == 0xE0) rest = 4 + size_t(jpeg[4] << 8 | jpeg[5]);  // drop the JFIF segment
  TImageParams p;
  MakeFullRecord(p);
  const Bytes block = BuildEXIFBlock(p, true);
  // The block goes directly behind the start marker, in the place of the JFIF segment that was
  // skipped. All other segments and the image data follow unchanged.
  Bytes file = Concat({kSOI, Segment(0xE1, block), Bytes(jpeg.begin() + int64_t(rest), jpeg.end())});
  testsupport::WriteFileBytes(path, file);

  const std::string all = Shell(std::string(kExiftool) + " -a -G1 -s '" + path + "'", true);
  EXPECT_EQ(all.find("Warning"), std::string::npos) << all;
  EXPECT_EQ(all.find("Error"), std::string::npos) << all;
  // Validation finds nothing but what the block's layout implies: the
  // Windows rating tag, the component configuration it does not write and
  // the strip tags that go with old-style JPEG thumbnails.
  const std::string validation = Shell(std::string(kExiftool) + " -validate -warning -a -s3 '" + path + "'", true);
  // Each pass takes one line of the output. If the last line has no newline, its end is set to the
  // length of the text, and the step to end + 1 then finishes the loop.
  for (size_t at = 0, end; at < validation.size(); at = end + 1) {
    end = validation.find('\n', at);
    if (end == std::string::npos) end = validation.size();
    const std::string line = validation.substr(at, end - at);
    const bool known = line.find("[minor]") != std::string::npos || line.find("ComponentsConfiguration") != std::string::npos ||
                       line.find(" Warnings") != std::string::npos || line.empty();
    EXPECT_TRUE(known) << line;
  }
  const std::string values = Shell(std::string(kExiftool) +
                                   " -n -s3 -IFD0:Make -ExifIFD:ExposureTime -ExifIFD:ExposureCompensation"
                                   " -GPS:GPSLatitude -GPS:GPSLongitude -ExifIFD:UserComment -IFD0:XPTitle"
                                   " -IFD1:ThumbnailLength -ExifIFD:ISO '" +
                                   path + "'");
  // The values are printed one per line in the order asked for, so a single search checks four
  // neighbours at once. The latitude is 52 + 13/60 + 30.5/3600 = 52.22513888..., which is why the
  // expected text ends in 8 and is not rounded up to 9.
  EXPECT_NE(values.find("Tarnowell Optics\n0.004\n-0.7\n52.2251388"), std::string::npos) << values;
  EXPECT_NE(values.find("21.0125694"), std::string::npos) << values;
  EXPECT_NE(values.find("Zażółć gęślą jaźń\nTitle ✓\n"), std::string::npos) << values;
  EXPECT_NE(values.find("\n200\n"), std::string::npos) << values;
  // The thumbnail exiftool extracts is a JPEG of the thumbnail's size.
  const std::string thumb = dir.File("thumb.jpg");
  Shell(std::string(kExiftool) + " -b -ThumbnailImage '" + path + "' > '" + thumb + "'");
  // An independent decoder has to open the extracted data as well, so a wrong offset or length of
  // the thumbnail would show here. The size is the default one of MakeFullRecord.
  EXPECT_EQ(Shell(std::string(kConvert) + " '" + thumb + "' -format '%wx%h' info:"), "48x32");
}

TEST(FindTIFFHeader, SkipsHeadersWhoseDirectoryLiesBeyondTheStream) {
  Bytes data(37, 'x');
  const Bytes bad = {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0};  // directory at 65535, beyond the stream
  const Bytes good = {'M', 'M', 0x4F, 0x52, 0, 0, 0, 8};  // a raw variant's magic, big-endian
  data.insert(data.end(), bad.begin(), bad.end());
  data.insert(data.end(), 11, 'y');
  data.insert(data.end(), good.begin(), good.end());
  data.insert(data.end(), 20, 0);
  raster::TPxMemStream s(data.data(), int64_t(data.size()));
  s.SetPosition(5);
  // The result counts from the stream position, not from the start of the data. The valid header
  // is at 37 + 8 + 11 = 56, which is 51 from position 5. Its directory lies at 56 + 8 = 64, inside
  // the 84 bytes, and the search puts the position back.
  EXPECT_EQ(FindTIFFHeader(s), 37 - 5 + 8 + 11);
  EXPECT_EQ(s.Position(), 5);
  // Here a little-endian mark seems to begin at nearly each byte, but the two bytes behind it are
  // never a known magic number. The search must go on to the end and return -1.
  const Bytes none(100, 'I');
  raster::TPxMemStream empty(none.data(), int64_t(none.size()));
  EXPECT_EQ(FindTIFFHeader(empty), -1);
  s.SetPosition(int64_t(data.size()));
  EXPECT_EQ(FindTIFFHeader(s), -1);
}

TEST(LoadEXIFFromTIFFStream, ReadsTheFirstDirectoryFromTheStreamPositionAndRestoresIt) {
  TImageParams source;
  FillExif(source);
  FillGPS(source);
  const Bytes tiff = BuildEXIFBlock(source, false);
  // The 23 bytes in front make the offsets in the TIFF data wrong if they are counted from the
  // start of the stream. They must be counted from the position at the time of the call.
  Bytes data(23, 0xAB);
  data.insert(data.end(), tiff.begin(), tiff.end());
  raster::TPxMemStream s(data.data(), int64_t(data.size()));
  s.SetPosition(23);
  TImageParams p;
  // The record asks for another page, yet the first directory has to be read. The index must still
  // be 3 afterwards, so the call may not leave its own choice of page behind in the caller's
  // record.
  p.SetImageIndex(3);
  EXPECT_TRUE(LoadEXIFFromTIFFStream(s, p));
  EXPECT_EQ(s.Position(), 23);
  EXPECT_EQ(p.ImageIndex(), 3);
  EXPECT_EQ(p.EXIF_Model(), "TW-1");
  EXPECT_EQ(p.EXIF_GPSDateStamp(), "2024:05:06");
  EXPECT_NE(p.EXIF_Bitmap(), nullptr);
}

TEST(LoadRawEXIFAndImages, TakesTheNarrowerPageUnlessItIsBlack) {
  struct Case {
    int32_t FirstWidth, SecondWidth;
    bool NarrowIsBlack;
    int32_t Expected;
  };
  // The first two cases swap the pages to show that width decides, not order. In the third the
  // narrow page is black, and the result is an empty bitmap of width 0 rather than the wider page.
  const Case cases[] = {{64, 16, false, 16}, {16, 64, false, 16}, {64, 16, true, 0}};
  for (const Case& c : cases) {
    raster::TPxBitmap pages[2];
    for (int i = 0; i < 2; ++i) {
      const int32_t w = i == 0 ? c.FirstWidth : c.SecondWidth;
      // The black page is only allocated and not drawn on, so this case relies on a new bitmap
      // having zero pixels. A width of 16 gives a height of 16 * 3 / 4 = 12.
      if (w == 16 && c.NarrowIsBlack)
        ASSERT_TRUE(pages[i].Allocate(w, w * 3 / 4, raster::px24RGB));
      else
        MakeThumbnail(pages[i], w, w * 3 / 4);
    }
    TImageParams page;
    FillExif(page);
    page.SetTIFF_Compression(ioTIFF_OLDJPEG);
    raster::TPxMemoryStream tiff;
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxEncodeArgs first{tiff, &pages[0], page, progress};
    ASSERT_EQ(codecs::EncodeTIFFStream(first), 1);
    // The second page is added to the same stream, so the position goes back to the start of the
    // file first. Index 1 with Insert set places it behind the first page, and the return value
    // rises from 1 to 2 pages.
    tiff.SetPosition(0);
    page.SetImageIndex(1);
    codecs::TPxEncodeArgs second{tiff, &pages[1], page, progress};
    second.Insert = true;
    ASSERT_EQ(codecs::EncodeTIFFStream(second), 2);
    Bytes data(9, 0);
    data.insert(data.end(), tiff.Bytes().begin(), tiff.Bytes().end());
    raster::TPxMemStream s(data.data(), int64_t(data.size()));
    s.SetPosition(9);
    TImageParams p;
    EXPECT_TRUE(LoadRawEXIFAndImages(s, p));
    EXPECT_EQ(s.Position(), 9);
    EXPECT_TRUE(p.EXIF_HasEXIFData());
    EXPECT_EQ(p.EXIF_Make(), "Tarnowell Optics");
    ASSERT_NE(p.EXIF_Bitmap(), nullptr);
    EXPECT_EQ(p.EXIF_Bitmap()->Width(), c.Expected) << c.FirstWidth << " " << c.SecondWidth;
  }
}

TEST(CopyEXIFFields, CopiesTheExifGroupThroughItsSetters) {
  TImageParams source;
  MakeFullRecord(source);
  // The description is set twice, first by MakeFullRecord through the Exif setter and then here
  // through the TIFF one. The copy has to show the later text in its Exif field.
  source.SetTIFF_ImageDescription("from the TIFF tag");
  source.SetTIFF_Orientation(6);
  source.SetEXIF_XResolution(72.6);
  TImageParams dest;
  dest.SetEXIF_HasEXIFData(false);
  // The flag and the thumbnail are not part of the copy. The flag stays false although the source
  // has it set, and the target still has no bitmap although the source holds one.
  CopyEXIFFields(source, dest);
  EXPECT_FALSE(dest.EXIF_HasEXIFData());
  EXPECT_EQ(dest.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(dest.EXIF_ImageDescription(), "from the TIFF tag");
  EXPECT_EQ(dest.TIFF_Orientation(), 6);
  // The general resolution is a whole number cut off from the Exif value, so 72.6 gives 72 and not
  // 73. The Exif field itself keeps the fraction.
  EXPECT_EQ(dest.DpiX(), 72);
  EXPECT_DOUBLE_EQ(dest.EXIF_XResolution(), 72.6);
  EXPECT_EQ(dest.EXIF_Tags(), source.EXIF_Tags());
  EXPECT_EQ(dest.EXIF_GPSMapDatum(), "WGS-84");
  EXPECT_EQ(dest.EXIF_UserComment(), source.EXIF_UserComment());
}
