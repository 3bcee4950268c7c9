// Maker notes: the known layouts read, queried and written back, and crafted
// blocks that must neither crash nor read outside the block nor touch the rest
// of the parameter record.
#include "imageio/params/PxTagsHandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imageio/params/ImageParams.h"
#include "tests/imageio/TiffBytes.h"

using namespace imageio;
using testsupport::TiffBytes;
using testsupport::TiffEntry;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The explicit length keeps zero bytes inside signatures such as the Nikon one.
Bytes Raw(const char* s, size_t n) { return Bytes(s, s + n); }

// Reads the block placed at position offset of a stream that holds exactly
// prefix + block + suffix bytes, so any read past the block's stream is caught.
void ReadBlock(TPxTagsHandler& h, const Bytes& block, bool littleEndian, size_t offset = 0, int64_t size = -1) {
  // This buffer is gone when the function returns, so whatever the tests query afterwards must
  // have been copied into the handler.
  Bytes stream(offset, 0xEE);
  stream.insert(stream.end(), block.begin(), block.end());
  raster::TPxMemStream s(stream.data(), int64_t(stream.size()));
  s.SetPosition(int64_t(offset));
  // A negative size stands for the block's own length; a caller can pass a larger one to claim
  // more than the stream holds.
  h.ReadFromStream(s, size < 0 ? int64_t(block.size()) : size, littleEndian);
}

Bytes Written(TPxTagsHandler& h, int64_t at = 0) {
  raster::TPxMemoryStream out;
  // The stream is first grown to the start position, so a block can be written at a position other
  // than 0. The filler before it is left out of the result.
  out.SetSize(at);
  out.SetPosition(at);
  const int64_t n = h.WriteToStream(out);
  // The returned count must match what was really appended.
  EXPECT_EQ(n, out.Size() - at);
  return Bytes(out.Bytes().begin() + at, out.Bytes().end());
}

const Bytes kNikon3 = Raw("Nikon\0\x02\x10\0\0", 10);

Bytes NikonType3Block() {
  const TiffBytes be(false);
  // The directory is laid out for offset 8 because the 8-byte TIFF header comes before it. Offsets
  // count from that header, not from the Nikon signature or the start of the stream.
  const Bytes dir = be.Directory({{0x0001, 7, 4, {'0', '2', '1', '0'}},
                                  {0x0002, 3, 2, be.U16({0, 200})},
                                  {0x0004, 2, 8, TiffBytes::Text(std::string("FINE   \0", 8))},
                                  {0x0085, 5, 1, be.U32({35, 10})},
                                  {0x0011, 4, 1, be.U32({0x12345678})}},
                                 8);
  return Concat({kNikon3, Raw("MM\0\x2A\0\0\0\x08", 8), dir});
}

void ExpectNikonValues(const TPxTagsHandler& h) {
  EXPECT_EQ(h.MakerInfo().headerType, pxmnTIFF);
  EXPECT_EQ(h.GetMiniString(0x0001), "0210");
  EXPECT_EQ(h.GetIntegerIndexed(0x0002, 1, -1), 200);
  // The tag stores 8 bytes. The closing zero is dropped, but the three trailing spaces stay.
  EXPECT_EQ(h.GetString(0x0004), "FINE   ");
  // A rational is stored as numerator and denominator: 35 / 10 = 3.5.
  EXPECT_DOUBLE_EQ(h.GetRational(0x0085, 0), 3.5);
  EXPECT_EQ(h.GetInteger(0x0011), 0x12345678);
}

TEST(PxTagsHandler, NikonNotesReadBigEndianAndWriteBackTheSameBytes) {
  const Bytes block = NikonType3Block();
  TPxTagsHandler h;
  // The flag says little-endian although the block is big-endian: the MM in the block's own header
  // has to win over the order passed in.
  ReadBlock(h, block, true, 100);
  ASSERT_FALSE(h.IsEmpty());
  ExpectNikonValues(h);
  EXPECT_EQ(h.UnparsedDataLength(), int64_t(block.size()));
  EXPECT_EQ(Written(h, 300), block);  // offsets count from the header, wherever the block lands

  TPxTagsHandler again;
  ReadBlock(again, Written(h), false);
  ExpectNikonValues(again);
}

