// Format plug-ins: registration of the test plug-ins built beside this program,
// reads, tests and writes through their callbacks, the pixel hand-over, the
// bounds on what a plug-in answers, thumbnails and camera raw through "rawlib".
#include "imageio/system/PxPlugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatDetection.h"
#include "imageio/drivers/PxJpeg.h"
#include "imageio/system/PxPluginApi.h"
#include "imageio/drivers/PxPngReader.h"
#include "platform/IsolatedRun.h"
#include "platform/UserFolders.h"
#include "raster/core/PxBitmap.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxStream.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/imageio/PngBytes.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using raster::TRGB;

namespace {

// Types are handed out in order of registration. SetUp registers rawlib first, so its two formats
// get the first two numbers.
constexpr int32_t kTestRaw = kPxFirstPluginFileType;  // format 0 of rawlib
constexpr int32_t kTestPack = kPxFirstPluginFileType + 1;

// A file of the test plug-in's format 0: header, then the rows or the encoded image.
std::vector<uint8_t> TestRawFile(uint32_t width, uint32_t height, uint8_t code, const std::vector<uint8_t>& data,
                                 uint8_t flags = 0) {
  // The header is 14 bytes: signature, width and height with the low byte first, pixel code and
  // flags. The data is not checked against the size, which lets tests build files that contradict
  // themselves.
  std::vector<uint8_t> bytes = {'T', 'W', 'R', 'W'};
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(width >> (8 * i)));
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(height >> (8 * i)));
  bytes.push_back(code);
  bytes.push_back(flags);
  // An encoded image also gets its length in four bytes; packed rows carry none.
  if (code == PXP_PIXEL_ENCODED)
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(data.size() >> (8 * i)));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// Starts every test with rawlib's two formats registered and puts back the shared state a test may
// change: the PNG and JPEG codec entries and decoder isolation.
class PxPlugins : public imageio::testing::ImageIOModuleTest {
 protected:
  void SetUp() override {
    ImageIOModuleTest::SetUp();
    // Saved before the two registrations below can replace them.
    for (int32_t type : {pxftPNG, pxftJPEG}) fSavedCodecs.emplace_back(type, CodecEntry(type));
    RegisterPngCodec();
    RegisterJpegCodec();
    RegisterFormatRows();
    // Registration answers the type of the last format added, here the second of two. A failure in
    // SetUp also keeps the test body from running.
    ASSERT_EQ(RegisterPXPPlugin("rawlib.dll"), kTestPack) << "the test plug-ins are built beside the tests";
  }
  void TearDown() override {
    for (const auto& [type, entry] : fSavedCodecs) RegisterCodec(type, entry);
    // Tests that decode in process switch isolation off and don't switch it back; doing it here
    // covers a test that stopped at a failed assertion too.
    platform::SetDecoderIsolation(true);
    ImageIOModuleTest::TearDown();
  }
  // Runs the plug-in's read on the bytes; answers whether it succeeded.
  bool Read(const std::vector<uint8_t>& bytes, raster::TPxBitmap& bitmap, TImageParams& params,
            bool headerOnly = false, int32_t fileType = kTestRaw) {
    raster::TPxMemStream stream(bytes);
    std::atomic<bool> aborting{false};
    // Failure comes back through the abort flag, not a return value. The record points at a local
    // flag, so it must not outlive this call.
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    // The read call has no argument for the type; the parameters carry it to the plug-in.
    params.SetFileType(fileType);
    PXPReadImageStream(stream, &bitmap, params, progress, headerOnly);
    return !aborting.load();
  }
  // Type and entry as they were before SetUp, for TearDown to register again.
  std::vector<std::pair<int32_t, codecs::TPxCodecEntry>> fSavedCodecs;
};

