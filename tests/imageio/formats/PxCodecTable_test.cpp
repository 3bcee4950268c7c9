// The codec entry-point table: what empty slots answer and how registered
// entry points are reached.
#include "imageio/formats/PxCodecTable.h"

#include <gtest/gtest.h>

#include "imageio/params/ImageParams.h"
#include "raster/core/PxStream.h"

using namespace imageio;

namespace {

// The tests that register a codec do so under this one type, and TearDown puts an empty entry
// back, so a registration never reaches the next test.
constexpr int32_t kTestType = 9001;

class PxCodecTableTest : public ::testing::Test {
 protected:
  void TearDown() override { RegisterCodec(kTestType, {}); }
  std::atomic<bool> fAborting{false};
  codecs::TProgressRec Progress() {
    codecs::TProgressRec rec;
    // The record only points at the fixture's flag, so an abort raised inside a codec call can be
    // read from fAborting afterwards.
    rec.Aborting = &fAborting;
    return rec;
  }
};

TEST_F(PxCodecTableTest, EmptySlotsProbeFalseAndAbortTheOperation) {
  const uint8_t bytes[] = {'I', 'I', 42, 0};
  raster::TPxMemStream stream(bytes, sizeof bytes);
  // Starting at 2 instead of 0 tells a probe that keeps the position from one that rewinds to the
  // start.
  stream.SetPosition(2);
  EXPECT_FALSE(CodecProbe(kTestType, stream));
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(CodecCountPages(kTestType, stream), 0);

  TImageParams params;
  auto progress = Progress();
  codecs::TPxDecodeArgs decode{stream, nullptr, params, progress};
  CodecDecode(kTestType, decode);
  EXPECT_TRUE(fAborting.load());

  for (auto call : {&CodecEncode, &CodecInsertFrame}) {
    // The previous call left the flag raised; without lowering it the check below would pass even
    // if this call did nothing.
    fAborting = false;
    codecs::TPxEncodeArgs encode{stream, nullptr, params, progress};
    EXPECT_EQ(call(kTestType, encode), 0);
    EXPECT_TRUE(fAborting.load());
  }
  fAborting = false;
  EXPECT_EQ(CodecDeletePage(kTestType, stream, 0, progress), 0);
  EXPECT_TRUE(fAborting.load());
}

TEST_F(PxCodecTableTest, RegisteredEntryPointsAreCalledAndProbesRestoreThePosition) {
  codecs::TPxCodecEntry entry;
  // This probe reads two bytes and does not seek back, so the later position of 0 shows that
  // CodecProbe does the restoring.
  entry.Probe = [](raster::TPxStream& s) {
    uint8_t b[2];
    return s.Read(b, 2) == 2 && b[0] == 'I' && b[1] == 'I';
  };
  entry.Decode = [](codecs::TPxDecodeArgs& a) {
    a.ImageCount = 3;
    a.Params.SetWidth(17);
  };
  entry.CountPages = [](raster::TPxStream&) { return 4; };
  RegisterCodec(kTestType, entry);

  const uint8_t bytes[] = {'I', 'I', 42, 0};
  raster::TPxMemStream stream(bytes, sizeof bytes);
  EXPECT_TRUE(CodecProbe(kTestType, stream));
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(CodecCountPages(kTestType, stream), 4);
  TImageParams params;
  auto progress = Progress();
  codecs::TPxDecodeArgs decode{stream, nullptr, params, progress};
  CodecDecode(kTestType, decode);
  EXPECT_FALSE(fAborting.load());
  EXPECT_EQ(decode.ImageCount, 3);
  EXPECT_EQ(params.Width(), 17);
  // Only three slots were filled; the one left out stays null in the registered entry.
  EXPECT_EQ(CodecEntry(kTestType).Encode, nullptr);
}

TEST_F(PxCodecTableTest, AProbeThatRunsOutOfBytesAnswersFalse) {
  codecs::TPxCodecEntry entry;
  // Only two bytes remain after position 1, so asking for 64 raises. CodecProbe has to turn that
  // into false and still put the position back to 1.
  entry.Probe = [](raster::TPxStream& s) {
    uint8_t b[64];
    s.ReadBuffer(b, sizeof b);  // raises on the short stream
    return true;
  };
  RegisterCodec(kTestType, entry);
  const uint8_t bytes[] = {1, 2, 3};
  raster::TPxMemStream stream(bytes, sizeof bytes);
  stream.SetPosition(1);
  EXPECT_FALSE(CodecProbe(kTestType, stream));
  EXPECT_EQ(stream.Position(), 1);
}

}  // namespace