TEST(PxTagsHandler, DefaultKindFollowsTheExifOrderAndIsWrittenLittleEndian) {
  const TiffBytes be(false);
  Bytes dbl(8);
  const double value = 2.5;
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  // Shifting the bit pattern gives big-endian bytes on any machine: 2.5 is 0x4004000000000000, so
  // the first two bytes are 0x40 and 0x04.
  for (int i = 0; i < 8; ++i) dbl[size_t(i)] = uint8_t(bits >> (56 - 8 * i));
  const size_t at = 50;  // offsets of this kind are positions in the Exif stream
  const Bytes block = be.Directory({{0x0001, 3, 1, be.U16({7})},
                                    {0x0002, 4, 3, be.U32({1, 2, 70000})},
                                    {0x0003, 12, 1, dbl},
                                    {0x0004, 7, 4, {1, 2, 3, 4}},
                                    {0x0005, 8, 1, be.U16({0xFFFE})}},
                                   int64_t(at));
  TPxTagsHandler h;
  // This kind has no header that states a byte order, so here the flag decides. The block must
  // also sit at the very position its offsets were computed for.
  ReadBlock(h, block, false, at);
  const auto check = [&](const TPxTagsHandler& n) {
    EXPECT_EQ(n.MakerInfo().signature, "");
    EXPECT_EQ(n.GetInteger(0x0001), 7);
    std::vector<int32_t> ar;
    EXPECT_EQ(n.GetIntegerArray(0x0002, ar), 3);
    EXPECT_EQ(ar, (std::vector<int32_t>{1, 2, 70000}));
    // The DOUBLE (8 bytes, out of line) sits in the data area in machine order.
    const int i = codecs::TIFFTagExists(n.TIFFEnv(), 0x0003);
    ASSERT_GE(i, 0);
    const uint32_t at = n.TIFFEnv().IFD[size_t(i)].DataPos;
    // DataPos is an offset into the handler's data area; the check keeps the copy below inside it.
    ASSERT_LE(at + 8, n.Data().Bytes().size());
    double back;
    std::memcpy(&back, n.Data().Bytes().data() + at, 8);
    EXPECT_EQ(back, 2.5);
    EXPECT_EQ(n.GetRawData(0x0004), (Bytes{1, 2, 3, 4}));
    // 0xFFFE has the signed 16-bit type and must be sign-extended to -2, not read as 65534.
    EXPECT_EQ(n.GetInteger(0x0005), -2);
  };
  check(h);

  // Writing at 20 a block that was read at 50 means the offsets have to be recomputed. Reading it
  // back at 20 finds the values only if they were.
  const Bytes out = Written(h, 20);
  EXPECT_EQ(out[0], 5);  // entry count, little-endian
  EXPECT_EQ(out[1], 0);
  TPxTagsHandler again;
  ReadBlock(again, out, true, 20);
  check(again);
  // The data areas agree although one source was big-endian and the other little-endian, as both
  // are held in machine order.
  EXPECT_EQ(again.Data().Bytes(), h.Data().Bytes());

  TPxTagsHandler copy;
  copy.Assign(h);
  check(copy);
  EXPECT_TRUE(std::ranges::equal(copy.UnparsedData(), h.UnparsedData()));
}