TEST_F(PxPlugins, EachFormatGetsTheNextTypeAndItsCapabilities) {
  const TPxFileFormatInfo* raw = FileFormatInfoByType(kTestRaw);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->FullName, "Test Raw");
  EXPECT_EQ(raw->Extensions, "TRW;TR2");
  EXPECT_FALSE(raw->InternalFormat);
  EXPECT_TRUE(raw->ReadFunction && raw->TryFunction && raw->WriteFunction);
  const TPxFileFormatInfo* pack = FileFormatInfoByType(kTestPack);
  ASSERT_NE(pack, nullptr);
  EXPECT_TRUE(pack->ReadFunction && pack->TryFunction);
  // 0x101 lacks the write bit 0x10 that 0x11 has, so the row gets no write function.
  EXPECT_EQ(pack->WriteFunction, nullptr);
  // Read and write (0x11) is serialised; read and thread-safe (0x101) is not.
  EXPECT_EQ(PXPPluginByFileType(kTestRaw).Capability, 0x11);
  EXPECT_TRUE(PXPPluginByFileType(kTestRaw).Locked);
  EXPECT_EQ(PXPPluginByFileType(kTestPack).Capability, 0x101);
  EXPECT_FALSE(PXPPluginByFileType(kTestPack).Locked);
  // The format's index within its own library, counted from 0, unlike the file type.
  EXPECT_EQ(PXPPluginByFileType(kTestPack).PluginFormat, 1);
  // The name stays as it was given to the registration, though the file loaded is the .so.
  EXPECT_EQ(PXPPluginByFileType(kTestPack).DLLFileName, "rawlib.dll");

  // Three formats after two: 4098 to 4100.
  EXPECT_EQ(RegisterPXPPlugin("threeformats.so"), kPxFirstPluginFileType + 4);
  // A second library may bring a format of the same name; it gets a row of its own.
  EXPECT_EQ(FileFormatInfoByType(kPxFirstPluginFileType + 2)->FullName, "Test Raw");
  EXPECT_EQ(FileFormatInfoByType(kPxFirstPluginFileType + 4)->FullName, "Test Third");
}

TEST_F(PxPlugins, SecondRegistrationsAndBrokenLibrariesAddNothing) {
  // The comparison leaves out the folder and treats .dll as .so, but the case of the name counts,
  // as "Rawlib.so" shows.
  EXPECT_TRUE(IsPXPPluginLoaded("rawlib.so"));
  EXPECT_TRUE(IsPXPPluginLoaded("/elsewhere/rawlib.dll"));
  EXPECT_FALSE(IsPXPPluginLoaded("Rawlib.so"));
  // 0 means that nothing was registered. The same library is refused both by its bare name and by
  // its full path.
  EXPECT_EQ(RegisterPXPPlugin("rawlib.dll"), 0);
  EXPECT_EQ(RegisterPXPPlugin(platform::ProgramFolder() + "rawlib.so"), 0);
  EXPECT_EQ(RegisterPXPPlugin("nofinalize.so"), 0);  // one of the nine exports is missing
  EXPECT_EQ(RegisterPXPPlugin("no-such-plugin.dll"), 0);
  EXPECT_EQ(RegisterPXPPlugin(""), 0);
  // The refused attempts used up no number: the next free type still has neither plug-in nor row.
  EXPECT_FALSE(PXPPluginByFileType(kPxFirstPluginFileType + 2).Found);
  EXPECT_EQ(FileFormatInfoByType(kPxFirstPluginFileType + 2), nullptr);
}

TEST_F(PxPlugins, ShutdownRemovesThePluginFormats) {
  ImageIOShutdown();
  ImageIOStartup();
  EXPECT_FALSE(IsPXPPluginLoaded("rawlib.so"));
  EXPECT_EQ(FileFormatInfoByType(kTestRaw), nullptr);
  // Numbering starts again after a shutdown: the last of the two formats gets the same type as in
  // SetUp.
  EXPECT_EQ(RegisterPXPPlugin("rawlib.so"), kTestPack);
}

TEST_F(PxPlugins, LibraryNamesEndingInDllLoadTheirSharedObject) {
  // A bare name is looked up in the program's folder; a name with a path keeps its folder. The
  // .dll ending is matched in either case, and the rest of the name keeps its case.
  EXPECT_EQ(PXPLibraryPath("rawlib.dll"), platform::ProgramFolder() + "rawlib.so");
  EXPECT_EQ(PXPLibraryPath("/opt/x/Codec.DLL"), "/opt/x/Codec.so");
  EXPECT_EQ(PXPLibraryPath("/opt/x/codec.so"), "/opt/x/codec.so");
}

