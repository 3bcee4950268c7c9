// The image I/O object: its load and save frames around a test codec, the
// resolution steps, progress and finish, and the dispatch by name, content and type.
#include "imageio/formats/ImageIO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/imageio/ImageIOFixture.h"
#include "imageio/formats/PxBitmapIO.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "raster/colour/PxICC.h"
#include "raster/core/PxAbort.h"
#include "raster/edit/PxMask.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using Bytes = std::vector<uint8_t>;

namespace {

// The left operand is taken by value, so it can be extended and returned without changing the
// caller's vector.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Just enough for recognition by content. No picture follows, which does not matter because
// TestDecode never reads from the stream.
const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0};

// Abort returns normally with the progress record aborted, while the other failures leave by
// exception: Raise with a read error, Refuse with an EAbort that carries a message, SilentAbort
// with an EAbort that has none.
enum class TDecodeMode { Fill, Abort, Raise, Refuse, SilentAbort };

// What the test decoder does and saw.
struct TDecoderState {
  TDecodeMode Mode = TDecodeMode::Fill;
  // The defaults sit on either side of the limit: a load replaces 1 by 300 and keeps 2.
  int32_t DpiX = 1, DpiY = 2;
  int Calls = 0;
  // Two readings of the same question, taken before and after the process-wide switch is flipped.
  bool ManagedAtStart = false, ManagedAtEnd = false;
  // Stays -1 until the decoder runs.
  int64_t StartPosition = -1;
};
TDecoderState gDecoder;

// Fills a 4 x 3 raster with a mask whose top-left pixel is transparent, and
// reports progress 50; flips the colour-management switch while it runs.
void TestDecode(codecs::TPxDecodeArgs& a) {
  ++gDecoder.Calls;
  gDecoder.StartPosition = a.Stream.Position();
  // The throwing modes leave before the raster or the record is touched, but after the call is
  // counted. Progress 50 is not reported either.
  if (gDecoder.Mode == TDecodeMode::Raise) throw raster::EReadError("Stream read error");
  if (gDecoder.Mode == TDecodeMode::Refuse) throw raster::EAbort("Test images of this layout cannot be read");
  if (gDecoder.Mode == TDecodeMode::SilentAbort) throw raster::EAbort();
  gDecoder.ManagedAtStart = a.Params.IsColorManagementOn();
  // If the record looked at the switch each time it was asked, the two readings would differ. They
  // agree only when the load has settled the answer beforehand.
  raster::PxEnableColorManagement.store(!raster::PxEnableColorManagement.load());
  gDecoder.ManagedAtEnd = a.Params.IsColorManagementOn();
  a.Bitmap->Allocate(4, 3, raster::px24RGB);
  a.Bitmap->FillBytes(0x80);
  a.Params.SetWidth(4);
  a.Params.SetHeight(3);
  a.Params.SetDpiX(gDecoder.DpiX);
  a.Params.SetDpiY(gDecoder.DpiY);
  // The pointer is null when the caller wants no mask. Otherwise it points to the caller's
  // unique_ptr, which takes ownership of the new mask.
  if (a.AlphaMask != nullptr) {
    *a.AlphaMask = std::make_unique<raster::TPxMask>();
    (*a.AlphaMask)->AllocateBits(4, 3, 8);
    (*a.AlphaMask)->Fill(255);
    (*a.AlphaMask)->SetPixel(0, 0, 0);
  }
  a.Progress.Report(50);
  // The abort comes after the raster is filled and 50 is reported, so this mode models a decode
  // that fails late.
  if (gDecoder.Mode == TDecodeMode::Abort) a.Progress.Abort();
  a.ImageCount = 2;
}

// Writes one byte per pixel row; remembers the format it was handed.
raster::TPxPixelFormat gEncodedFormat = raster::pxnull;
bool gEncodedMask = false;
int32_t TestEncode(codecs::TPxEncodeArgs& a) {
  gEncodedFormat = a.Bitmap->PixelFormat();
  // A null mask pointer means that the save passed no alpha to the encoder.
  gEncodedMask = a.AlphaMask != nullptr;
  // The output length equals the raster's height, so a save of 2 rows must give exactly two 0x5A
  // bytes.
  const Bytes rows(size_t(a.Bitmap->Height()), 0x5A);
  a.Stream.WriteBuffer(rows);
  return 1;
}

