/*
 * Checks that camera raw files are told from plain TIFFs by the entries of their first directory.
 * Page builds a one-directory file in memory from a size and extra entries, without pixel data.
 * The test sends a table of such files through the probe, once in each byte order, and compares
 * the answer with the flag of the case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "codecs/tiff/TIFFCodec.h"
#include "raster/core/PxStream.h"
#include "tests/imageio/TiffBytes.h"

namespace {

using testsupport::TiffBytes;
using testsupport::TiffEntry;
using Bytes = std::vector<uint8_t>;

// The first directory of a file: a picture of the given size plus the extra entries.
Bytes Page(const TiffBytes& t, uint32_t width, uint32_t height, std::vector<TiffEntry> extra) {
  std::vector<TiffEntry> e = {TiffEntry{256, 4, 1, t.U32({width})}, TiffEntry{257, 4, 1, t.U32({height})}};
  // The extra entries are not sorted here, so a case lists them by rising tag, as TIFF directories
  // are ordered: 330 before 37398.
  e.insert(e.end(), extra.begin(), extra.end());
  return t.File(e);
}

TEST(TIFFRawProbe, CameraRawFilesAreToldFromPlainTiffsByTheirFirstDirectory) {
  for (const bool le : {true, false}) {
    const TiffBytes t(le);
    const TiffEntry cfa{262, 3, 1, t.U16({32803})}, linear{262, 3, 1, t.U16({34892})}, rgb{262, 3, 1, t.U16({2})};
    const TiffEntry dng{50706, 1, 4, {1, 4, 0, 0}}, dngAsShorts{50706, 3, 4, t.U16({1, 4, 0, 0})};
    const TiffEntry subIFDs{330, 4, 1, t.U32({4096})}, ep{37398, 1, 4, {1, 0, 0, 0}};
    struct Case {
      const char* What;
      Bytes File;
      bool Raw;
    };
    // The two TIFF/EP cases differ in width alone, 160 against 640, so the size of the first
    // picture decides between them.
    const Case cases[] = {
        {"a DNG version of 4 bytes", Page(t, 256, 171, {dng}), true},
        {"a DNG version of another type", Page(t, 256, 171, {dngAsShorts}), false},
        {"a colour filter array", Page(t, 4000, 3000, {cfa}), true},
        {"linear raw", Page(t, 4000, 3000, {linear}), true},
        {"RGB", Page(t, 4000, 3000, {rgb}), false},
        {"a TIFF/EP file with a small preview first", Page(t, 160, 120, {subIFDs, ep}), true},
        {"a TIFF/EP file with a large first picture", Page(t, 640, 120, {subIFDs, ep}), false},
        {"sub-directories without the TIFF/EP mark", Page(t, 160, 120, {subIFDs}), false},
        {"a plain small TIFF", Page(t, 16, 16, {rgb}), false},
        {"only a header", Bytes{uint8_t(le ? 'I' : 'M'), uint8_t(le ? 'I' : 'M'), 0, 42, 0, 0, 0, 8}, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.What) + (le ? ", little-endian" : ", big-endian"));
      Bytes file = {0xEE, 0xEE};  // the probe reads from the stream's position
      file.insert(file.end(), c.File.begin(), c.File.end());
      raster::TPxMemStream stream(file.data(), int64_t(file.size()));
      stream.SetPosition(2);
      EXPECT_EQ(codecs::ProbeCameraRawTIFF(stream), c.Raw);
      // The position must be back at 2, so that a reader called next starts at the header.
      EXPECT_EQ(stream.Position(), 2);
    }
  }
}

}  // namespace
