// ICC profiles travel through JPEG APP2 chunks whole, in order, or not at all.
#include "imageio/metadata/IccProfile.h"

#include <gtest/gtest.h>

#include "imageio/metadata/JpegSegments.h"
#include "tests/imageio/metadata/ImageryTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using namespace imagerytest;

namespace {

// Gives the same bytes for the same size and seed. Different seeds give different data, so chunks
// joined in the wrong order do not compare equal.
TBytes Pattern(size_t n, uint8_t seed = 7) {
  TBytes out(n);
  uint32_t x = seed;
  // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. Bits 16 to 23
  // are used because the low bits of such a generator repeat after short cycles.
  for (auto& b : out) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
  return out;
}

TBytes Chunk(uint8_t seq, uint8_t count, const TBytes& data) {
  // The length 12 is passed explicitly because the identifier ends in a zero that belongs to it,
  // and a view made from the bare literal would stop before it. With the sequence and count bytes,
  // 14 bytes stand before the profile data.
  TBytes payload = Concat({Bytes(std::string_view("ICC_PROFILE\0", 12)), TBytes{seq, count}, data});
  return Segment(0xE2, payload);
}

TBytes ReadFrom(const TBytes& file, bool* found = nullptr) {
  raster::TPxMemStream stream(file);
  TIccProfile icc;
  const bool hit = icc.ReadIccFromStream(stream);
  if (found) *found = hit;
  // When nothing usable was read this is empty, which the callers compare with an empty expected
  // value.
  return icc.IccData();
}

struct TChunkInfo {
  int Sequence, Count;
  int64_t DataSize;
};

std::vector<TChunkInfo> ChunksOf(const TBytes& file) {
  raster::TPxMemStream stream(file);
  std::vector<TChunkInfo> out;
  // The segment data starts with the 12 identifier bytes, so the sequence number is at offset 12
  // and the count at 13. Taking off these 14 bytes leaves the size of the profile part.
  for (const TJpegSegment& s : FindJpegSegments(stream, 0xE2, kIccIdentifier))
    out.push_back({file[size_t(s.DataPos()) + 12], file[size_t(s.DataPos()) + 13], s.DataSize() - 14});
  return out;
}

TBytes WithProfile(const TBytes& jpeg, const TBytes& profile, bool* ok = nullptr) {
  raster::TPxMemoryStream stream;
  stream.Bytes() = jpeg;
  TIccProfile icc;
  icc.SetIccData(profile);
  const bool done = icc.AddJpegICC(stream);
  if (ok) *ok = done;
  // The stream is edited in place and returned even when the insertion was refused, so a caller
  // can check that nothing changed.
  return stream.Bytes();
}

}  // namespace

// A JPEG segment length is at most 65535 and counts its own two bytes; less the 14 header bytes,
// that leaves 65517 for profile data. The sizes tested are one byte, exactly one full chunk, one
// byte more, and many chunks.
TEST(IccProfile, SplitsIntoChunksOfAtMost65517Bytes) {
  struct Case {
    size_t size;
    std::vector<int64_t> chunkSizes;
  } cases[] = {{1, {1}}, {65517, {65517}}, {65518, {65517, 1}}, {3000000, {}}};
  // 45 full chunks hold 2948265 bytes, and the remaining 51735 of the 3000000 go into a 46th.
  cases[3].chunkSizes.assign(45, 65517);
  cases[3].chunkSizes.push_back(51735);
  for (const Case& c : cases) {
    const TBytes profile = Pattern(c.size);
    const TBytes file = WithProfile(Jpeg({}), profile);
    const auto chunks = ChunksOf(file);
    // Fatal on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(chunks.size(), c.chunkSizes.size()) << c.size;
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].Sequence, int(i + 1));
      EXPECT_EQ(chunks[i].Count, int(chunks.size()));
      EXPECT_EQ(chunks[i].DataSize, c.chunkSizes[i]);
    }
    EXPECT_EQ(ReadFrom(file), profile) << c.size;
  }
}

