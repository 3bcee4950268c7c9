// CCITT fax coding: the code sequences the standard prescribes, rows of every
// width through all four encoders and back, hostile data, the uncompressed
// mode, and pages read and written against libtiff's fax coder, fax2tiff and
// ImageMagick.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/fax/CCITTFax.h"
#include "codecs/tiff/TIFFCodec.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using codecs::TFaxCoding;
using codectest::TBytes;
using enum codecs::TFaxCoding;

constexpr TFaxCoding kCodings[] = {fcMH, fcGroup3_1D, fcGroup3_2D, fcGroup4};

size_t RowBytes(int32_t width) { return (size_t(width) + 7) / 8; }

// The bits of some bytes as '0' and '1'.
std::string BitString(const TBytes& bytes) {
  std::string s;
  for (const uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) != 0 ? '1' : '0';
  return s;
}

// Rows (black as set bits) through an encoder, strip by strip, then the whole bytes.
TBytes EncodeRows(const std::vector<TBytes>& rows, int32_t width, TFaxCoding coding, int32_t fillOrder,
                  int32_t rowsPerStrip, std::vector<size_t>* stripEnds = nullptr) {
  raster::TPxMemoryStream out;
  std::atomic<bool> aborting{false};
  codecs::TFaxEncoder encoder(width, coding, fillOrder);
  for (size_t r = 0; r < rows.size(); ++r) {
    encoder.Row(rows[r].data(), out, &aborting);
    if ((r + 1) % size_t(rowsPerStrip) == 0 || r + 1 == rows.size()) {
      encoder.Finish(out, &aborting);
      if (stripEnds != nullptr) stripEnds->push_back(size_t(out.Size()));
    }
  }
  EXPECT_FALSE(aborting);
  return out.Bytes();
}

// The codes of rows as one encoder makes them, finished.
TBytes Coded(const std::vector<TBytes>& rows, int32_t width, TFaxCoding coding) {
  return EncodeRows(rows, width, coding, 1, int32_t(rows.size()));
}

TEST(CCITTFax, TheCodeSequencesOfTheStandard) {
  // A white row of 1728: the make-up code of 1728 and the terminating code of 0.
  const TBytes white(RowBytes(1728), 0);
  EXPECT_EQ(BitString(Coded({white}, 1728, fcMH)), std::string("010011011") + "00110101" + "0000000");
  // A run of 3000: the make-up codes of 2560 and 384, then the terminating code of 56.
  const TBytes wide(RowBytes(3000), 0);
  EXPECT_EQ(BitString(Coded({wide}, 3000, fcMH)), std::string("000000011111") + "00110111" + "01011001" + "0000");
  // Black runs use their own table: 3 white, 2 black, 3 white.
  const TBytes mixed = {0b00011000};
  EXPECT_EQ(BitString(Coded({mixed}, 8, fcMH)), std::string("1000") + "11" + "1000" + "000000");
  // Group 3 rows start with EOL; two-dimensional rows then carry the tag bit.
  EXPECT_EQ(BitString(Coded({mixed}, 8, fcGroup3_1D)), std::string("000000000001") + "1000" + "11" + "1000" + "00");
  EXPECT_EQ(BitString(Coded({mixed, mixed}, 8, fcGroup3_2D)),
            std::string("000000000001") + "1" + "1000" + "11" + "1000" +  // the first row in one dimension
                "000000000001" + "0" + "111" +                          // then V0 for each change and the end
                "000000000001" + "00000");                              // the closing EOL
}

TEST(CCITTFax, IdenticalRowsInGroup4AreCodedAsV0Only) {
  // Seven changes: every later row is eight V0 codes, one byte of 1 bits.
  TBytes row(RowBytes(100), 0);
  for (int x = 0; x < 100; ++x)
    if (x == 3 || x == 4 || x == 20 || x == 21 || (x >= 40 && x <= 42) || x >= 90) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
  codecs::TFaxChanges changes;
  codecs::FaxRowChanges(row.data(), 100, changes);
  ASSERT_EQ(changes.size(), 7u);
  const std::string one = BitString(Coded({row}, 100, fcGroup4));
  const std::string three = BitString(Coded({row, row, row}, 100, fcGroup4));
  const std::string eofb = "000000000001000000000001";
  const size_t end = one.rfind('1') + 1 - eofb.size();
  EXPECT_EQ(three.substr(0, end + 16 + eofb.size()), one.substr(0, end) + std::string(16, '1') + eofb);
}