TEST_F(PxPlugins, PackedRowsBecomeTheRasterOfTheirPixelCode) {
  struct Case {
    uint8_t code;
    bool native;
    uint32_t width;
    std::vector<uint8_t> data;
    raster::TPxPixelFormat format;
  };
  const std::vector<Case> cases = {
      {PXP_PIXEL_24RGB, false, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, raster::px24RGB},
      {PXP_PIXEL_1G, false, 10, {0xA0, 0x40}, raster::px1g},  // 10 pixels in 2 bytes
      {PXP_PIXEL_8G, false, 2, {10, 200}, raster::px24RGB},
      {PXP_PIXEL_8G, true, 2, {10, 200}, raster::px8g},
      {PXP_PIXEL_48RGB, true, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, raster::px48RGB},
      {PXP_PIXEL_48RGB, false, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, raster::px24RGB},
  };
  for (const Case& c : cases) {
    // Names the case in a failure: ten times the pixel code, plus 1 for native.
    SCOPED_TRACE(int(c.code) * 10 + c.native);
    raster::TPxBitmap bitmap;
    TImageParams params;
    // Decides between keeping the plug-in's layout and converting to 24-bit: the same grey row is
    // px8g with it and px24RGB without. The one-bit row stays px1g without it.
    params.SetIsNativePixelFormat(c.native);
    ASSERT_TRUE(Read(TestRawFile(c.width, 1, c.code, c.data), bitmap, params));
    ASSERT_EQ(bitmap.PixelFormat(), c.format);
    EXPECT_EQ(bitmap.Width(), int32_t(c.width));
    EXPECT_EQ(params.Width(), int32_t(c.width));
    EXPECT_EQ(params.OriginalWidth(), int32_t(c.width));
    if (c.code == PXP_PIXEL_24RGB) {
      // The plug-in's bytes run red, green, blue and TRGB lists blue first, so 1, 2, 3 is {3, 2,
      // 1}.
      EXPECT_EQ(raster::GetPixelRGB24(bitmap, 0, 0), (TRGB{3, 2, 1}));
      EXPECT_EQ(raster::GetPixelRGB24(bitmap, 2, 0), (TRGB{9, 8, 7}));
      EXPECT_EQ(params.BitsPerSample(), 8);
      EXPECT_EQ(params.SamplesPerPixel(), 3);
    }
    if (c.code == PXP_PIXEL_1G) {
      // The highest bit is the leftmost pixel: 0xA0 is 10100000, and 0x40 starts 01, which sets
      // pixel 9.
      const std::vector<bool> bits = {true, false, true, false, false, false, false, false, false, true};
      for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(raster::GetPixelBit(bitmap, x, 0), bits[size_t(x)]) << x;
      EXPECT_EQ(params.BitsPerSample(), 1);
    }
    if (c.format == raster::px24RGB && c.code == PXP_PIXEL_8G) {
      EXPECT_EQ(raster::GetPixelRGB24(bitmap, 1, 0), (TRGB{200, 200, 200}));
    }
    if (c.format == raster::px8g) {
      EXPECT_EQ(raster::GetPixelByte(bitmap, 1, 0), 200);
    }
    if (c.format == raster::px48RGB) {
      // 16-bit samples come high byte first: 0x12, 0x34 is 0x1234.
      EXPECT_EQ(raster::GetPixelRGB48(bitmap, 0, 0).r, 0x1234);
    }
    // Rows converted from a raster of the plug-in's format take 16-bit samples as they come.
    if (c.code == PXP_PIXEL_48RGB && !c.native) {
      EXPECT_EQ(raster::GetPixelRGB24(bitmap, 0, 0).b, 0xBC);
    }
  }
}

TEST_F(PxPlugins, HeaderReadCopiesNoPixelsAndTakesTheFullSize) {
  raster::TPxBitmap bitmap;
  TImageParams params;
  // The last argument of TestRawFile, flags 2, makes the plug-in report a full size of 8 x 4
  // beside its 4 x 2 raster.
  ASSERT_TRUE(Read(TestRawFile(4, 2, PXP_PIXEL_8G, std::vector<uint8_t>(8, 7), 2), bitmap, params, true));
  EXPECT_TRUE(bitmap.IsEmpty());
  EXPECT_EQ(params.EXIF_Software(), "header");  // parametersOnly was -1
  EXPECT_EQ(params.Width(), 4);
  EXPECT_EQ(params.OriginalWidth(), 8);
  EXPECT_EQ(params.OriginalHeight(), 4);
  // The same record and raster are read again in full, so the software text must change from
  // "header" to "pixels".
  ASSERT_TRUE(Read(TestRawFile(4, 2, PXP_PIXEL_8G, std::vector<uint8_t>(8, 7), 2), bitmap, params));
  EXPECT_EQ(params.EXIF_Software(), "pixels");
  EXPECT_EQ(bitmap.Width(), 4);
}

