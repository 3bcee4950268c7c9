// Camera raw through LibRaw: detection of a DNG made here, the header read,
// decoding with the options, the decode limits before unpacking, broken files,
// and LibRaw run apart: the same answer as in process, hostile files failing alone.
#include "imageio/system/PxCameraRaw.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatDetection.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "platform/IsolatedRun.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxLimits.h"
#include "tests/imageio/DngBytes.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

using namespace imageio;

namespace {

// Gives each test the camera-raw codec and a Decode helper, and skips where LibRaw is not built
// in. The codec table, the decode limits and the isolation switch outlive a single test, so
// TearDown puts them back; a test may change them without restoring them itself.
class PxCameraRaw : public imageio::testing::ImageIOModuleTest {
 protected:
  void SetUp() override {
    if (!CameraRawAvailable()) TW_SKIP_MISSING("built without LibRaw");
    ImageIOModuleTest::SetUp();
    RegisterCameraRawCodec();
  }
  void TearDown() override {
    RegisterCodec(pxftRAW, {});
    raster::SetPxDecodeLimits(fSavedLimits);
    // Isolation goes back on because one test turns it off, and a later test with a file that
    // crashes LibRaw would otherwise take the whole test process down.
    platform::SetDecoderIsolation(true);
    ImageIOModuleTest::TearDown();
  }
  // Runs the decoder on the bytes; answers whether it succeeded.
  bool Decode(const std::vector<uint8_t>& bytes, raster::TPxBitmap* bitmap, TImageParams& params, bool headerOnly) {
    // Failure has two forms here. An ordinary refusal sets the abort flag and gives false, whereas
    // a decoder that dies in its child raises EAbort, which passes through to the caller. A header
    // read passes nullptr for the bitmap.
    raster::TPxMemStream stream(bytes);
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxDecodeArgs args{stream, bitmap, params, progress, headerOnly};
    DecodeCameraRawStream(args);
    return !aborting.load();
  }
  // Taken when the fixture is constructed, before a test body can lower the limits.
  raster::TPxDecodeLimits fSavedLimits = raster::PxDecodeLimits();
};

TEST_F(PxCameraRaw, ADngIsDetectedAsCameraRawAndAPlainTiffIsNot) {
  const std::vector<uint8_t> dng = dngtest::MakeDng();
  raster::TPxMemStream stream(dng);
  stream.SetPosition(0);
  EXPECT_EQ(DetectStreamFormat(stream), pxftRAW);
  EXPECT_TRUE(ProbeCameraRawStream(stream));
  // Probing must leave the stream where it was, since detection and decoding read from the same
  // position afterwards.
  EXPECT_EQ(stream.Position(), 0);
  const std::vector<uint8_t> junk(4096, 0x11);
  raster::TPxMemStream s(junk);
  EXPECT_FALSE(ProbeCameraRawStream(s));
  EXPECT_NE(DetectStreamFormat(s), pxftRAW);
  // This part comes last so that the checks above run even where ImageMagick is missing.
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  testsupport::ScratchDir dir;
  ASSERT_TRUE(imtest::Convert("-size 40x30 xc:red '" + dir.File("plain.tif") + "'"));
  const std::vector<uint8_t> tiff = testsupport::ReadFileBytes(dir.File("plain.tif"));
  raster::TPxMemStream t(tiff);
  // A plain TIFF opens with the same byte-order mark and magic number as many raw files, so the
  // signature alone cannot turn it away; the probe has to look further.
  EXPECT_FALSE(ProbeCameraRawStream(t));
  EXPECT_NE(DetectStreamFormat(t), pxftRAW);
}

// The marks of raw families are known without LibRaw; anything else never reaches it, so a file
// nothing recognises is "unknown" at once instead of waiting on a LibRaw child.
TEST(PxCameraRawSignature, RawFamiliesAreKnownByTheirFirstBytes) {
  using namespace std::string_literals;
  struct TCase {
    std::string head;
    bool raw;
  };
  // The s suffix keeps the zero bytes inside the literals, which a plain C string would end at.
  // The literals are split after \x18 because the f of "ftyp" is a hex digit and would be read as
  // part of the escape. The two "ftyp" cases differ only in the brand that follows, and the short
  // heads check that nothing is matched beyond the bytes given.
  for (const TCase& c : {TCase{"II*\0\x08\0\0\0"s, true}, TCase{"MM\0*\0\0\0\x08"s, true},
                         TCase{"IIRO\x08\0\0\0"s, true}, TCase{"IIU\0\x08\0\0\0"s, true},
                         TCase{"FUJIFILMCCD-RAW "s, true}, TCase{"\0MRM\0\0\0\0"s, true}, TCase{"FOVb\0\0\0\0"s, true},
                         TCase{"\0\0\0\x18""ftypcrx \0\0\0\x01"s, true}, TCase{"\0\0\0\x18""ftypheic"s, false},
                         TCase{"\0\0\x0A\x0A\0\0"s, false}, TCase{"I"s, false}, TCase{""s, false},
                         TCase{"hello, world\n"s, false}, TCase{"FUJI"s, false}}) {
    const std::span<const uint8_t> head(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size());
    EXPECT_EQ(HasCameraRawSignature(head), c.raw) << c.head;
  }
}

TEST_F(PxCameraRaw, NoiseWithAnUnknownExtensionIsAnUnknownFormat) {
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(23);
  std::vector<uint8_t> noise(64 * 1024);
  for (uint8_t& b : noise) b = uint8_t(random());
  for (const char* start : {"\x5A\x17", "II"}) {  // without a mark; with TIFF's byte order (LibRaw refuses)
    // Only the first two bytes change between the rounds; the rest of the noise is the same.
    std::memcpy(noise.data(), start, 2);
    testsupport::ScratchDir dir;
    const std::string file = dir.File("noise.qzx");
    testsupport::WriteFileBytes(file, noise);
    raster::TPxMemStream stream(noise);
    EXPECT_FALSE(ProbeCameraRawStream(stream)) << start;
    EXPECT_EQ(stream.Position(), 0);
    // The unknown extension gives no hint either, so both values of the second argument must end
    // in the unknown format.
    EXPECT_EQ(DetectFileFormat(file, false), pxftUnknown) << start;
    EXPECT_EQ(DetectFileFormat(file, true), pxftUnknown) << start;
  }
}

TEST_F(PxCameraRaw, HeaderReadGivesTheSizeAndTheCamera) {
  TImageParams params;
  // No bitmap is passed: the size and camera facts must come from the header read alone.
  ASSERT_TRUE(Decode(dngtest::MakeDng(), nullptr, params, true));
  EXPECT_EQ(params.Width(), 32);
  EXPECT_EQ(params.Height(), 24);
  EXPECT_EQ(params.SamplesPerPixel(), 3);
  EXPECT_EQ(params.RAW_Camera(), "Tarnowell Test Camera");
  EXPECT_EQ(params.EXIF_Make(), "Tarnowell");
  EXPECT_TRUE(params.EXIF_HasEXIFData());
}

TEST_F(PxCameraRaw, DecodesAtTheSizeLibRawReports) {
  struct TCase {
    uint16_t Orientation;
    bool HalfSize;
    int32_t Width, Height;
  };
  // Orientation 6 is a quarter turn, so 32 x 24 becomes 24 x 32; half size turns 32 x 24 into 16 x
  // 12. The header read must announce the very size the full decode delivers, because a caller may
  // rely on it before any pixels exist.
  for (const TCase c : {TCase{1, false, 32, 24}, TCase{6, false, 24, 32}, TCase{1, true, 16, 12}}) {
    const std::vector<uint8_t> dng = dngtest::MakeDng(32, 24, c.Orientation);
    TImageParams header;
    header.SetRAW_HalfSize(c.HalfSize);
    ASSERT_TRUE(Decode(dng, nullptr, header, true));
    TImageParams params;
    params.SetRAW_HalfSize(c.HalfSize);
    params.SetRAW_QuickInterpolate(false);
    raster::TPxBitmap bitmap;
    bitmap.SetMinFileSize(1);
    ASSERT_TRUE(Decode(dng, &bitmap, params, false));
    EXPECT_EQ(bitmap.PixelFormat(), raster::px24RGB);
    EXPECT_EQ(bitmap.Width(), c.Width);
    EXPECT_EQ(bitmap.Height(), c.Height);
    EXPECT_EQ(header.Width(), c.Width);
    EXPECT_EQ(header.Height(), c.Height);
    // The turn is already in the pixels, so the record has to say 1, or a viewer that honours the
    // tag would turn the picture a second time.
    EXPECT_EQ(params.EXIF_Orientation(), 1);  // developed upright
  }
}

TEST_F(PxCameraRaw, OptionsChangeTheDevelopedPixels) {
  const std::vector<uint8_t> dng = dngtest::MakeDng();
  // Develops the DNG with a fresh record and returns the pixel at column 16, row 12. Rows store
  // blue first, so the bytes are swapped to give red, green, blue at indexes 0, 1 and 2.
  const auto centre = [&](double bright, double red) {
    TImageParams params;
    params.SetRAW_Bright(bright);
    params.SetRAW_RedScale(red);
    raster::TPxBitmap bitmap;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a lambda that
    // returns one.
    EXPECT_TRUE(Decode(dng, &bitmap, params, false));
    const uint8_t* p = bitmap.GetScanline(12) + 16 * 3;
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  const auto plain = centre(1.0, 1.0), bright = centre(2.0, 1.0), redder = centre(1.0, 3.0);
  // Equality is allowed since a channel already at 255 cannot rise; the next check still demands
  // some change.
  EXPECT_GE(bright[1], plain[1]);
  EXPECT_NE(bright, plain);
  // Compares the lead of red over blue rather than red itself, so a shift that raises both
  // channels equally does not count as a red gain.
  EXPECT_GT(redder[0] - redder[2], plain[0] - plain[2]);
}

TEST_F(PxCameraRaw, SizesBeyondTheLimitsAreRefusedBeforeUnpacking) {
  raster::TPxDecodeLimits small = fSavedLimits;
  // The picture is 32 x 24, so only its width exceeds the limit of 30; one side too long is enough
  // to refuse it.
  small.MaxSide = 30;
  raster::SetPxDecodeLimits(small);
  raster::TPxBitmap bitmap(2, 2, raster::px8g);
  TImageParams params;
  EXPECT_FALSE(Decode(dngtest::MakeDng(), &bitmap, params, false));
  EXPECT_FALSE(Decode(dngtest::MakeDng(), nullptr, params, true));
  // The bitmap given in keeps its size and format, which shows that the refusal came before
  // anything was allocated in it.
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(bitmap.PixelFormat(), raster::px8g);
}

TEST_F(PxCameraRaw, BrokenFilesFail) {
  const std::vector<uint8_t> dng = dngtest::MakeDng();
  const std::vector<uint8_t> truncated(dng.begin(), dng.begin() + 200);
  const std::vector<uint8_t> empty;
  for (const std::vector<uint8_t>* bytes : {&truncated, &empty}) {
    raster::TPxBitmap bitmap;
    TImageParams params;
    // These must fail through the abort flag: an exception from Decode would end the test with an
    // error.
    EXPECT_FALSE(Decode(*bytes, &bitmap, params, false));
    EXPECT_TRUE(bitmap.IsEmpty());
  }
  // Pixel data cut short: LibRaw reads what is there or fails; never a crash.
  const std::vector<uint8_t> shortPixels(dng.begin(), dng.end() - 600);
  raster::TPxBitmap bitmap;
  TImageParams params;
  Decode(shortPixels, &bitmap, params, false);
}

TEST_F(PxCameraRaw, ImageIOLoadsARawStreamWithTheDefaultResolution) {
  const std::vector<uint8_t> dng = dngtest::MakeDng();
  TImageIO io;
  raster::TPxMemStream stream(dng);
  // Goes the whole way through TImageIO: the format is detected from the content and the codec
  // registered in SetUp does the decoding.
  io.LoadFromStream(stream);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.PxBitmap()->Width(), 32);
  EXPECT_EQ(io.Params().FileType(), pxftRAW);
  EXPECT_EQ(io.Params().DpiX(), DefaultDpiX());
}

TEST_F(PxCameraRaw, AThumbnailRequestWithoutAPreviewDecodesTheRawData) {
  TImageParams params;
  // A missing preview is no error: the request falls back to the full picture, 32 pixels wide.
  params.SetRAW_GetExifThumbnail(true);
  raster::TPxBitmap bitmap;
  ASSERT_TRUE(Decode(dngtest::MakeDng(), &bitmap, params, false));
  EXPECT_EQ(bitmap.Width(), 32);
}

// Apart first: LibRaw's OpenMP threads do not survive into a child of a process that used them.
TEST_F(PxCameraRaw, ApartTheDngDecodesToTheSamePixelsAndFactsAsInProcess) {
  const std::vector<uint8_t> dng = dngtest::MakeDng(32, 24, 6);
  struct TAnswer {
    raster::TPxBitmap bitmap;
    TImageParams header, params;
  };
  TAnswer apart, here;
  for (TAnswer* a : {&apart, &here}) {
    // True for the first round and false for the second, so each answer is filled by a header read
    // and a full decode in one mode.
    platform::SetDecoderIsolation(a == &apart);
    a->params.SetRAW_Bright(1.5);
    ASSERT_TRUE(Decode(dng, nullptr, a->header, true));
    ASSERT_TRUE(Decode(dng, &a->bitmap, a->params, false));
  }
  ASSERT_EQ(apart.bitmap.PixelFormat(), raster::px24RGB);
  ASSERT_EQ(apart.bitmap.Width(), here.bitmap.Width());
  // The sizes must agree before the rows are compared, since the memcmp below takes its length
  // from one bitmap and reads both.
  ASSERT_EQ(apart.bitmap.Height(), here.bitmap.Height());
  for (int32_t y = 0; y < here.bitmap.Height(); ++y)
    ASSERT_EQ(0, std::memcmp(apart.bitmap.GetScanline(y), here.bitmap.GetScanline(y), size_t(here.bitmap.RowLen())))
        << "row " << y;
  for (const TImageParams* p : {&apart.header, &apart.params}) {
    // Pairs like with like: the header record with the header record, the decode record with the
    // decode record.
    const TImageParams& q = p == &apart.header ? here.header : here.params;
    EXPECT_EQ(p->Width(), q.Width());
    EXPECT_EQ(p->Height(), q.Height());
    EXPECT_EQ(p->RAW_Camera(), q.RAW_Camera());
    EXPECT_EQ(p->EXIF_Make(), q.EXIF_Make());
    EXPECT_EQ(p->EXIF_Orientation(), q.EXIF_Orientation());
    EXPECT_EQ(p->EXIF_HasEXIFData(), q.EXIF_HasEXIFData());
    // An option set by the caller, not a fact from the file: the 1.5 must still be in the record
    // after the child's answer has been merged into it.
    EXPECT_EQ(p->RAW_Bright(), q.RAW_Bright());
  }
  // The header read keeps the file's own orientation, unlike a full decode, which reports 1.
  // Checking the value itself also rules out both modes agreeing on a wrong one.
  EXPECT_EQ(apart.header.EXIF_Orientation(), 6);
  EXPECT_FALSE(apart.bitmap.HasAlphaChannel());
}

// Files that kill LibRaw (a fixed buffer overflowed while naming a Hasselblad model; a wild
// read on a CFA pattern) fail with the reason, whether found by the probe or handed to the decoder.
TEST_F(PxCameraRaw, FilesThatKillLibRawFailAloneWithTheReason) {
  struct TCase {
    const char* file;
    const char* why;
  };
  // On Linux signal 6 is SIGABRT and signal 11 is SIGSEGV, so the two files cover a deliberate
  // abort and a bad memory access.
  for (const TCase c : {TCase{"hostile/raw-hasselblad-model-overflow.tif", "the camera-raw decoder crashed (signal 6)"},
                        TCase{"hostile/raw-cfapattern-segv.bin", "the camera-raw decoder crashed (signal 11)"}}) {
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(testsupport::TestDataFile(c.file));
    ASSERT_FALSE(bytes.empty()) << c.file;
    raster::TPxMemStream stream(bytes);
    // The probe raises instead of answering false, so a crash is not mistaken for a file of some
    // other format.
    EXPECT_THROW(ProbeCameraRawStream(stream), raster::EAbort) << c.file;
    // Takes the reason left by the probe, which also empties the store. The check at the end of
    // the loop can then only be met by a reason that the decode itself left.
    EXPECT_EQ(TakeDecodeFailure(), c.why);
    EXPECT_EQ(TakeDecodeFailure(), "");  // taken once
    EXPECT_EQ(stream.Position(), 0);
    raster::TPxBitmap bitmap;
    TImageParams params;
    // Caught by hand rather than with EXPECT_THROW because the message is checked too: it is the
    // stored reason behind a fixed prefix.
    try {
      Decode(bytes, &bitmap, params, false);
      ADD_FAILURE() << c.file << " decoded";
    } catch (const raster::EAbort& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unable to decode: ") + c.why);
    }
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(TakeDecodeFailure(), c.why);
  }
}

}  // namespace