TEST(IccProfile, RefusesAProfileOfMoreThan255Chunks) {
  raster::TPxMemoryStream stream;
  stream.Bytes() = Jpeg({});
  TIccProfile icc;
  // One byte more than 255 full chunks needs a 256th, and the count is stored in a single byte.
  icc.SetIccData(TBytes(255 * 65517 + 1, 0));
  EXPECT_THROW(icc.AddJpegICC(stream), EImageryError);
  // The refusal has to come before the first edit, so that the stream is still complete after the
  // exception.
  EXPECT_EQ(stream.Bytes(), Jpeg({}));
}

TEST(IccProfile, InsertsBeforeTheQuantTablesAndReplacesExistingChunks) {
  const TBytes app0 = Segment(0xE0, Bytes("JFIF"));
  const TBytes app13 = Segment(0xED, Bytes("Photoshop 3.0"));
  // The old chunks stand on both sides of the APP13 segment, so replacing them means removing two
  // separate pieces.
  const TBytes old = Jpeg({app0, Chunk(1, 2, Pattern(10, 1)), app13, Chunk(2, 2, Pattern(10, 2))});
  // 70000 bytes make two chunks, of 65517 and 4483 bytes.
  const TBytes profile = Pattern(70000);
  bool ok = false;
  const TBytes file = WithProfile(old, profile, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ChunksOf(file).size(), 2u);
  EXPECT_EQ(ReadFrom(file), profile);
  // The new chunks take the place of the first old one; the APP13 segment stays.
  TIccProfile icc;
  icc.SetIccData(profile);
  EXPECT_EQ(file, Jpeg({app0, icc.MakeChunks(), app13}));
  // With no old chunk to replace, the new ones go in after APP0, ahead of what Jpeg puts behind
  // the given segments.
  EXPECT_EQ(WithProfile(Jpeg({app0}), profile), Jpeg({app0, icc.MakeChunks()}));
}

TEST(IccProfile, LeavesTheStreamAloneWithoutProfileOrInsertionPoint) {
  bool ok = false;
  EXPECT_EQ(WithProfile(Jpeg({}), {}, &ok), Jpeg({}));
  // Having no profile to add counts as success; false is kept for a stream that offers no place to
  // insert one.
  EXPECT_TRUE(ok);
  // The scan follows APP0 directly, so there are no quantization tables to insert before.
  const TBytes noTables = Concat({kSOI, Segment(0xE0, Bytes("JFIF")), Segment(0xDA, TBytes(4, 0))});
  EXPECT_EQ(WithProfile(noTables, Pattern(100), &ok), noTables);
  EXPECT_FALSE(ok);
  const TBytes png{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0};
  EXPECT_EQ(WithProfile(png, Pattern(100), &ok), png);
  EXPECT_FALSE(ok);
}

TEST(IccProfile, ReadsChunksWholeInSequenceOrNotAtAll) {
  const TBytes a = Pattern(300, 1), b = Pattern(200, 2), c = Pattern(5, 3);
  const TBytes app13 = Segment(0xED, Bytes("Photoshop 3.0"));
  // The reader orders chunks by sequence number and needs each of 1 to count exactly once, with
  // all counts equal; otherwise it returns nothing, not a part. Chunks with sequence 0 or a header
  // shorter than 14 bytes are passed over and do not spoil a valid one beside them. A chunk behind
  // the scan is not seen, so its partner counts as incomplete.
  const TBytes whole = Concat({a, b, c});
  struct Case {
    const char* what;
    TBytes file;
    TBytes expected;
  } cases[] = {
      {"in order", Jpeg({Chunk(1, 3, a), Chunk(2, 3, b), Chunk(3, 3, c)}), whole},
      {"split by another segment", Jpeg({Chunk(1, 3, a), app13, Chunk(2, 3, b), Chunk(3, 3, c)}), whole},
      {"out of order", Jpeg({Chunk(3, 3, c), Chunk(1, 3, a), Chunk(2, 3, b)}), whole},
      {"missing chunk", Jpeg({Chunk(1, 3, a), Chunk(3, 3, c)}), {}},
      {"repeated chunk", Jpeg({Chunk(1, 3, a), Chunk(2, 3, b), Chunk(2, 3, b), Chunk(3, 3, c)}), {}},
      {"counts disagree", Jpeg({Chunk(1, 3, a), Chunk(2, 2, b), Chunk(3, 3, c)}), {}},
      {"chunk after the scan", Concat({Jpeg({Chunk(1, 2, a)}), Chunk(2, 2, b)}), {}},
      {"sequence 0 is no chunk", Jpeg({Chunk(0, 1, a), Chunk(1, 1, b)}), b},
      {"header cut short", Jpeg({Segment(0xE2, Bytes(std::string_view("ICC_PROFILE\0\1", 13))), Chunk(1, 1, b)}), b},
      {"no chunk", Jpeg({app13}), {}},
  };
  for (const Case& k : cases) {
    bool found = false;
    EXPECT_EQ(ReadFrom(k.file, &found), k.expected) << k.what;
    // The returned flag has to agree with the data: true exactly when a profile came back.
    EXPECT_EQ(found, !k.expected.empty()) << k.what;
  }
}