TEST_F(PxPlugins, ParameterTextsAreCutToTheDocumentedBuffer) {
  raster::TPxBitmap bitmap;
  TImageParams params;
  const std::vector<uint8_t> file = TestRawFile(1, 1, PXP_PIXEL_8G, {1});
  ASSERT_TRUE(Read(file, bitmap, params));
  // The plug-in answers in the artist field how many bytes of the image description reached it; an
  // empty description gives 0.
  EXPECT_EQ(params.EXIF_Artist(), "0 kept");
  params.SetEXIF_ImageDescription(std::string(5000, 'x'));
  ASSERT_TRUE(Read(file, bitmap, params));
  // At most 1023 bytes of a text are passed on.
  EXPECT_EQ(params.EXIF_Artist(), "1023 kept");
  // A cut never splits a UTF-8 character: 1022 bytes, then a two-byte letter.
  params.SetEXIF_ImageDescription(std::string(1022, 'x') + "\xC3\xA9");
  ASSERT_TRUE(Read(file, bitmap, params));
  // The text is 1024 bytes long. A cut at 1023 would leave half of the last letter, so the whole
  // letter goes.
  EXPECT_EQ(params.EXIF_Artist(), "1022 kept");
}

TEST_F(PxPlugins, SizesAndCodesOutsideTheLimitsFailWithoutARaster) {
  struct Case {
    std::vector<uint8_t> file;
    int32_t fileType;
  };
  // The first file holds all its data, 70000 bits in 8750 bytes, so the width alone must refuse
  // it.
  const std::vector<Case> cases = {
      {TestRawFile(70000, 1, PXP_PIXEL_1G, std::vector<uint8_t>(8750)), kTestRaw},  // wider than the limits
      {TestRawFile(2, 1, 9, std::vector<uint8_t>(16)), kTestRaw},                   // no such pixel code
      {TestRawFile(0, 5, PXP_PIXEL_8G, {1}), kTestRaw},                             // no pixels to copy
      {TestRawFile(3, 3, PXP_PIXEL_ENCODED, {1, 2, 3, 4}), kTestRaw},               // not an image
      {{'T', 'W', 'P', 'K'}, kTestPack},                                            // no pixel buffer at all
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    raster::TPxBitmap bitmap;
    TImageParams params;
    EXPECT_FALSE(Read(cases[i].file, bitmap, params, false, cases[i].fileType));
    EXPECT_TRUE(bitmap.IsEmpty());
  }
}

TEST_F(PxPlugins, EmbeddedImageGivesItsPixelsButNotItsTypeOrMetadata) {
  // Two pixels, red then blue, smaller than the 9 x 9 that the file around it declares.
  const std::vector<uint8_t> png =
      pngtest::TPngBytes().IHDR(2, 1, 8, 2).IDATRows({{255, 0, 0, 0, 0, 255}}).IEND().Bytes();
  raster::TPxBitmap bitmap;
  TImageParams params;
  params.SetEXIF_Make("Camera maker");
  ASSERT_TRUE(Read(TestRawFile(9, 9, PXP_PIXEL_ENCODED, png), bitmap, params));
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(raster::GetPixelRGB24(bitmap, 0, 0), (TRGB{0, 0, 255}));
  // The size follows the decoded image, not the plug-in file's header.
  EXPECT_EQ(params.Width(), 2);
  EXPECT_EQ(params.FileType(), kTestRaw);
  // Set by the caller before the read; decoding the embedded image must not clear it.
  EXPECT_EQ(params.EXIF_Make(), "Camera maker");
  EXPECT_EQ(params.EXIF_Software(), "pixels");
}

TEST_F(PxPlugins, ThumbnailOfRawlibIsItsPreviewAndTheOptionsComeBack) {
  raster::TPxBitmap bitmap;
  TImageParams params;
  params.SetRAW_ExtraParams("-w");
  params.SetGetThumbnail(true);
  ASSERT_TRUE(Read(TestRawFile(2, 2, PXP_PIXEL_8G, {1, 2, 3, 4}), bitmap, params));
  // The file is 2 x 2, so a width of 1 shows that the preview came back instead of the picture.
  EXPECT_EQ(bitmap.Width(), 1);
  EXPECT_EQ(raster::GetPixelRGB24(bitmap, 0, 0), (TRGB{3, 2, 1}));
  // Both settings belong to the caller and must read as before once the call has ended.
  EXPECT_EQ(params.RAW_ExtraParams(), "-w");
  EXPECT_TRUE(params.GetThumbnail());
}

