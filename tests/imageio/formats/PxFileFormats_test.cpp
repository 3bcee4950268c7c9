// The format registry: built-in entries, lookups by type and extension,
// plug-in registration, and the GIF status that follows the LZW coders.
#include "imageio/formats/PxFileFormats.h"

#include <gtest/gtest.h>

#include "tests/imageio/ImageIOFixture.h"
#include "imageio/params/ImageParams.h"

using namespace imageio;

namespace {

// Several tests add, remove or rebuild registry entries, so no test may count on entries that
// another one left behind.
class PxFileFormatsTest : public imageio::testing::ImageIOModuleTest {};

TEST_F(PxFileFormatsTest, BuiltInEntriesCarryTheirNamesCapabilitiesAndMarkers) {
  struct TCase {
    int32_t Type;
    const char* Name;
    bool Read, Write;
  };
  const TCase cases[] = {
      {pxftTIFF, "TIFF Bitmap", true, true},       {pxftCUR, "Windows Cursor", true, false},
      {pxftPS, "PostScript Level 2", false, true}, {pxftRAW, "Camera RAW", true, false},
      {pxftBMPRAW, "Raw Bitmap", true, true},      {pxftDICOM, "DICOM Bitmap", true, false},
      {pxftVOF, "Vectorial objects", false, false}, {pxftALL, "Layers and objects", false, false},
      {pxftHDP, "Microsoft HD Photo", true, true},
  };
  for (const TCase& c : cases) {
    const TPxFileFormatInfo* entry = FileFormatInfoByType(c.Type);
    // A fatal check, because the lines below dereference the entry.
    ASSERT_NE(entry, nullptr) << c.Name;
    EXPECT_EQ(entry->FullName, c.Name);
    EXPECT_TRUE(entry->InternalFormat);
    EXPECT_EQ(entry->ReadFunction != nullptr, c.Read) << c.Name;
    EXPECT_EQ(entry->WriteFunction != nullptr, c.Write) << c.Name;
    // The marker is expected on every listed entry, even on pxftVOF and pxftALL, which can neither
    // be read nor written.
    EXPECT_EQ(entry->TryFunction, &InternalTryMarker);
  }
  // The first plug-in type is in this list because it stays free until a plug-in registers it.
  for (int32_t unassigned : {0, 15, 22, 23, kPxFirstPluginFileType})
    EXPECT_EQ(FileFormatInfoByType(unassigned), nullptr) << unassigned;
  // The start-up asks for the HD Photo entry (its codec is built in); a registry built
  // without it has none.
  BuildFileFormatRegistry(false);
  EXPECT_EQ(FileFormatInfoByType(pxftHDP), nullptr);
}

TEST_F(PxFileFormatsTest, ExtensionsAreFoundInAnyCaseWithOrWithoutTheDot) {
  struct TCase {
    const char* Extension;
    int32_t Type;
  };
  // One leading dot is dropped and case is ignored, so ".JPG" and "Jpg" are the same lookup.
  // "..jpg" loses one dot, leaves ".jpg" and finds nothing. "" and "." both leave an empty name,
  // which must not match an entry whose extension list is empty, such as pxftBMPRAW.
  const TCase cases[] = {
      {".JPG", pxftJPEG}, {"jpg", pxftJPEG}, {"Jpg", pxftJPEG}, {".XIF", pxftTIFF}, {"v2", pxftDICOM},
      {".pix", pxftTGA},  {".cr2", pxftRAW}, {".vof", pxftVOF}, {"", 0},            {".", 0},
      {".win", 0},        {"..jpg", 0},      {"webp", 0},
  };
  for (const TCase& c : cases) {
    const TPxFileFormatInfo* entry = FileFormatByExtension(c.Extension);
    // A missing entry is mapped to 0 so that hits and misses can share one expected column.
    EXPECT_EQ(entry == nullptr ? 0 : entry->FileType, c.Type) << c.Extension;
  }
}

TEST_F(PxFileFormatsTest, ExtensionItemsAreCountedAndIndexed) {
  // Six items make 0 to 5 the valid indexes; 6 and -1 lie just outside and give an empty string
  // instead of an error.
  EXPECT_EQ(FileFormatExtensionCount(pxftTIFF), 6);
  EXPECT_EQ(FileFormatExtension(pxftTIFF, 0), "TIF");
  EXPECT_EQ(FileFormatExtension(pxftTIFF, 5), "XIF");
  EXPECT_EQ(FileFormatExtension(pxftTIFF, 6), "");
  EXPECT_EQ(FileFormatExtension(pxftTIFF, -1), "");
  EXPECT_EQ(FileFormatExtensionCount(pxftBMPRAW), 0);
  EXPECT_EQ(FileFormatExtension(pxftBMPRAW, 0), "");
  // pxftBMPRAW has an entry with no extensions, while this type has no entry at all; the count is
  // 0 in both cases.
  EXPECT_EQ(FileFormatExtensionCount(pxftAVI), 0);
}

TEST_F(PxFileFormatsTest, ReadableExtensionsFollowTheReadFunction) {
  EXPECT_TRUE(IsReadableExtension("/photos/a.b/IMG_1.JPG"));
  EXPECT_TRUE(IsReadableExtension("scan.cur"));
  EXPECT_FALSE(IsReadableExtension("out.pdf"));
  EXPECT_FALSE(IsReadableExtension("layers.lyr"));
  // The only dot is in the folder name, so the file itself has no extension. The first case is the
  // reverse: "a.b" is passed over and "JPG" is taken from the last path component.
  EXPECT_FALSE(IsReadableExtension("/photos/a.jpg/README"));
  EXPECT_FALSE(IsReadableExtension("noextension"));
}

TEST_F(PxFileFormatsTest, PluginEntriesAreAppendedAndTheFirstOfATypeRemoved) {
  auto plugin = std::make_unique<TPxFileFormatInfo>();
  plugin->FileType = kPxFirstPluginFileType;
  plugin->FullName = "Camera raw plug-in";
  plugin->Extensions = "RAW;NEF";
  // The registry takes ownership here, so the local pointer is empty afterwards.
  RegisterFileFormat(std::move(plugin));
  // Registry order: the built-in camera-raw entry still answers for .nef.
  EXPECT_EQ(FileFormatByExtension(".nef")->FileType, pxftRAW);
  // With the built-in entry gone, the same lookup falls through to the plug-in, whose list also
  // holds NEF.
  UnregisterFileFormat(pxftRAW);
  EXPECT_EQ(FileFormatByExtension(".nef")->FileType, kPxFirstPluginFileType);
  EXPECT_FALSE(FileFormatByExtension(".nef")->InternalFormat);
  UnregisterFileFormat(pxftRAW);  // nothing left of that type: no change
  UnregisterFileFormat(kPxFirstPluginFileType);
  EXPECT_EQ(FileFormatByExtension(".nef"), nullptr);
}

TEST_F(PxFileFormatsTest, RecordNamesItsFileTypeFromTheRegistry) {
  TImageParams params;
  params.SetFileType(pxftBMP);
  // Searching backwards from index 0 can match only at the start, so this is a prefix test and any
  // text after the name is accepted.
  EXPECT_EQ(params.FileTypeStr().rfind("Windows Bitmap (BMP)", 0), 0u);
}

// Never called: the test needs only a non-null address in the decoder slot.
void FakeGIFDecomp(raster::TPxStream&, int32_t, int32_t, bool, uint8_t*) {}

TEST_F(PxFileFormatsTest, GifStatusFollowsTheInstalledLZWCoders) {
  // The coders are shared by the whole process, so they are saved here and put back at the end.
  const TPxLZWCoders saved = DefaultLZWCoders();
  TPxLZWCoders coders;
  coders.GIFDecomp = FakeGIFDecomp;
  SetDefaultLZWCoders(coders);
  // The entry is brought into line with the coders by this call, so it has to come after the new
  // coders are installed. Only the decoder was set, which is why reading is on and writing is off.
  UpdateGIFFormatStatus();
  EXPECT_NE(FileFormatInfoByType(pxftGIF)->ReadFunction, nullptr);
  EXPECT_EQ(FileFormatInfoByType(pxftGIF)->WriteFunction, nullptr);
  SetDefaultLZWCoders(saved);
}

}  // namespace