TEST(IccProfile, LoadsAndSavesFilesByteForByte) {
  testsupport::ScratchDir dir;
  const TBytes profile = Pattern(70001);
  testsupport::WriteFileBytes(dir.File("in.icc"), profile);
  TIccProfile icc;
  icc.LoadFromFile(dir.File("in.icc"));
  EXPECT_EQ(icc.IccData(), profile);
  icc.SaveToFile(dir.File("out.icc"));
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("out.icc")), profile);
  // The address serves only as an identity to compare; Assign copies the profile but must leave
  // the owner alone.
  TIccProfile copy(&dir);
  copy.Assign(icc);
  EXPECT_EQ(copy.IccData(), profile);
  EXPECT_EQ(copy.Owner(), &dir) << "the owner is not taken over";
  EXPECT_THROW(icc.ReadIcc(dir.File("missing.jpg")), raster::EPxStreamError);
  // The profile loaded earlier is gone after the failed read, so old data cannot pass for that of
  // the missing file.
  EXPECT_FALSE(icc.HasIcc());
}

// A large profile (several chunks) embedded by ImageMagick comes out whole, and
// the one written here is the one exiftool extracts.
TEST(IccProfile, LargeProfileSurvivesReadAndWriteAsOtherToolsSeeIt) {
  const std::string source = "/usr/share/color/icc/ITULab.icc";
  if (!HaveTool(kConvert) || !HaveTool(kExiftool) || !std::filesystem::exists(source))
    TW_SKIP_MISSING("needs ImageMagick, exiftool and icc-profiles-free");
  testsupport::ScratchDir dir;
  const TBytes profile = testsupport::ReadFileBytes(source);
  // Makes sure the profile needs at least four chunks, since a smaller one would not exercise the
  // joining.
  ASSERT_GT(profile.size(), 3u * 65517);
  const std::string in = dir.File("in.jpg"), out = dir.File("out.jpg");
  ASSERT_TRUE(MakeJpeg(in, "-profile " + source));
  TIccProfile icc;
  ASSERT_TRUE(icc.ReadIcc(in));
  EXPECT_EQ(icc.IccData(), profile);

  // Into a JPEG without a profile, then into one that has it already.
  ASSERT_TRUE(MakeJpeg(out));
  // The second pass starts from the file written by the first. The chunk count must stay the same,
  // which shows that the old chunks are replaced and not added to.
  for (int pass = 0; pass < 2; ++pass) {
    raster::TPxMemoryStream stream;
    stream.Bytes() = testsupport::ReadFileBytes(out);
    ASSERT_TRUE(icc.AddJpegICC(stream));
    testsupport::WriteFileBytes(out, stream.Bytes());
    // Division rounded up: 65517 bytes give 1 chunk and 65518 give 2.
    EXPECT_EQ(ChunksOf(stream.Bytes()).size(), (profile.size() + 65516) / 65517);
    Shell(std::string(kExiftool) + " -b -ICC_Profile '" + out + "' > '" + dir.File("x.icc") + "'");
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("x.icc")), profile) << "pass " << pass;
    EXPECT_EQ(Shell("cmp '" + source + "' '" + dir.File("x.icc") + "' && echo same"), "same\n");
  }
  const std::string warnings = Shell(std::string(kExiftool) + " -validate -warning -a '" + out + "'", true);
  // Only warnings that mention ICC count; others about the generated JPEG are ignored.
  EXPECT_EQ(warnings.find("ICC"), std::string::npos) << warnings;
}