// A random row of black dots and runs; bits past the width stay clear.
TBytes RandomRow(std::mt19937& rng, int32_t width) {
  TBytes row(RowBytes(width), 0);
  int colour = 0;
  for (int32_t x = 0; x < width; ++x) {
    if (rng() % 5 == 0) colour ^= 1;
    if (colour != 0) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
  }
  return row;
}

std::vector<TBytes> Decode(const TBytes& data, int32_t width, size_t rows, TFaxCoding coding, int32_t fillOrder,
                           std::vector<size_t> stripEnds, int32_t rowsPerStrip) {
  std::vector<TBytes> out;
  codecs::TFaxDecoder decoder(width, coding, fillOrder, coding == fcGroup3_2D);
  size_t begin = 0;
  for (size_t r = 0; r < rows; ++r) {
    if (r % size_t(rowsPerStrip) == 0) {
      const size_t end = stripEnds[r / size_t(rowsPerStrip)];
      decoder.Start({data.data() + begin, end - begin});
      begin = end;
    }
    TBytes row(RowBytes(width) + 2, 0xA5);  // two guard bytes
    decoder.NextRow(row.data(), true);
    EXPECT_EQ(row[RowBytes(width)], 0xA5);
    EXPECT_EQ(row[RowBytes(width) + 1], 0xA5);
    row.resize(RowBytes(width));
    if (width % 8 != 0) row.back() &= uint8_t(0xFF << (8 - width % 8));
    out.push_back(row);
  }
  return out;
}

TEST(CCITTFax, RowsOfEveryWidthComeBackThroughEachEncoderAndFillOrder) {
  std::mt19937 rng(7);
  for (const int32_t width : {1, 7, 8, 15, 33, 200, 2561}) {
    std::vector<TBytes> rows;
    for (int r = 0; r < 23; ++r) rows.push_back(r % 6 == 5 ? rows.back() : RandomRow(rng, width));
    rows.push_back(TBytes(RowBytes(width), 0xFF));  // all black (bits past the width cleared below)
    if (width % 8 != 0) rows.back().back() &= uint8_t(0xFF << (8 - width % 8));
    for (const TFaxCoding coding : kCodings)
      for (const int32_t fillOrder : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " coding " << int(coding) << " fill " << fillOrder);
        std::vector<size_t> ends;
        const TBytes data = EncodeRows(rows, width, coding, fillOrder, 10, &ends);
        EXPECT_EQ(Decode(data, width, rows.size(), coding, fillOrder, ends, 10), rows);
      }
  }
}

TEST(CCITTFax, HostileDataGivesRowsOfTheirWidthAndNothingOutside) {
  std::mt19937 rng(11);
  TBytes garbage(3000);
  for (uint8_t& b : garbage) b = uint8_t(rng());
  TBytes eolStorm;
  for (int i = 0; i < 500; ++i) eolStorm.insert(eolStorm.end(), {0x00, 0x10, 0x01});
  // One-dimensional: the white make-up code of 2560 over and over, a row of 30.
  TBytes longRuns;
  for (int i = 0; i < 200; ++i) longRuns.insert(longRuns.end(), {0x01, 0xF0, 0x1F});
  // Two-dimensional: VL3 (0000010) from the start, again and again: a1 left of a0.
  TBytes leftOfA0(400, 0);
  for (size_t bit = 0; bit + 7 <= leftOfA0.size() * 8; bit += 7) leftOfA0[(bit + 5) / 8] |= uint8_t(0x80 >> ((bit + 5) % 8));
  for (const TBytes* data : {&garbage, &eolStorm, &longRuns, &leftOfA0})
    for (const TFaxCoding coding : kCodings)
      for (const int32_t fillOrder : {1, 2})
        for (const int32_t width : {1, 30, 1728}) {
          codecs::TFaxDecoder decoder(width, coding, fillOrder, true);
          decoder.Start(*data);
          for (int r = 0; r < 40; ++r) {
            TBytes row(RowBytes(width) + 1, 0x5A);
            decoder.NextRow(row.data(), r % 2 == 0);
            ASSERT_EQ(row.back(), 0x5A);
            for (const int32_t c : decoder.Changes()) {
              ASSERT_GE(c, 0);
              ASSERT_LE(c, width);
            }
            ASSERT_LE(decoder.BitPosition(), int64_t(data->size()) * 8 + 32);
          }
        }
}