TEST_F(PxPlugins, DetectionAndTheImageIOObjectGoThroughThePlugin) {
  testsupport::ScratchDir dir;
  // Content tests run without a record: the plug-in checks that its buffer is left alone.
  const std::vector<uint8_t> file = TestRawFile(3, 1, PXP_PIXEL_24RGB, {10, 20, 30, 40, 50, 60, 70, 80, 90});
  raster::TPxMemStream stream(file);
  EXPECT_EQ(DetectStreamFormat(stream), kTestRaw);
  const std::vector<uint8_t> pack = {'T', 'W', 'P', 'K', 0, 0, 0, 0};
  raster::TPxMemStream packStream(pack);
  EXPECT_EQ(DetectStreamFormat(packStream), kTestPack);

  testsupport::WriteFileBytes(dir.File("in.trw"), file);
  TImageIO io;
  io.LoadFromFile(dir.File("in.trw"));
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(raster::GetPixelRGB24(*io.PxBitmap(), 1, 0), (TRGB{60, 50, 40}));
  // Written back through the plug-in: red, green, blue in the packed row.
  io.SaveToFile(dir.File("out.tr2"));
  ASSERT_FALSE(io.Aborting());
  // Equal to the last byte: the writer has to produce the same header, pixel code and row as
  // TestRawFile. The .tr2 name is the format's second extension.
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("out.tr2")), file);
}

// A stream whose reads fail.
class TFailingStream : public raster::TPxStream {
 public:
  // The exception's type matters: the test below expects exactly this type to reach the caller.
  int64_t Read(void*, int64_t) override { throw raster::EReadError("read failed"); }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, raster::TSeekOrigin) override { return 0; }
};

// In process, where the plug-in reads the stream itself (run apart, the stream is read first).
TEST_F(PxPlugins, StreamErrorsPassThroughAfterTheCallSequenceEnds) {
  platform::SetDecoderIsolation(false);
  TFailingStream failing;
  EXPECT_THROW(PXPTryImageStream(failing, kTestRaw), raster::EReadError);
  // The format's lock was released: the next call runs.
  const std::vector<uint8_t> file = TestRawFile(1, 1, PXP_PIXEL_8G, {1});
  raster::TPxMemStream stream(file);
  // Format 0 is one of the locked ones, so a lock still held after the exception would block this
  // call.
  EXPECT_TRUE(PXPTryImageStream(stream, kTestRaw));
  // A type that no plug-in has is answered with false, not with an exception.
  EXPECT_FALSE(PXPTryImageStream(stream, kPxFirstPluginFileType + 50));
}

TEST_F(PxPlugins, RawlibTakesOverCameraRawOnlyWhenItIsThere) {
  // SetUp has already registered rawlib. The restart removes it, so that the takeover can be seen
  // from its beginning.
  ImageIOShutdown();
  ImageIOStartup();
  RegisterFormatRows();
  testsupport::ScratchDir empty;
  // A folder without the library changes nothing: the built-in camera raw row and its extensions
  // stay.
  EXPECT_FALSE(UseRawLibPlugin(empty.Path().string()));
  EXPECT_NE(FileFormatInfoByType(pxftRAW), nullptr);
  EXPECT_EQ(FileFormatByExtension("cr2")->FileType, pxftRAW);

  EXPECT_TRUE(UseRawLibPlugin(platform::ProgramFolder()));
  // Once rawlib is in, the built-in camera raw row is gone.
  EXPECT_EQ(FileFormatInfoByType(pxftRAW), nullptr);
  EXPECT_TRUE(UseRawLibPlugin(platform::ProgramFolder()));  // once is enough
  // The repeated call answered true without registering rawlib's formats a second time.
  EXPECT_FALSE(PXPPluginByFileType(kPxFirstPluginFileType + 2).Found);
  // Its test file converts to a JPEG.
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir.File("in.trw"), TestRawFile(4, 2, PXP_PIXEL_8G, std::vector<uint8_t>(8, 128)));
  TImageIO io;
  io.LoadFromFile(dir.File("in.trw"));
  ASSERT_FALSE(io.Aborting());
  io.SaveToFile(dir.File("out.jpg"));
  ASSERT_FALSE(io.Aborting());
  TImageIO back;
  back.LoadFromFile(dir.File("out.jpg"));
  EXPECT_EQ(back.PxBitmap()->Width(), 4);
  EXPECT_EQ(back.PxBitmap()->Height(), 2);
}

