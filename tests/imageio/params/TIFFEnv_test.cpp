// The TIFF directory view and its tag readers: both byte orders, inline and
// out-of-line values, and offsets or counts that do not fit the stream.
#include "imageio/params/TIFFEnv.h"

#include <gtest/gtest.h>

#include "raster/core/PxStream.h"
#include "tests/imageio/TiffBytes.h"

using namespace codecs;
using testsupport::TiffBytes;
using testsupport::TiffEntry;

namespace {

// Runs each test once per byte order, the parameter being true for little-endian. The memory
// stream views the bytes of fFile instead of copying them, so fFile is filled before the stream is
// made and must not change size while the stream is in use.
class TIFFEnvTest : public ::testing::TestWithParam<bool> {
 protected:
  // Loads the first directory of file (with StreamBase 0).
  void Load(const std::vector<uint8_t>& file) {
    fFile = file;
    fStream = std::make_unique<raster::TPxMemStream>(fFile.data(), int64_t(fFile.size()));
    fEnv.Intel = GetParam();
    fEnv.Stream = fStream.get();
    // The first directory follows the 8-byte TIFF header. A failed ASSERT here leaves only Load,
    // and the calling test runs on.
    ASSERT_TRUE(TIFFLoadIFD(fEnv, 8, &fNext));
  }
  std::vector<uint8_t> fFile;
  std::unique_ptr<raster::TPxMemStream> fStream;
  TTIFFEnv fEnv;
  uint32_t fNext = 0;
};

// A value of up to four bytes sits in the entry itself, and a longer one is reached through an
// offset. Three SHORTs take 6 bytes and go out of line, while two fit inline, so both paths are
// read in both byte orders.
TEST_P(TIFFEnvTest, ReadsInlineAndOutOfLineValuesInEitherByteOrder) {
  const TiffBytes t(GetParam());
  Load(t.File({
      {256, 3, 1, t.U16({640})},                       // inline SHORT
      {257, 4, 1, t.U32({480})},                       // inline LONG
      {258, 3, 3, t.U16({8, 8, 16})},                  // out-of-line SHORTs
      {259, 1, 1, {7}},                                // inline BYTE
      {273, 4, 3, t.U32({100, 200, 70000})},           // out-of-line LONGs
      {282, 5, 1, t.U32({300, 4})},                    // RATIONAL 75
      {283, 5, 1, t.U32({72, 0})},                     // zero denominator counts as 1
      {37380, 10, 1, t.U32({uint32_t(-2), 3})},        // SRATIONAL -2/3
      {530, 3, 2, t.U16({2, 1})},                      // two inline SHORTs
      {271, 2, 3, TiffBytes::Text(std::string("Ab\0", 3))},
      {272, 2, 12, TiffBytes::Text(std::string("Model X\0pad\0", 12))},
      {40091, 1, 8, TiffBytes::Text(std::string("H\0i\0!\0\0\0", 8))},
  }));
  EXPECT_EQ(fEnv.NumTags, 12);
  EXPECT_EQ(fNext, 0u);
  EXPECT_EQ(TIFFReadInteger(fEnv, 256, -1), 640);
  EXPECT_EQ(TIFFReadInteger(fEnv, 257, -1), 480);
  EXPECT_EQ(TIFFReadInteger(fEnv, 259, -1), 7);
  EXPECT_EQ(TIFFReadInteger(fEnv, 999, -5), -5);
  EXPECT_EQ(TIFFTagLength(fEnv, 258), 3);
  EXPECT_EQ(TIFFTagLength(fEnv, 999), 0);
  EXPECT_EQ(TIFFReadIntegerIndexed(fEnv, 258, 2, -1), 16);
  // Indexes count from 0, so index 3 of three values is already outside and gives the default.
  EXPECT_EQ(TIFFReadIntegerIndexed(fEnv, 258, 3, -1), -1);
  EXPECT_EQ(TIFFReadIntegerIndexed(fEnv, 530, 0, -1), 2);
  EXPECT_EQ(TIFFReadIntegerIndexed(fEnv, 530, 1, -1), 1);
  EXPECT_EQ(TIFFReadIntegerIndexed(fEnv, 259, 0, -1), -1);  // BYTE is neither SHORT nor LONG
  EXPECT_EQ(TIFFReadIntegerIndexed(fEnv, 273, 2, -1), 70000);
  EXPECT_DOUBLE_EQ(TIFFReadRational(fEnv, 282, 0), 75.0);
  EXPECT_DOUBLE_EQ(TIFFReadRational(fEnv, 283, 0), 72.0);
  // Type 10 is signed: -2 is stored as 0xFFFFFFFE, and reading it as unsigned would give about
  // 1.43 billion instead of -2/3.
  EXPECT_DOUBLE_EQ(TIFFReadRational(fEnv, 37380, 0), -2.0 / 3.0);
  EXPECT_DOUBLE_EQ(TIFFReadRationalIndexed(fEnv, 282, 1, 9.5), 9.5);
  std::vector<int32_t> values;
  EXPECT_EQ(TIFFReadIntegerArray(fEnv, values, 273), 3);
  // 70000 is 0x11170 and needs more than 16 bits, so a reader that took LONGs as SHORTs would fail
  // here.
  EXPECT_EQ(values, (std::vector<int32_t>{100, 200, 70000}));
  EXPECT_EQ(TIFFReadIntegerArray(fEnv, values, 530), 2);
  EXPECT_EQ(values, (std::vector<int32_t>{2, 1}));
  std::string s = "old";
  // With true the text ends at its first zero byte; with false all counted bytes stay, zeros
  // included, as the 12 bytes of tag 272 show below.
  TIFFReadString(fEnv, 271, true, s);
  EXPECT_EQ(s, "Ab");
  TIFFReadString(fEnv, 272, true, s);
  EXPECT_EQ(s, "Model X");
  TIFFReadString(fEnv, 272, false, s);
  EXPECT_EQ(s, std::string("Model X\0pad\0", 12));
  TIFFReadMiniString(fEnv, 271, s);
  EXPECT_EQ(s, std::string("Ab\0", 3));
  // A missing tag empties the string. That differs from a tag whose text lies outside the stream,
  // which leaves the string as it was.
  TIFFReadString(fEnv, 999, true, s);
  EXPECT_EQ(s, "");
  std::u16string w;
  // The same bytes, low byte first, are stored in both runs, so wide text is read as little-endian
  // even in a big-endian directory. The fourth unit is zero and is not part of the result.
  TIFFReadWideString(fEnv, 40091, w);
  EXPECT_EQ(w, u"Hi!");
  EXPECT_EQ(TIFFReadRawData(fEnv, 259), std::vector<uint8_t>{7});
  EXPECT_EQ(TIFFReadRawData(fEnv, 272).size(), 12u);
}

TEST_P(TIFFEnvTest, OffsetsAndCountsOutsideTheStreamGiveTheDefault) {
  const TiffBytes t(GetParam());
  Load(t.File({
      {273, 4, 3, {}, 5000},                   // values past the end
      {279, 4, 0x40000000, {}, 8},             // a count larger than the stream
      {282, 5, 1, {}, 0xFFFFFFF8},             // an offset that would wrap in 32 bits
      {270, 2, 50, {}, 60},                    // text running past the end
      {700, 1, 0x7FFFFFFF, {}, 8},             // raw block larger than the stream
      {40092, 1, 0x100000, {}, 8},             // wide text above the length limit
  }));
  EXPECT_EQ(TIFFReadIntegerIndexed(fEnv, 273, 0, -7), -7);
  // The last index the count allows: 0x3FFFFFFF * 4 + 8 is 0x100000004, which cut to 32 bits would
  // be 4, a position inside the file. The range check therefore needs wider arithmetic.
  EXPECT_EQ(TIFFReadIntegerIndexed(fEnv, 279, 0x3FFFFFFF, -7), -7);
  std::vector<int32_t> values{1, 2};
  // A failed array read also clears the vector, so the two earlier values do not survive.
  EXPECT_EQ(TIFFReadIntegerArray(fEnv, values, 273), 0);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(TIFFReadIntegerArray(fEnv, values, 279), 0);
  // The offset plus the 8 bytes of a RATIONAL is 0x100000000, which would become 0 in 32 bits and
  // seem to fit.
  EXPECT_DOUBLE_EQ(TIFFReadRational(fEnv, 282, -1.5), -1.5);
  std::string s = "kept";
  TIFFReadString(fEnv, 270, true, s);
  EXPECT_EQ(s, "kept");
  EXPECT_TRUE(TIFFReadRawData(fEnv, 700).empty());
  std::u16string w = u"kept";
  TIFFReadWideString(fEnv, 40092, w);
  EXPECT_EQ(w, u"kept");
}

TEST_P(TIFFEnvTest, DirectoriesAreReadOnlyAsFarAsTheStreamReaches) {
  const TiffBytes t(GetParam());
  auto file = t.File({{256, 3, 1, t.U16({1})}, {257, 3, 1, t.U16({2})}});
  // The count is a 16-bit field at offset 8, with its low byte first in little-endian files and
  // second in big-endian ones.
  file[8 + (GetParam() ? 0 : 1)] = 0xFF;  // the low byte of the entry count: 255 entries claimed
  Load(file);
  // 255 entries of 12 bytes would need 3060 bytes. Only the two whole entries present are kept,
  // and the load still succeeds.
  EXPECT_EQ(fEnv.NumTags, 2);
  EXPECT_EQ(fEnv.IFD.size(), 2u);

  TTIFFEnv outside;
  outside.Intel = GetParam();
  outside.Stream = fStream.get();
  // One byte is left at this position, too few for the 2-byte entry count.
  EXPECT_FALSE(TIFFLoadIFD(outside, int64_t(fFile.size()) - 1));
  EXPECT_TRUE(outside.IFD.empty());
  EXPECT_FALSE(TIFFLoadIFD(outside, -4));
}

TEST_P(TIFFEnvTest, OffsetsCountFromTheStreamBase) {
  const TiffBytes t(GetParam());
  // The filler stands for data in front of the TIFF block. A reader that ignored StreamBase would
  // meet 0xAAAA where the entry count belongs.
  std::vector<uint8_t> stream(100, 0xAA);
  const auto dir = t.Directory({{258, 3, 3, t.U16({1, 2, 3})}}, 0, 0, 0);
  stream.insert(stream.end(), dir.begin(), dir.end());
  raster::TPxMemStream s(stream.data(), int64_t(stream.size()));
  TTIFFEnv env;
  env.Intel = GetParam();
  env.Stream = &s;
  env.StreamBase = 100;
  ASSERT_TRUE(TIFFLoadIFD(env, 0));
  // The three SHORTs lie out of line, so the base has to be added to the value's offset as well as
  // to the directory's.
  EXPECT_EQ(TIFFReadIntegerIndexed(env, 258, 2, -1), 3);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TIFFEnvTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "LittleEndian" : "BigEndian"; });

}  // namespace