TEST(CCITTFax, UncompressedModePaintsItsBlackPixels) {
  // The extension code, then "1" (a black pixel), "01" (white, black) and the
  // exit code of no white pixel with tag 0.
  const TBytes data = {0b00000011, 0b11101000, 0b00010000};
  codecs::TFaxDecoder decoder(8, fcGroup4, 1, false);
  decoder.Start(data);
  uint8_t row = 0;
  decoder.NextRow(&row, true);
  EXPECT_EQ(row, 0b10100000);
}

// ---- pages against libtiff

bool Shell(const std::string& command) { return codectest::RunCommand(command + " >/dev/null 2>&1"); }

class CCITTFaxPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { imageio::ImageIOStartup(); }
  void SetUp() override {
    if (!codectest::HaveTool("/usr/bin/tiffcp") || !imtest::HaveImageMagick())
      TW_SKIP_MISSING("libtiff-tools or ImageMagick is not installed");
    // A 1728 x 2200 page: lines of "text", boxes, a slanted edge and sparse dots.
    fPage.Allocate(1728, 2200, raster::px1g);
    std::mt19937 rng(3);
    for (int32_t y = 0; y < 2200; ++y) {
      uint8_t* row = fPage.GetScanline(y);
      std::memset(row, 0xFF, size_t(fPage.RowLen()));
      for (int32_t x = 0; x < 1728; ++x) {
        const bool text = (y / 40) % 3 == 0 && ((x / 7 + y / 5) % 4 == 0) && x > 100 && x < 1600;
        const bool box = y > 1200 && y < 1700 && x > 300 + (y - 1200) / 3 && x < 1200;
        const bool dot = rng() % 4000 == 0;
        if (text || box || dot) row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
      }
    }
  }
  std::string File(const std::string& name) const { return fDir.File(name); }
  // A bilevel raster as one byte per pixel, 0 black and 255 white.
  static TBytes Grey(raster::TPxBitmap& b) {
    TBytes out;
    if (b.PixelFormat() != raster::px1g) return out;
    out.reserve(size_t(b.Width()) * size_t(b.Height()));
    for (int32_t y = 0; y < b.Height(); ++y) {
      const uint8_t* row = b.GetScanline(y);
      for (int32_t x = 0; x < b.Width(); ++x) out.push_back((row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0);
    }
    return out;
  }
  static TBytes Ours(const TBytes& file) {
    codectest::TDecoded d;
    codectest::Decode(codecs::DecodeTIFFStream, file, d);
    EXPECT_FALSE(d.Aborted);
    return Grey(d.Bitmap);
  }
  // ImageMagick's grey levels of a file.
  static TBytes Magick(const std::string& path) {
    return imtest::CommandOutput(std::string(imtest::kConvert) + " " + codectest::Quote(path) + " -depth 8 gray:-");
  }
  TBytes Libtiff(const std::string& path) const {
    const std::string out = File("rgba.tif");
    std::filesystem::remove(out);
    if (!Shell("tiff2rgba " + codectest::Quote(path) + " " + codectest::Quote(out))) return {};
    return Magick(out);
  }
  TBytes Write(imageio::TIOTIFFCompression compression, int32_t fillOrder) {
    imageio::TImageParams p;
    p.SetBitsPerSample(1);
    p.SetSamplesPerPixel(1);
    p.SetTIFF_Compression(compression);
    p.SetTIFF_FillOrder(fillOrder);
    const codectest::TEncoded e = codectest::Encode(codecs::EncodeTIFFStream, fPage, p);
    EXPECT_FALSE(e.Aborted);
    EXPECT_EQ(p.TIFF_Compression(), compression);
    return e.Bytes;
  }

  raster::TPxBitmap fPage;
  testsupport::ScratchDir fDir;
};