class ImageIOTest : public imageio::testing::ImageIOModuleTest {
 protected:
  void SetUp() override {
    ImageIOModuleTest::SetUp();
    // These tests dispatch to a stand-in codec only: no built-in codec or row answers.
    ClearCodecTable();
    ClearFormatHandlers();
    // The decoder state is global, so mode and counters from the previous test must be wiped here.
    gDecoder = {};
    UseCodec(pxftPNG, TestDecode, TestEncode);
    // An empty loader row means the default steps. Tests that need other steps register the type
    // again, which replaces this row.
    RegisterFormatLoader(pxftPNG, {});
    // The null function sends the save through the table's encoder; the flags ask for the alpha
    // mask and for a raster check before anything is written.
    RegisterFormatSaver(pxftPNG, {nullptr, ssAlphaMask | ssCheckFirst});
    fIO.OnProgress = [this](void* sender, int32_t percent) {
      EXPECT_EQ(sender, &fIO);
      fProgress.push_back(percent);
    };
    fIO.OnFinishWork = [this](void* sender) {
      EXPECT_EQ(sender, &fIO);
      ++fFinished;
    };
  }
  void TearDown() override {
    // Each completed TestDecode leaves the process-wide switch flipped, so it is set to a known
    // value for the tests that follow.
    raster::PxEnableColorManagement.store(false);
    ImageIOModuleTest::TearDown();
  }
  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::string path = fDir.File(name);
    testsupport::WriteFileBytes(path, bytes);
    return path;
  }

  testsupport::ScratchDir fDir;
  TImageIO fIO;
  std::vector<int32_t> fProgress;
  int fFinished = 0;
};

// Three foreign bytes precede the image and the stream stands behind them. Recognition has to look
// ahead from there and hand the decoder position 3, neither 0 nor the place where the look ahead
// ended.
TEST_F(ImageIOTest, StreamLoadRunsTheWholeFrame) {
  const Bytes bytes = Bytes{1, 2, 3} + kPng;
  raster::TPxMemStream stream(bytes.data(), int64_t(bytes.size()));
  stream.SetPosition(3);
  // A name left by an earlier file load must not survive a stream load, which has no file.
  fIO.Params().SetFileName(u"old.png");
  fIO.LoadFromStream(stream);

  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(gDecoder.StartPosition, 3);
  raster::TPxBitmap& b = *fIO.PxBitmap();
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 3);
  // The decoder's separate mask has become the raster's alpha channel: 0 at the top left, 255
  // beside it.
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannel()->GetScanline(0)[0], 0);
  EXPECT_EQ(b.AlphaChannel()->GetScanline(0)[1], 255);
  // Below 2 dpi becomes the default; 2 is kept.
  EXPECT_EQ(fIO.Params().DpiX(), 300);
  EXPECT_EQ(fIO.Params().DpiY(), 2);
  EXPECT_EQ(fIO.Params().FileType(), pxftPNG);
  EXPECT_EQ(fIO.Params().FileName(), u"");
  // The decoder reports 50; the closing 100 comes from the finish step.
  EXPECT_EQ(fProgress, (std::vector<int32_t>{50, 100}));
  EXPECT_EQ(fFinished, 1);
}

// An abort is told through the flag alone, while an exception also reaches the caller. The finish
// callback runs once in both cases.
TEST_F(ImageIOTest, FailuresReportThroughAbortingAndStillFinish) {
  raster::TPxMemStream stream(kPng.data(), int64_t(kPng.size()));
  gDecoder.Mode = TDecodeMode::Abort;
  fIO.LoadFromStream(stream);
  EXPECT_TRUE(fIO.Aborting());
  EXPECT_EQ(fFinished, 1);

  // A raising reader: the finish step runs, then the exception reaches the caller.
  gDecoder.Mode = TDecodeMode::Raise;
  stream.SetPosition(0);
  EXPECT_THROW(fIO.LoadFromStream(stream), raster::EReadError);
  EXPECT_EQ(fFinished, 2);
  // Raise throws before the decoder reports 50, so this 100 can come only from the finish step.
  EXPECT_EQ(fProgress.back(), 100);
}