// A camera-raw load, by name or from a stream, hands the file to the format that took the raw
// files over: its own load, with its file type, and no camera-raw steps after it.
TEST_F(PxPlugins, ACameraRawLoadIsTheLoadOfTheFormatThatTookRawFilesOver) {
  ImageIOShutdown();
  ImageIOStartup();
  RegisterFormatRows();
  ASSERT_TRUE(UseRawLibPlugin(platform::ProgramFolder()));
  testsupport::ScratchDir dir;
  const std::vector<uint8_t> file = TestRawFile(4, 2, PXP_PIXEL_8G, std::vector<uint8_t>(8, 128));
  // The extension .raw is not among the plug-in's own (TRW, TR2), so the name alone doesn't lead
  // to its format.
  testsupport::WriteFileBytes(dir.File("in.raw"), file);
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "stream");
    TImageIO io;
    // Made anew for both turns, so that the stream load starts at the first byte.
    raster::TPxMemStream stream(file);
    if (fromFile)
      LoadFromFileRAW(io, dir.File("in.raw"));
    else
      LoadFromStreamRAW(io, stream);
    ASSERT_FALSE(io.Aborting());
    // The type is the plug-in format's, not pxftRAW.
    EXPECT_EQ(io.Params().FileType(), kTestRaw);
    EXPECT_EQ(io.PxBitmap()->Width(), 4);
    EXPECT_EQ(io.PxBitmap()->Height(), 2);
  }
}

}  // namespace

namespace {

TEST_F(PxPlugins, TiffExifAfterTheRowsIsReadByTheProgramAndTurnsTheImage) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is not installed");
  // The third format of this library, at + 4, is the one that reads the file below.
  ASSERT_EQ(RegisterPXPPlugin("threeformats.so"), kPxFirstPluginFileType + 4);
  testsupport::ScratchDir dir;
  ASSERT_TRUE(imtest::Convert("-size 6x4 xc:lime -depth 8 -density 100 -units PixelsPerCentimeter -orient BottomRight '" +
                              dir.File("exif.tif") + "'"));
  // Two pixels, dark then light, then the TIFF structure.
  std::vector<uint8_t> file = TestRawFile(2, 1, PXP_PIXEL_8G, {10, 200});
  const std::vector<uint8_t> tiff = testsupport::ReadFileBytes(dir.File("exif.tif"));
  // The TIFF follows the two grey pixels directly; the header doesn't mention it.
  file.insert(file.end(), tiff.begin(), tiff.end());
  raster::TPxBitmap bitmap;
  TImageParams params;
  params.SetEnableAdjustOrientation(true);
  ASSERT_TRUE(Read(file, bitmap, params, false, kPxFirstPluginFileType + 4));
  EXPECT_TRUE(params.EXIF_HasEXIFData());
  // 100 x 2.54 = 254; converting twice would give 645.
  EXPECT_EQ(params.DpiX(), 254);  // 100 per centimetre, converted once
  // Reset to 1 after the turn, so that a later step doesn't turn the pixels again.
  EXPECT_EQ(params.EXIF_Orientation(), 1);
  EXPECT_EQ(raster::GetPixelRGB24(bitmap, 0, 0), (TRGB{200, 200, 200}));  // turned half round
}

}  // namespace

namespace {

// In process (run apart, every call has a process of its own).
TEST_F(PxPlugins, FormatsThatAreNotThreadSafeSeeOneCallSequenceAtATime) {
  // Without isolation the four threads share one loaded copy of the plug-in, so the format's lock
  // is what keeps their calls apart.
  platform::SetDecoderIsolation(false);
  const std::vector<uint8_t> file = TestRawFile(3, 1, PXP_PIXEL_24RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The threads count, and the checks run after the join on the test's own thread.
  std::atomic<int32_t> failures{0}, overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        raster::TPxBitmap bitmap;
        TImageParams params;
        if (!Read(file, bitmap, params)) ++failures;
        if (params.EXIF_Copyright() != "alone") ++overlaps;
        raster::TPxMemStream stream(file);
        // Format tests take the same lock as reads, so both kinds of call compete here: 100 of
        // each in all.
        if (!PXPTryImageStream(stream, kTestRaw)) ++failures;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