TEST_F(CCITTFaxPages, LibtiffPagesOfEveryCodingReadAsTiff2rgbaReadsThem) {
  const std::string base = File("base.tif");
  testsupport::WriteFileBytes(base, Write(imageio::ioTIFF_UNCOMPRESSED, 1));
  const TBytes expected = Grey(fPage);
  for (const char* options : {"-c g3:1d", "-c g3:2d", "-c g3:2d:fill", "-c g4", "-c g3:1d -f lsb2msb",
                              "-c g3:2d -f lsb2msb", "-c g3:2d:fill -f lsb2msb", "-c g4 -f lsb2msb",
                              "-c g4 -r 300"}) {
    SCOPED_TRACE(options);
    const std::string path = File("fax.tif");
    ASSERT_TRUE(Shell(std::string("tiffcp ") + options + " " + codectest::Quote(base) + " " + codectest::Quote(path)));
    const TBytes libtiff = Libtiff(path);
    EXPECT_EQ(libtiff, expected);
    EXPECT_EQ(Ours(testsupport::ReadFileBytes(path)), libtiff);
  }
}

TEST_F(CCITTFaxPages, Fax2tiffPagesOfPbmtog3Read) {
  if (!codectest::HaveTool("/usr/bin/pbmtog3") || !codectest::HaveTool("/usr/bin/fax2tiff"))
    TW_SKIP_MISSING("netpbm or fax2tiff is not installed");
  // The page as PBM (set bits black), coded by pbmtog3 and wrapped by fax2tiff.
  std::string pbm = "P4\n1728 2200\n";
  for (int32_t y = 0; y < 2200; ++y)
    for (int32_t i = 0; i < 1728 / 8; ++i) pbm += char(~fPage.GetScanline(y)[i]);
  testsupport::WriteFileBytes(File("page.pbm"), TBytes(pbm.begin(), pbm.end()));
  ASSERT_TRUE(codectest::RunCommand("pbmtog3 " + codectest::Quote(File("page.pbm")) + " 2>/dev/null > " +
                                    codectest::Quote(File("page.g3"))));
  ASSERT_TRUE(Shell("fax2tiff -M -o " + codectest::Quote(File("fax.tif")) + " " + codectest::Quote(File("page.g3"))));
  const TBytes libtiff = Libtiff(File("fax.tif"));
  ASSERT_FALSE(libtiff.empty());
  EXPECT_EQ(Ours(testsupport::ReadFileBytes(File("fax.tif"))), libtiff);
}

TEST_F(CCITTFaxPages, OurPagesOfEveryCodingReadInLibtiffAndImageMagick) {
  const TBytes expected = Grey(fPage);
  using enum imageio::TIOTIFFCompression;
  for (const auto compression : {ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX})
    for (const int32_t fillOrder : {1, 2}) {
      SCOPED_TRACE(testing::Message() << int(compression) << " fill " << fillOrder);
      const TBytes file = Write(compression, fillOrder);
      const std::string path = File("ours.tif");
      testsupport::WriteFileBytes(path, file);
      const TBytes info = imtest::CommandOutput("tiffinfo -D " + codectest::Quote(path) + " 2>&1");
      const std::string text(info.begin(), info.end());
      // A page carries both fax option tags; libtiff knows only its own coding's and notes the
      // other one as an unknown field, which is the only warning allowed.
      const std::string unknown = std::string("Unknown field with tag ") + (compression == ioTIFF_G4FAX ? "292" : "293");
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        if (line.find("arning") == std::string::npos) continue;
        EXPECT_NE(compression, ioTIFF_CCITT1D) << line;
        EXPECT_NE(line.find(unknown), std::string::npos) << line;
      }
      EXPECT_EQ(text.find("rror"), std::string::npos) << text;
      EXPECT_NE(text.find("min-is-white"), std::string::npos) << text;
      EXPECT_EQ(Libtiff(path), expected);
      EXPECT_EQ(Magick(path), expected);
      EXPECT_EQ(Ours(file), expected);
    }
}

}  // namespace