// A reader that refuses with a message leaves it as the reason of the failed decode, for the
// caller's one line about the file; a silent abort leaves none, and a reason kept before
// (by a decoder run apart) stands.
TEST_F(ImageIOTest, AReadersRefusalIsKeptAsTheReasonOfTheFailedDecode) {
  raster::TPxMemStream stream(kPng.data(), int64_t(kPng.size()));
  const std::string why = "Test images of this layout cannot be read";
  // A read error keeps no reason even though it has a message; only the refusal's text is kept. In
  // the last case the reason stored first wins over the later refusal.
  const struct {
    TDecodeMode Mode;
    const char* KeptBefore;
    std::string Reason;
  } cases[] = {{TDecodeMode::Refuse, "", why},
               {TDecodeMode::SilentAbort, "", ""},
               {TDecodeMode::Raise, "", ""},
               {TDecodeMode::Refuse, "the test decoder crashed (signal 11)", "the test decoder crashed (signal 11)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Mode));
    // Taking the reason also clears it, so nothing left by the previous case can block or imitate
    // this one's.
    TakeDecodeFailure();
    KeepDecodeFailure(c.KeptBefore);
    gDecoder.Mode = c.Mode;
    stream.SetPosition(0);
    EXPECT_ANY_THROW(fIO.LoadFromStream(stream));
    EXPECT_EQ(TakeDecodeFailure(), c.Reason);
  }
  // One finish for each of the four cases, although every load ended in an exception.
  EXPECT_EQ(fFinished, 4);
}

TEST_F(ImageIOTest, UnrecognisedStreamChangesNothing) {
  const Bytes text = {'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'};
  raster::TPxMemStream stream(text.data(), int64_t(text.size()));
  // Aborting and the type 77 are set beforehand as markers: a load that reset either of them
  // before recognising the content would show here.
  fIO.SetAborting(true);
  fIO.Params().SetFileType(77);
  fIO.LoadFromStream(stream);
  EXPECT_TRUE(fIO.Aborting());
  EXPECT_EQ(fIO.Params().FileType(), 77);
  EXPECT_TRUE(fIO.PxBitmap()->IsEmpty());
  EXPECT_EQ(fFinished, 0);
  EXPECT_EQ(gDecoder.Calls, 0);
}

// The entry points differ without a raster. The stream load ends with Aborting clear and still
// finishes, the load by type sets Aborting under lsCheckFirst, and LoadFromFile leaves the flag as
// it was.
TEST_F(ImageIOTest, WithoutARasterNothingIsReadOrOpened) {
  raster::TPxMemStream stream(kPng.data(), int64_t(kPng.size()));
  fIO.SetAttachedPxBitmap(nullptr);
  fIO.LoadFromStream(stream);
  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(gDecoder.Calls, 0);
  EXPECT_EQ(fFinished, 1);

  // A loader that checks the raster first leaves Aborting set and opens nothing
  // (the file does not even exist).
  RegisterFormatLoader(pxftPNG, {nullptr, kPxCommonLoadSteps | lsCheckFirst});
  EXPECT_NO_THROW(fIO.LoadFromFileFormat(fDir.File("missing.png"), pxftPNG));
  EXPECT_TRUE(fIO.Aborting());
  // LoadFromFile does nothing at all without a raster.
  fIO.SetAborting(false);
  fIO.LoadFromFile(fDir.File("missing.png"));
  EXPECT_FALSE(fIO.Aborting());
}

// The open error is raised either way; lsOpenAbort decides only whether Aborting is set when it
// leaves. With the default row the flag stays clear.
TEST_F(ImageIOTest, MissingFilesRaiseWithAbortingAsTheLoaderSetsIt) {
  RegisterFormatLoader(pxftPNG, {nullptr, kPxCommonLoadSteps | lsOpenAbort});
  EXPECT_THROW(fIO.LoadFromFile(fDir.File("missing.png")), raster::EFOpenError);
  EXPECT_TRUE(fIO.Aborting());

  RegisterFormatLoader(pxftPNG, {});
  fIO.SetAborting(false);
  EXPECT_THROW(fIO.LoadFromFile(fDir.File("missing.png")), raster::EFOpenError);
  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(gDecoder.Calls, 0);
}

TEST_F(ImageIOTest, FileLoadsRecordTheNameAndTheType) {
  // The name tests two things at once: an extension in capitals must still select PNG, and a UTF-8
  // path must arrive in the record as UTF-16.
  const std::string path = WriteFile("Bild-ü.PNG", kPng);
  fIO.LoadFromFile(path);
  EXPECT_FALSE(fIO.Aborting());
  const std::u16string name = fIO.Params().FileName();
  // The scratch directory comes first in the path, so only the last 10 code units, the file name
  // itself, are compared.
  EXPECT_EQ(name.substr(name.size() - 10), u"Bild-\u00fc.PNG");
  EXPECT_EQ(fIO.Params().FileType(), pxftPNG);

  // By content when the extension does not tell.
  const std::string unnamed = WriteFile("picture.bin", kPng);
  fIO.LoadFromFileAuto(unnamed);
  // The second decoder call proves that the .bin file was recognised by its bytes.
  EXPECT_EQ(gDecoder.Calls, 2);
}

// None of these names leads to an exception, although no such files exist: an empty name, an
// unknown extension, a film, a web address and a document all end with Aborting set and one
// finish.
TEST_F(ImageIOTest, NamesThatCannotBeReadSetAborting) {
  for (const std::string& name : {std::string(), fDir.File("a.xyz"), fDir.File("movie.avi"),
                                 std::string("HTTPS://example.org/a.png"), fDir.File("doc.pdf")}) {
    fIO.SetAborting(false);
    fFinished = 0;
    fIO.LoadFromFile(name);
    EXPECT_TRUE(fIO.Aborting()) << name;
    EXPECT_EQ(fFinished, 1) << name;
  }
  fIO.SetAborting(false);
  // A null pointer with a claimed length of 10 must be refused before it is read.
  fIO.LoadFromBuffer(nullptr, 10, 0);
  EXPECT_TRUE(fIO.Aborting());
}

// The load turns the process default into a fixed answer for its duration. The decoder switches
// the global flag from true to false midway and still reads true the second time; afterwards the
// record says cmProcessDefault again.
TEST_F(ImageIOTest, ALoadDecidesColourManagementOnceAndRestoresTheRecord) {
  raster::TPxMemStream stream(kPng.data(), int64_t(kPng.size()));
  raster::PxEnableColorManagement.store(true);
  fIO.LoadFromStream(stream);
  EXPECT_TRUE(gDecoder.ManagedAtStart);
  EXPECT_TRUE(gDecoder.ManagedAtEnd);  // the switch changed during the load
  EXPECT_EQ(fIO.Params().ColorManagement(), cmProcessDefault);

  // An explicit choice by the caller must also come out of the load unchanged.
  fIO.Params().SetColorManagement(cmOff);
  stream.SetPosition(0);
  fIO.LoadFromStream(stream);
  EXPECT_FALSE(gDecoder.ManagedAtStart);
  EXPECT_EQ(fIO.Params().ColorManagement(), cmOff);
}

// The printed size is kept while the two resolutions become equal. In the first case 100 pixels at
// 200 dpi become 100 / 200 x 100 = 50 at 100 dpi; in the second the height goes from 100 to 100 /
// 200 x 100 = 50.
TEST_F(ImageIOTest, AdjustDPIMakesPixelsSquare) {
  struct TCase {
    int32_t Width, Height, DpiX, DpiY;
    int32_t NewWidth, NewHeight, NewDpi;
  };
  const TCase cases[] = {
      {100, 100, 200, 100, 50, 100, 100},
      {200, 100, 100, 200, 200, 50, 100},
      {3, 7, 300, 301, 3, 7, 301},  // 3 / 300 x 301 truncates to 3
  };
  for (const TCase& c : cases) {
    for (bool filtered : {false, true}) {
      fIO.FilteredAdjustDPI = filtered;
      fIO.PxBitmap()->Allocate(c.Width, c.Height, raster::px8g);
      // The call alone gives the raster an alpha channel, so that there is one to be resized along
      // with the pixels.
      fIO.PxBitmap()->AlphaChannel();
      TImageParams& p = fIO.Params();
      p.SetWidth(c.Width);
      p.SetHeight(c.Height);
      p.SetDpiX(c.DpiX);
      p.SetDpiY(c.DpiY);
      fIO.AdjustDPI();
      EXPECT_EQ(fIO.PxBitmap()->Width(), c.NewWidth);
      EXPECT_EQ(fIO.PxBitmap()->Height(), c.NewHeight);
      EXPECT_EQ(fIO.PxBitmap()->AlphaChannel()->Width(), c.NewWidth);
      // Filtered resizing turns the 8 bit raster into 24 bit RGB; unfiltered resizing keeps the
      // pixel format.
      EXPECT_EQ(fIO.PxBitmap()->PixelFormat(), filtered ? raster::px24RGB : raster::px8g);
      EXPECT_EQ(p.Width(), c.NewWidth);
      EXPECT_EQ(p.Height(), c.NewHeight);
      EXPECT_EQ(p.DpiX(), c.NewDpi);
      EXPECT_EQ(p.DpiY(), c.NewDpi);
    }
  }
}

// The order matters: the 0 must first become 300, since a zero resolution gives no usable scale.
// Then 3 rows at 150 dpi become 3 / 150 x 300 = 6 rows at 300 dpi.
TEST_F(ImageIOTest, AutoAdjustDPIRunsAfterTheDefaultResolution) {
  raster::TPxMemStream stream(kPng.data(), int64_t(kPng.size()));
  gDecoder.DpiX = 0;  // becomes 300
  gDecoder.DpiY = 150;
  fIO.AutoAdjustDPI = true;
  fIO.LoadFromStream(stream);
  EXPECT_EQ(fIO.PxBitmap()->Width(), 4);
  EXPECT_EQ(fIO.PxBitmap()->Height(), 6);
  EXPECT_EQ(fIO.Params().DpiY(), 300);
}

// A type that has a row and an encoder is written, one byte for each of the 2 rows. Everything
// else must set Aborting without raising, and a refused file save must not leave an empty file
// behind.
TEST_F(ImageIOTest, SavesWriteThroughTheirRowOrSetAborting) {
  raster::TPxBitmap& b = *fIO.PxBitmap();
  b.Allocate(5, 2, raster::px24RGB);
  b.AlphaChannel();
  raster::TPxMemoryStream out;
  fIO.SaveToStream(out, pxftPNG);
  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(out.Bytes(), Bytes(2, 0x5A));
  EXPECT_TRUE(gEncodedMask);
  EXPECT_EQ(fFinished, 1);

  const std::string png = fDir.File("out.png");
  fIO.SaveToFile(png);
  EXPECT_EQ(testsupport::ReadFileBytes(png), Bytes(2, 0x5A));
  EXPECT_EQ(fIO.Params().FileType(), pxftPNG);

  // Types with their own saver but no row yet, and types nothing can write.
  for (int32_t type : {int32_t(pxftJPEG), int32_t(pxftCUR), int32_t(pxftDICOM), 9999}) {
    // Cleared before each attempt, so the flag seen afterwards belongs to this type and not to the
    // one before.
    fIO.SetAborting(false);
    fIO.SaveToStream(out, type);
    EXPECT_TRUE(fIO.Aborting()) << type;
  }
  fIO.SetAborting(false);
  fIO.SaveToFile(fDir.File("out.dcm"));
  EXPECT_TRUE(fIO.Aborting());
  EXPECT_FALSE(std::filesystem::exists(fDir.File("out.dcm")));
  // Built-in entries reached through the registry (".xif", ".pix") fail and create no file.
  for (const char* name : {"out.xif", "out.pix"}) {
    fIO.SetAborting(false);
    fIO.SaveToFile(fDir.File(name));
    EXPECT_TRUE(fIO.Aborting()) << name;
    EXPECT_FALSE(std::filesystem::exists(fDir.File(name))) << name;
  }
}

TEST_F(ImageIOTest, SaveConvertsToTwentyFourBitsWhereTheRowAsks) {
  // ssTo24Or1 turns the 8 bit raster into 24 bits and leaves 1 bit alone. ssKeep48InFile makes the
  // difference between stream and file: 48 bits are reduced for a stream and kept for a file.
  RegisterFormatSaver(pxftPNG, {nullptr, ssTo24Or1 | ssKeep48InFile | ssCheckFirst});
  raster::TPxBitmap& b = *fIO.PxBitmap();
  raster::TPxMemoryStream out;
  const struct {
    raster::TPxPixelFormat From, ToStream, ToFile;
  } cases[] = {
      {raster::px8g, raster::px24RGB, raster::px24RGB},
      {raster::px1g, raster::px1g, raster::px1g},
      {raster::px48RGB, raster::px24RGB, raster::px48RGB},
  };
  for (const auto& c : cases) {
    b.Allocate(3, 3, c.From);
    fIO.SaveToStream(out, pxftPNG);
    EXPECT_EQ(gEncodedFormat, c.ToStream);
    // Allocated again because a save may convert the attached raster itself, which would hide the
    // original format from the file case.
    b.Allocate(3, 3, c.From);
    fIO.SaveToFile(fDir.File("x.png"));
    EXPECT_EQ(gEncodedFormat, c.ToFile);
  }

  // Without a raster the file is not created and Aborting stays set.
  fIO.SetAttachedPxBitmap(nullptr);
  // With ssCheckFirst the raster is checked before the file is created, hence no file at all.
  fIO.SaveToFile(fDir.File("none.png"));
  EXPECT_TRUE(fIO.Aborting());
  EXPECT_FALSE(std::filesystem::exists(fDir.File("none.png")));
}

// ---- plug-in formats -----------------------------------------------------------

constexpr int32_t kPluginType = kPxFirstPluginFileType + 7;

// A stream shorter than three bytes makes Read return less than 3 and the answer is false, without
// an exception.
bool TryPlugin(raster::TPxStream& s, int32_t) {
  uint8_t head[3] = {};
  return s.Read(head, 3) == 3 && head[0] == 'P' && head[1] == 'L' && head[2] == 'G';
}
void ReadPlugin(raster::TPxStream&, raster::TPxBitmap* bitmap, TImageParams& params, codecs::TProgressRec&, bool) {
  bitmap->Allocate(2, 2, raster::px8g);
  // 1 is below the limit at which the other load path puts in 300, so it shows whether that step
  // ran.
  params.SetDpiX(1);
}
void ReadRaising(raster::TPxStream&, raster::TPxBitmap*, TImageParams&, codecs::TProgressRec&, bool) {
  // An exception from outside the raster library's own types, as foreign code might throw.
  throw std::runtime_error("plug-in failure");
}
void WritePlugin(raster::TPxStream& s, raster::TPxBitmap* bitmap, TImageParams&, codecs::TProgressRec&) {
  // The single byte written is the pixel format received, so the output itself tells what the save
  // handed over.
  const uint8_t format = uint8_t(bitmap->PixelFormat());
  s.WriteBuffer(&format, 1);
}

class ImageIOPluginTest : public ImageIOTest {
 protected:
  // The reader is the part that varies between tests; the entry keeps the same type, extension,
  // recogniser and writer.
  void Register(codecs::TPxReadImageStream read) {
    auto entry = std::make_unique<TPxFileFormatInfo>();
    entry->FileType = kPluginType;
    entry->FullName = "Test plug-in";
    entry->Extensions = "PLG";
    entry->ReadFunction = read;
    entry->WriteFunction = WritePlugin;
    entry->TryFunction = TryPlugin;
    // The registry takes ownership, so the entry must be filled in completely before this call.
    RegisterFileFormat(std::move(entry));
  }
  const Bytes fContent = {'P', 'L', 'G', 0, 0, 0};
};

// The stream has no name, so TryPlugin has to recognise it by its first three bytes. The reader
// never sets the type; the load fills it in from the registry entry.
TEST_F(ImageIOPluginTest, PluginsReadThroughTheirRegistryEntry) {
  Register(ReadPlugin);
  raster::TPxMemStream stream(fContent.data(), int64_t(fContent.size()));
  fIO.LoadFromStream(stream);
  EXPECT_EQ(fIO.PxBitmap()->Width(), 2);
  EXPECT_EQ(fIO.Params().FileType(), kPluginType);
  EXPECT_EQ(fIO.Params().DpiX(), 1);  // no default resolution on this path
  EXPECT_EQ(fFinished, 1);

  const std::string path = WriteFile("a.plg", fContent);
  fIO.LoadFromFile(path);
  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(fIO.Params().FileType(), kPluginType);
  EXPECT_FALSE(fIO.Params().FileName().empty());
}

// The same exception has two outcomes: LoadFromFile swallows it and sets Aborting, while
// LoadFromFileFormat passes it on. Both run the finish step, hence 2.
TEST_F(ImageIOPluginTest, ARaisingPluginFailsByNameAndRaisesByType) {
  Register(ReadRaising);
  const std::string path = WriteFile("a.plg", fContent);
  EXPECT_NO_THROW(fIO.LoadFromFile(path));
  EXPECT_TRUE(fIO.Aborting());
  EXPECT_THROW(fIO.LoadFromFileFormat(path, kPluginType), std::runtime_error);
  EXPECT_EQ(fFinished, 2);
}

// The raster starts with 8 bits, yet the writer must receive 24, both for a stream and for a file
// chosen by its extension.
TEST_F(ImageIOPluginTest, PluginsWriteTwentyFourBitRasters) {
  Register(ReadPlugin);
  fIO.PxBitmap()->Allocate(2, 2, raster::px8g);
  raster::TPxMemoryStream out;
  fIO.SaveToStream(out, kPluginType);
  EXPECT_EQ(out.Bytes(), Bytes{uint8_t(raster::px24RGB)});
  fIO.SaveToFile(fDir.File("b.plg"));
  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(testsupport::ReadFileBytes(fDir.File("b.plg")), Bytes{uint8_t(raster::px24RGB)});
  EXPECT_EQ(fIO.Params().FileType(), kPluginType);
}

// ---- the raster's own reading and writing ---------------------------------------

TEST_F(ImageIOTest, BitmapReadAndWriteUseATemporaryObject) {
  const std::string path = WriteFile("in.png", kPng);
  raster::TPxBitmap bitmap;
  TImageParams params;
  params.SetImageIndex(0);
  // The result is the Aborting flag, so false means success. Type and resolution come back through
  // the caller's record.
  EXPECT_FALSE(ReadBitmap(bitmap, path, &params));
  EXPECT_EQ(bitmap.Width(), 4);
  EXPECT_EQ(params.FileType(), pxftPNG);
  EXPECT_EQ(params.DpiX(), 300);

  raster::TPxMemoryStream out;
  WriteBitmap(bitmap, out, pxftPNG, &params);
  // The bitmap read above is 4 x 3, so the encoder writes three bytes.
  EXPECT_EQ(out.Bytes(), Bytes(3, 0x5A));

  gDecoder.Mode = TDecodeMode::Abort;
  raster::TPxMemStream stream(kPng.data(), int64_t(kPng.size()));
  // An aborted decode is answered with true and no exception, here without a parameter record.
  EXPECT_TRUE(ReadBitmap(bitmap, stream));
}

}  // namespace