TEST(PxTagsHandler, QvcAndFujifilmNotesAreReadButNotWrittenBack) {
  const TiffBytes be(false), le(true);
  TPxTagsHandler qvc;
  // The directory follows the 6-byte signature directly. Its values are big-endian despite the
  // little-endian flag, so the kind of note sets the order.
  ReadBlock(qvc, Concat({Raw("QVC\0\0\0", 6), be.Directory({{0x0002, 3, 1, be.U16({9})}})}), true);
  EXPECT_EQ(qvc.GetInteger(0x0002), 9);

  // After the 8-byte signature comes the directory's offset, 12, counted from the start of the
  // block. Placing the block at 40 would expose a reader that counts from the start of the stream,
  // and the flag again contradicts the block's real order.
  const Bytes fuji = Concat({Raw("FUJIFILM", 8), le.U32({12}),
                             le.Directory({{0x1000, 2, 8, TiffBytes::Text(std::string("NORMAL \0", 8))}}, 12)});
  TPxTagsHandler fujifilm;
  ReadBlock(fujifilm, fuji, false, 40);
  EXPECT_EQ(fujifilm.GetString(0x1000), "NORMAL ");

  for (TPxTagsHandler* h : {&qvc, &fujifilm}) {
    ASSERT_FALSE(h->IsEmpty());
    raster::TPxMemoryStream out;
    // A kind that is not written back reports 0 bytes and leaves the stream empty.
    EXPECT_EQ(h->WriteToStream(out), 0);
    EXPECT_EQ(out.Size(), 0);
  }
}

TEST(PxTagsHandler, BlocksTooLargeToWriteBackAreNotWritten) {
  const TiffBytes le(true);
  TPxTagsHandler h;
  // Reading accepts the 65,000-byte value in full; it is only the writing that refuses a block of
  // this size.
  ReadBlock(h, le.Directory({{0x0001, 7, 65000, Bytes(65000, 7)}}), true);
  ASSERT_EQ(h.TagLength(0x0001), 65000);
  raster::TPxMemoryStream out;
  // A size of 10 and a position of 4 reveal a refused write that still added bytes or moved the
  // position.
  out.SetSize(10);
  out.SetPosition(4);
  EXPECT_EQ(h.WriteToStream(out), 0);
  EXPECT_EQ(out.Size(), 10);
  EXPECT_EQ(out.Position(), 4);
}

struct CraftedCase {
  const char* name;
  Bytes block;
  bool littleEndian;
  size_t at;          // position of the block in its stream
  int64_t size;       // size passed in, -1: the block's
  bool kept;          // the handler keeps a directory
};

std::vector<CraftedCase> CraftedCases() {
  const TiffBytes le(true), be(false);
  // The table is complete, 2 + 300 * 12 = 3,602 bytes, so it is the entry count that gets the
  // block refused and not missing data.
  Bytes many = le.U16({300});
  many.resize(2 + 300 * 12, 0);
  // Five entries need 62 bytes, but there is room for two only, 26 bytes.
  Bytes shortTable = le.U16({5});
  shortTable.resize(2 + 2 * 12, 0);
  // The table itself takes 2 + 200 * 12 = 2,402 bytes, and each entry claims all of them from
  // offset 0. Copied one by one, the values would come to 480,400 bytes.
  Bytes overlapping = le.U16({200});
  for (int i = 0; i < 200; ++i) {
    const Bytes e = Concat({le.U16({uint32_t(i), 7}), le.U32({2402, 0})});  // each covers the whole block
    overlapping.insert(overlapping.end(), e.begin(), e.end());
  }
  overlapping.resize(2402, 0x33);
  // A block is kept when its directory can be read, even if the values it points to lie elsewhere.
  // It is refused when the directory itself cannot be reached or does not fit.
  return {
      {"one byte", {0x01}, true, 0, -1, false},
      {"300 entries", many, true, 0, -1, false},
      {"entry table past the end", shortTable, true, 0, -1, false},
      {"count 0x40000000", le.Directory({{0x0001, 4, 0x40000000, {}, 8}}), true, 0, -1, true},
      {"offsets past the end", be.Directory({{0x0001, 3, 10, {}, 1000}, {0x0002, 2, 6, {}, 0xFFFFFFFF}}), false, 0, -1,
       true},
      {"offset before the block", le.Directory({{0x0001, 7, 16, {}, 50}}), true, 100, -1, true},
      {"signature without its header", Concat({kNikon3, Bytes(4, 0)}), true, 0, -1, false},
      {"directory offset far outside", Concat({Raw("FUJIFILM", 8), le.U32({0xFFFFFFF0}), Bytes(20, 0)}), true, 0, -1,
       false},
      {"size beyond the stream", le.Directory({{0x0001, 3, 1, le.U16({1})}}), true, 0, 1000, false},
      {"values repeated over the block", overlapping, true, 0, -1, true},
  };
}

