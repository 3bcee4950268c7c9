// Content detection of streams and files: the fixed tests with their size
// limits, the codecs' probes and plug-in tests, and the extension rules.
#include "imageio/formats/PxFormatDetection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/imageio/ImageIOFixture.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxStream.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using Bytes = std::vector<uint8_t>;

namespace {

// The bytes of a literal, embedded zeros included (not the closing one).
template <size_t N>
Bytes Text(const char (&s)[N]) {
  // N counts the closing zero of the literal, so N - 1 drops just that one. Text("TIFF\0") has N =
  // 6 and gives five bytes, the written zero among them.
  return Bytes(s, s + N - 1);
}

// Head followed by filler bytes up to Size (filler 'x' matches no test).
Bytes Padded(Bytes head, size_t size) {
  // Taking the larger size keeps a long head whole, since a plain resize could cut it. kJpegHead
  // has 11 bytes, so padding it to 64 adds 53.
  head.resize(std::max(size, head.size()), 'x');
  return head;
}

Bytes Junk(size_t n) { return Bytes(n, 'x'); }

// The left operand is taken by value and extended, which leaves the shared constants untouched
// when sums are chained.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kJpegHead = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
const Bytes kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

int32_t Detect(const Bytes& bytes) {
  raster::TPxMemStream stream(bytes.data(), int64_t(bytes.size()));
  return DetectStreamFormat(stream);
}

class PxFormatDetectionTest : public imageio::testing::ImageIOModuleTest {};

struct TCase {
  const char* What;
  Bytes Content;
  int32_t Expected;
};

TEST_F(PxFormatDetectionTest, FixedTestsHonourTheirSignaturesAndSizeLimits) {
  const Bytes pcxHeader = {0x0A, 5};
  // Many rows come in pairs on either side of a limit: a JPEG start is found after 149 junk bytes
  // but not after 150, PNG needs 9 bytes, the stream headers 13, GIF 14, BMP 15 and a PCX file
  // header 129. Whoever moves a limit has to move both rows of its pair.
  const TCase cases[] = {
      {"JPEG at the start", Padded(kJpegHead, 64), pxftJPEG},
      {"JPEG after 149 junk bytes", Junk(149) + kJpegHead, pxftJPEG},
      {"JPEG after 150 junk bytes", Junk(150) + kJpegHead, pxftUnknown},
      {"PNG signature", Padded(kPngSignature, 9), pxftPNG},
      {"PNG in 8 bytes", kPngSignature, pxftUnknown},
      {"PNG by its first four bytes", Padded({0x89, 'P', 'N', 'G'}, 16), pxftPNG},
      {"JFIF stream header", Padded(Text("JFIF\0"), 13), pxftJPEG},
      {"JFIF tag not ended by zero", Padded(Text("JFIFx"), 13), pxftUnknown},
      {"stream header in 12 bytes", Padded(Text("TIFF\0"), 12), pxftUnknown},
      {"TIFF stream header", Padded(Text("TIFF\0"), 13), pxftTIFF},
      {"PCX2 stream header", Padded(Text("PCX2\0"), 13), pxftPCX},
      {"old PCX header", Padded(Text("PCX\0"), 5), pxftPCX},
      {"PCX followed by a letter", Padded(Text("PCXA"), 64), pxftUnknown},
      {"PCX file header", Padded(pcxHeader, 129), pxftPCX},
      {"PCX file header in 128 bytes", Padded(pcxHeader, 128), pxftUnknown},
      {"PCX version 6", Padded({0x0A, 6}, 200), pxftUnknown},
      {"GIF", Padded(Text("GIF89a"), 14), pxftGIF},
      {"GIF in 13 bytes", Padded(Text("GIF89a"), 13), pxftUnknown},
      {"BMP", Padded(Text("BM"), 15), pxftBMP},
      {"BMP in 14 bytes", Padded(Text("BM"), 14), pxftUnknown},
      {"JP2 signature box", Padded({0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, 40), pxftJP2},
      {"J2K code stream", Padded({0xFF, 0x4F, 0xFF, 0x51}, 40), pxftJ2K},
      {"AVI", Padded(Text("RIFF\x10\0\0\0AVI LIST"), 40), pxftAVI},
      {"WAVE is not AVI", Padded(Text("RIFF\x10\0\0\0WAVEfmt "), 40), pxftUnknown},
      {"plain text", Text("just some words of text, nothing more"), pxftUnknown},
      {"empty", {}, pxftUnknown},
  };
  for (const TCase& c : cases) EXPECT_EQ(Detect(c.Content), c.Expected) << c.What;
}

TEST_F(PxFormatDetectionTest, DetectsFromThePositionAndRestoresIt) {
  const Bytes bytes = Junk(20) + kPngSignature + Junk(20);
  raster::TPxMemStream stream(bytes.data(), int64_t(bytes.size()));
  // From here 28 bytes remain, enough for the PNG test. The signature is at the position and not
  // at the start of the stream, so a test that read from 0 would miss it.
  stream.SetPosition(20);
  EXPECT_EQ(DetectStreamFormat(stream), pxftPNG);
  EXPECT_EQ(stream.Position(), 20);
  stream.SetPosition(int64_t(bytes.size()));
  EXPECT_EQ(DetectStreamFormat(stream), pxftUnknown);
  EXPECT_EQ(stream.Position(), int64_t(bytes.size()));
}

TEST_F(PxFormatDetectionTest, FindJpegStartGivesTheAbsolutePosition) {
  const Bytes bytes = Junk(30) + Junk(149) + kJpegHead;
  raster::TPxMemStream stream(bytes.data(), int64_t(bytes.size()));
  stream.SetPosition(30);
  // The result counts from the start of the stream: 30 + 149 = 179, not the distance 149.
  EXPECT_EQ(FindJpegStart(stream), 179);
  EXPECT_EQ(stream.Position(), 30);
  // One byte earlier the marker is 150 bytes away, one more than the search allows, so the answer
  // is -1.
  stream.SetPosition(29);
  EXPECT_EQ(FindJpegStart(stream), -1);
  EXPECT_EQ(stream.Position(), 29);
}

TEST_F(PxFormatDetectionTest, AviHasNoRegistryEntry) {
  // "RIFF", four size bytes and "AVI " already make 12 bytes, so nothing is padded and this is the
  // bare header.
  EXPECT_EQ(Detect(Padded(Text("RIFF\x10\0\0\0AVI "), 12)), pxftAVI);
  // A detected type need not have a registry entry, so a caller has to expect null when it looks
  // one up.
  EXPECT_EQ(FileFormatInfoByType(pxftAVI), nullptr);
  EXPECT_EQ(FileFormatExtensionCount(pxftAVI), 0);
}

// ---- probes of the codec table ------------------------------------------------

bool StartsWithIcon(raster::TPxStream& s) {
  uint8_t head[4] = {};
  // The count is compared first, so a stream shorter than four bytes fails here. The stream is
  // left where the read ended, and the probes below do the same; putting it back is the detector's
  // job.
  return s.Read(head, 4) == 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0;
}
bool StartsWithII(raster::TPxStream& s) {
  uint8_t head[4] = {};
  // The fourth byte is read but not compared. Both kTiff and kRawTiff pass this probe.
  return s.Read(head, 4) == 4 && head[0] == 'I' && head[1] == 'I' && head[2] == 42;
}
bool HasRawMaker(raster::TPxStream& s) {
  uint8_t head[8] = {};
  // Byte 4 is what separates the two TIFF samples: it is 'R' in kRawTiff and 8 in kTiff.
  return s.Read(head, 8) == 8 && head[4] == 'R';
}
bool RaisingProbe(raster::TPxStream& s) {
  // Moving before raising means that the position has to be restored on the error path as well.
  s.Seek(3, raster::TSeekOrigin::soCurrent);
  throw raster::EReadError("Stream read error");
}

const Bytes kIcon = Padded({0, 0, 1, 0, 1, 0}, 64);
const Bytes kTiff = Padded({'I', 'I', 42, 0, 8, 0, 0, 0}, 64);
const Bytes kRawTiff = Padded({'I', 'I', 42, 0, 'R', 0, 0, 0}, 64);

TEST_F(PxFormatDetectionTest, CodecProbesRunInOrderAndNeverMoveTheStream) {
  UseProbe(pxftICO, StartsWithIcon);
  UseProbe(pxftTIFF, StartsWithII);
  // A probe that raises must not spoil detection: the icon and the TIFF below are still named with
  // this one installed.
  UseProbe(pxftDICOM, RaisingProbe);
  EXPECT_EQ(Detect(kIcon), pxftICO);
  EXPECT_EQ(Detect(kTiff), pxftTIFF);

  // A TIFF-structured camera raw file is not TIFF; the camera-raw test names it.
  SetCameraRawTIFFProbe(HasRawMaker);
  // StartsWithII accepts these bytes, but the camera-raw check set above overrules it. No probe
  // for pxftRAW is installed yet, so nothing else claims the content.
  EXPECT_EQ(Detect(kRawTiff), pxftUnknown);
  UseProbe(pxftRAW, HasRawMaker);
  EXPECT_EQ(Detect(kRawTiff), pxftRAW);
  // Byte 4 is 8 here, so the camera-raw check stays out of the way and plain TIFF is still found.
  EXPECT_EQ(Detect(kTiff), pxftTIFF);
  // The check is set globally and would otherwise go on ruling out TIFF content after this test.
  SetCameraRawTIFFProbe(nullptr);
}

// A plug-in entry's content test: answers for "MYFM" and otherwise reads past the head.
bool TryMyFormat(raster::TPxStream& s, int32_t) {
  uint8_t head[4] = {};
  // The view is given its length because head has no closing zero.
  const bool found = s.Read(head, 4) == 4 && std::string_view(reinterpret_cast<char*>(head), 4) == "MYFM";
  // The seek happens on a match too, so the position check after a successful detection proves
  // that the detector restores it.
  s.Seek(100, raster::TSeekOrigin::soCurrent);
  return found;
}
// This raises a standard exception and not the stream's own EReadError, so detection has to catch
// more than stream errors.
bool TryRaising(raster::TPxStream&, int32_t) { throw std::runtime_error("plug-in failure"); }

// The caller gets sole ownership and passes it on to RegisterFileFormat. tryFn may be null for an
// entry that is to be found by its extension alone.
std::unique_ptr<TPxFileFormatInfo> PluginEntry(int32_t type, const char* extensions, codecs::TPxTryImageStream tryFn) {
  auto entry = std::make_unique<TPxFileFormatInfo>();
  entry->FileType = type;
  entry->FullName = "Test plug-in";
  entry->Extensions = extensions;
  entry->TryFunction = tryFn;
  entry->ReadFunction = InternalReadMarker;
  return entry;
}

TEST_F(PxFormatDetectionTest, PluginTestsAnswerAfterTheBuiltInTests) {
  RegisterFileFormat(PluginEntry(kPxFirstPluginFileType, "MYF", TryMyFormat));
  const Bytes mine = Padded(Text("MYFM"), 32);
  raster::TPxMemStream stream(mine.data(), int64_t(mine.size()));
  stream.SetPosition(0);
  EXPECT_EQ(DetectStreamFormat(stream), kPxFirstPluginFileType);
  EXPECT_EQ(stream.Position(), 0);
  // Built-in tests come first: a PNG stays PNG whatever the plug-in says.
  EXPECT_EQ(Detect(Padded(kPngSignature, 16)), pxftPNG);

  // A plug-in test that raises ends detection with nothing found.
  RegisterFileFormat(PluginEntry(kPxFirstPluginFileType + 1, "", TryRaising));
  // This entry would answer for "MYFM" content; removing it leaves the raising test as the only
  // plug-in test.
  UnregisterFileFormat(kPxFirstPluginFileType);
  raster::TPxMemStream again(mine.data(), int64_t(mine.size()));
  // A start other than 0 makes a missing restore visible after the exception.
  again.SetPosition(5);
  EXPECT_EQ(DetectStreamFormat(again), pxftUnknown);
  EXPECT_EQ(again.Position(), 5);
}

// ---- files ---------------------------------------------------------------------

class DetectFileFormatTest : public PxFormatDetectionTest {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = fDir.File(name);
    testsupport::WriteFileBytes(path, bytes);
    return path;
  }
  // The framework builds a new fixture for each test, so file names used in different tests do not
  // meet in one folder.
  testsupport::ScratchDir fDir;
};

TEST_F(DetectFileFormatTest, ContentMustAgreeWithTheExtensionWhenVerified) {
  UseProbe(pxftICO, StartsWithIcon);
  struct TFileCase {
    const char* Name;
    Bytes Content;
    int32_t Unverified, Verified;
  };
  // Without verification the content alone decides. With it, the content must also fit the
  // extension: PNG bytes in "png.jpg" drop from pxftPNG to pxftUnknown, and a name without an
  // extension has nothing to agree with and fails too. Icon bytes become pxftCUR only for ".cur"
  // and only when verified.
  const TFileCase cases[] = {
      {"photo.jpg", Junk(10) + kJpegHead, pxftJPEG, pxftJPEG},
      {"photo.JPEG", Junk(10) + kJpegHead, pxftJPEG, pxftJPEG},
      {"png.jpg", Padded(kPngSignature, 64), pxftPNG, pxftUnknown},
      {"notes.jpg", Text("hello, this is text\n"), pxftUnknown, pxftUnknown},
      {"noext", Padded(kPngSignature, 64), pxftPNG, pxftUnknown},
      {"icon.cur", kIcon, pxftICO, pxftCUR},
      {"icon.ico", kIcon, pxftICO, pxftICO},
      // An icon named .png is no PNG: the extension decides only between icon and cursor.
      {"icon.png", kIcon, pxftICO, pxftUnknown},
  };
  for (const TFileCase& c : cases) {
    const std::string path = Write(c.Name, c.Content);
    EXPECT_EQ(DetectFileFormat(path, false), c.Unverified) << c.Name;
    EXPECT_EQ(DetectFileFormat(path, true), c.Verified) << c.Name;
  }
}

TEST_F(DetectFileFormatTest, MissingUnreadableAndFolderNamesGiveZero) {
  EXPECT_EQ(DetectFileFormat("", false), pxftUnknown);
  EXPECT_EQ(DetectFileFormat(fDir.File("missing.png"), false), pxftUnknown);
  // The folder exists and its name ends like an image, so neither a check for existence nor the
  // extension can account for the 0.
  std::filesystem::create_directory(fDir.File("folder.png"));
  EXPECT_EQ(DetectFileFormat(fDir.File("folder.png"), false), pxftUnknown);
}

TEST_F(DetectFileFormatTest, CameraRawExtensionTurnsTiffContentIntoRaw) {
  UseProbe(pxftTIFF, StartsWithII);
  const std::string cr2 = Write("shot.cr2", kTiff);
  // The content says TIFF, yet the name belongs to the camera-raw entry, so even the verified
  // answer is pxftRAW and not a mismatch.
  EXPECT_EQ(DetectFileFormat(cr2, true), pxftRAW);
  // Without that entry no format owns ".nef": the content alone still gives pxftTIFF, while
  // verification finds no extension to match and gives pxftUnknown.
  UnregisterFileFormat(pxftRAW);
  const std::string nef = Write("shot.nef", kTiff);
  EXPECT_EQ(DetectFileFormat(nef, false), pxftTIFF);
  EXPECT_EQ(DetectFileFormat(nef, true), pxftUnknown);
}

TEST_F(DetectFileFormatTest, APluginExtensionWinsOverTheContent) {
  // Earlier entries win an extension lookup, so the built-in camera-raw entry is taken out before
  // the plug-in claims RAW.
  UnregisterFileFormat(pxftRAW);
  // With no content test the plug-in can be chosen only by its extension.
  RegisterFileFormat(PluginEntry(kPxFirstPluginFileType, "RAW", nullptr));
  // Verification is on and the bytes are clearly PNG, yet the plug-in's type is returned without a
  // mismatch. The next line repeats this with verification off, an upper-case name and content
  // that matches nothing.
  EXPECT_EQ(DetectFileFormat(Write("a.raw", Padded(kPngSignature, 64)), true), kPxFirstPluginFileType);
  EXPECT_EQ(DetectFileFormat(Write("b.RAW", Text("text")), false), kPxFirstPluginFileType);
}

}  // namespace
