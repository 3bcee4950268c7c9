// The source-format codes by file type and by extension, and their names in log lines.
#include "engine/ImageItem.h"

#include <gtest/gtest.h>

#include "imageio/formats/PxFileFormats.h"

namespace {

using namespace engine;
using namespace imageio;

// Compares three lookups with expected results, listing near misses beside the hits; the JP2 and
// J2K file types share one code, and a mismatch in the tables prints its input.
TEST(SrcFormat, FileTypesMapToTheirCodesAndEverythingElseIsOther) {
  const struct {
    int32_t type;
    SrcFormatCode code;
  } cases[] = {{pxftBMP, sfBMP},   {pxftJPEG, sfJPEG}, {pxftGIF, sfGIF},     {pxftPNG, sfPNG},
               {pxftTIFF, sfTIFF}, {pxftJP2, sfJPEG2000}, {pxftJ2K, sfJPEG2000}, {pxftPSD, sfPSD},
               {pxftPCX, sfPCX},   {pxftTGA, sfTGA},   {pxftRAW, sfCameraRaw}, {kPxFirstPluginFileType, sfCameraRaw},
               {pxftICO, sfOther}, {pxftDCX, sfOther}, {0, sfOther},         {kPxFirstPluginFileType + 1, sfOther}};
  // Just the first plugin type counts as camera raw; the next number falls to sfOther, as 0 does.
  for (const auto& c : cases) EXPECT_EQ(SrcFormatFromFileType(c.type), c.code) << c.type;
}

TEST(SrcFormat, ExtensionsAreComparedExactlyAfterTheCallerLowerCasedThem) {
  const struct {
    const char* ext;
    SrcFormatCode code;
  } cases[] = {{".jpe", sfJPEG}, {".jfif", sfJPEG},  {".jpeg", sfJPEG}, {".webp", sfWebP}, {".nef", sfCameraRaw},
               {".cr2", sfCameraRaw}, {".tiff", sfTIFF}, {".tga", sfOther}, {".JPG", sfOther}, {"jpg", sfOther},
               {"", sfOther}};
  // The dot belongs to the key, so "jpg" gives sfOther; so does ".tga", although the file type
  // pxftTGA has a code.
  for (const auto& c : cases) EXPECT_EQ(SrcFormatFromExtension(c.ext), c.code) << c.ext;
}

TEST(SrcFormat, NamesOfLogLines) {
  EXPECT_EQ(SrcFormatName(sfJPEG), "JPG");
  EXPECT_EQ(SrcFormatName(sfCameraRaw), "other");
  EXPECT_EQ(SrcFormatName(sfOther), "unk.");
  // Numbers below and above the codes still get a text, distinct from the "unk." of sfOther.
  EXPECT_EQ(SrcFormatName(42), "N/A");
  EXPECT_EQ(SrcFormatName(-1), "N/A");
}

}  // namespace