TEST(PxTagsHandler, CraftedBlocksLeaveTheRestOfTheRecordIntact) {
  for (const CraftedCase& c : CraftedCases()) {
    SCOPED_TRACE(c.name);
    // The fields set here belong to the same record as the maker note, so a stray write by the
    // reader would show in the checks at the end of the loop.
    TImageParams p;
    p.SetFileName(u"a.jpg");
    p.SetJPEG_Quality(55);
    p.SetEXIF_Make("Cam");
    p.SetEXIF_FNumber(2.8);
    p.IPTC_Info().AddStringItem(2, 5, "title");
    ReadBlock(p.EXIF_MakerNote(), c.block, c.littleEndian, c.at, c.size);
    const TPxTagsHandler& h = p.EXIF_MakerNote();
    EXPECT_EQ(!h.IsEmpty(), c.kept);
    if (!c.kept) {
      EXPECT_EQ(h.UnparsedDataLength(), 0);
    }
    const int64_t dataSize = int64_t(h.Data().Bytes().size());
    // The data area may hold a table of up to 256 entries plus the block once. For the repeated
    // values that is 2 + 3,072 + 2,402 = 5,476 bytes, so the handler cannot store a copy for each
    // entry.
    EXPECT_LE(dataSize, 2 + 256 * 12 + int64_t(c.block.size()));
    for (const codecs::TTIFFTAG& e : h.TIFFEnv().IFD) {
      // Values of up to 4 bytes fit in the entry itself, so only longer ones need a position
      // inside the data area. The product is taken in 64 bits, as 4 * 0x40000000 would wrap to 0
      // in 32.
      if (uint64_t(codecs::TIFFTypeSize(e.DataType)) * e.DataNum > 4) {
        EXPECT_LE(int64_t(e.DataPos) + int64_t(e.DataNum) * codecs::TIFFTypeSize(e.DataType), dataSize);
      }
      std::vector<int32_t> ar;
      // The results do not matter here: the three getters just have to cope with each entry the
      // reader kept.
      h.GetIntegerArray(e.IdTag, ar);
      h.GetRawData(e.IdTag);
      h.GetString(e.IdTag);
    }
    EXPECT_EQ(p.FileName(), u"a.jpg");
    EXPECT_EQ(p.JPEG_Quality(), 55);
    EXPECT_EQ(p.EXIF_Make(), "Cam");
    // Only the tag for the F-number is listed, so the crafted entries have not leaked into the
    // record's own Exif tags.
    EXPECT_EQ(p.EXIF_Tags(), std::vector<int32_t>{0x829D});
    EXPECT_EQ(p.IPTC_Info().Count(), 1);
  }
}

TEST(PxTagsHandler, LargeCountsAreBoundedIn64Bits) {
  const TiffBytes le(true);
  TPxTagsHandler h;
  ReadBlock(h, le.Directory({{0x0001, 4, 0x40000000, {}, 8}, {0x0002, 3, 1, le.U16({4})}}), true);
  // The entry survives with its value dropped, and the sound entry after it still reads normally.
  EXPECT_TRUE(h.TagExists(0x0001));
  EXPECT_EQ(h.TagLength(0x0001), 0);  // 4 x 2^30 bytes cannot lie in the block
  EXPECT_EQ(h.GetInteger(0x0002), 4);
}

}  // namespace
