// Multi-frame files: the calls the inserts, replacements, counters and deletes
// make into the codec table, checked with recording stand-ins for the GIF,
// TIFF and DCX codecs (the real codecs are tested with their own files).
#include "imageio/formats/ImageIOMultiFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using namespace raster;

namespace {

// What the stand-in codecs saw, in call order.
struct TCall {
  std::string What;
  // Both are read on entry, before the fake appends its byte, so Size shows whether a file arrived
  // with its old content.
  int64_t Position = 0, Size = 0;
  int32_t Value = 0;  // index, loop count or width, by call
  int32_t WinWidth = 0, WinHeight = 0;
  bool Insert = false;
};
std::vector<TCall> gCalls;
bool gFailInsert = false;

// The result 7 differs from the 2 of FakeEncode and the 1 of FakeDelete, so a test can tell whose
// answer a caller passed on. The call is recorded before the abort, so a failed insert still
// appears in gCalls.
int32_t FakeInsertFrame(codecs::TPxEncodeArgs& a) {
  gCalls.push_back({"insert gif", a.Stream.Position(), a.Stream.Size(), a.Params.GIF_ImageIndex(),
                    a.Params.GIF_WinWidth(), a.Params.GIF_WinHeight()});
  if (gFailInsert) a.Progress.Abort();
  // Appending keeps the old bytes and adds exactly one, so a 10 byte file must measure 11 after a
  // single insert.
  a.Stream.Seek(0, TSeekOrigin::soEnd);
  a.Stream.WriteBuffer("F", 1);
  return 7;
}
// Records only and writes nothing, so growth of a GIF comes from the insert alone.
void FakeLoop(TPxStream& s, int32_t loop, int32_t w, int32_t h) {
  gCalls.push_back({"loop", s.Position(), s.Size(), loop, w, h});
}
// Serves TIFF and DCX alike; the recorded Insert flag tells an insert into a page file from a
// plain encode.
int32_t FakeEncode(codecs::TPxEncodeArgs& a) {
  TCall call{"encode", a.Stream.Position(), a.Stream.Size(), a.Params.TIFF_ImageIndex()};
  call.Insert = a.Insert;
  gCalls.push_back(call);
  a.Stream.Seek(0, TSeekOrigin::soEnd);
  a.Stream.WriteBuffer("P", 1);
  return 2;
}
// Leaves the stream's bytes and position alone, so whatever the following insert sees was arranged
// by the caller under test.
int32_t FakeDelete(TPxStream& s, int32_t index, codecs::TProgressRec&) {
  gCalls.push_back({"delete", s.Position(), s.Size(), index});
  return 1;
}
// The byte size doubles as the image count, so a test picks the count by the file length. Nothing
// is recorded in gCalls.
int32_t FakeCount(TPxStream& s) { return int32_t(s.Size()); }

class MultiFrame : public testing::Test {
 protected:
  void SetUp() override {
    // The codec table outlives a test, so the entries are saved before the fakes overwrite them
    // and TearDown puts them back by the same index.
    for (int32_t type : kTypes) fSaved.push_back(CodecEntry(type));
    codecs::TPxCodecEntry fake;
    fake.Encode = FakeEncode;
    fake.InsertFrame = FakeInsertFrame;
    fake.DeletePage = FakeDelete;
    fake.CountPages = FakeCount;
    for (int32_t type : kTypes) RegisterCodec(type, fake);
    // The loop rewrite is hooked in apart from the codec entry, so it has to be installed and
    // cleared separately.
    SetGIFLoopFunction(FakeLoop);
    gCalls.clear();
    gFailInsert = false;
  }
  void TearDown() override {
    for (size_t i = 0; i < kTypes.size(); ++i) RegisterCodec(kTypes[i], fSaved[i]);
    SetGIFLoopFunction(nullptr);
  }
  std::string ExistingFile(const std::string& name, size_t bytes) {
    const std::string path = fDir.File(name);
    // The content is no valid image. That is enough because none of the fakes reads a byte; just
    // the length matters.
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes, 'x'));
    return path;
  }

  static constexpr std::array<int32_t, 4> kTypes = {pxftGIF, pxftTIFF, pxftDCX, pxftICO};
  std::vector<codecs::TPxCodecEntry> fSaved;
  testsupport::ScratchDir fDir;
  // Declared before fIO, which is given its address and so must be constructed after it and
  // destroyed before it.
  TPxBitmap fFrame{100, 50, px24RGB};
  TImageIO fIO{&fFrame};
};

// The frame is 100 wide at x 20, so it needs 20 + 100 = 120 columns and the screen grows from 80.
// Its 50 rows fit in 60, so the height stays.
TEST_F(MultiFrame, GIFInsertWidensTheScreenThenLoopsFromTheStart) {
  fIO.Params().SetGIF_XPos(20);
  fIO.Params().SetGIF_WinWidth(80);
  fIO.Params().SetGIF_WinHeight(60);
  fIO.Params().SetImageIndex(1);
  TPxMemoryStream gif;
  gif.WriteBuffer("GIF89a", 6);
  EXPECT_EQ(InsertToStreamGIF(fIO, gif), 7);
  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(fIO.Params().GIF_WinWidth(), 120);
  EXPECT_EQ(fIO.Params().GIF_WinHeight(), 60);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].What, "insert gif");
  EXPECT_EQ(gCalls[0].Value, 1);
  EXPECT_EQ(gCalls[0].WinWidth, 120);  // widened before the insert
  EXPECT_EQ(gCalls[1].What, "loop");
  // The insert left the stream at its end, so position 0 shows a rewind before the loop rewrite.
  EXPECT_EQ(gCalls[1].Position, 0);
  EXPECT_EQ(gCalls[1].Value, 0);  // forever
  EXPECT_EQ(gCalls[1].WinWidth, 120);
  EXPECT_EQ(gCalls[1].WinHeight, 60);
}

// Two ways to fail: the codec aborts after being called, which leaves one recorded call, or the
// table has no insert function, which gives 0 and no call. Neither may reach the loop rewrite.
TEST_F(MultiFrame, FailedOrMissingGIFInsertSkipsTheLoopRewrite) {
  TPxMemoryStream gif;
  gFailInsert = true;
  InsertToStreamGIF(fIO, gif);
  EXPECT_TRUE(fIO.Aborting());
  ASSERT_EQ(gCalls.size(), 1u);
  RegisterCodec(pxftGIF, {});
  gCalls.clear();
  EXPECT_EQ(InsertToStreamGIF(fIO, gif), 0);
  EXPECT_TRUE(fIO.Aborting());
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(MultiFrame, NothingHappensWithoutARaster) {
  TImageIO empty(nullptr);
  TPxMemoryStream s;
  EXPECT_EQ(InsertToStreamGIF(empty, s), 0);
  EXPECT_EQ(InsertToStreamTIFF(empty, s), 0);
  EXPECT_TRUE(gCalls.empty());
}

// The streams are locals used by a worker, so each insert is waited for before the next. That also
// keeps gCalls, which has no lock, to one writer at a time and makes the call order predictable.
TEST_F(MultiFrame, InTheAsynchronousModeInsertsRunOnAWorkerAndAnswerAtOnce) {
  fIO.AsyncMode = true;
  TPxMemoryStream gif, tiff;
  const std::string gifFile = ExistingFile("a.gif", 3), tiffFile = ExistingFile("a.tif", 5);
  EXPECT_EQ(InsertToStreamGIF(fIO, gif), kHandedOff);
  fIO.WaitThreads(false);
  EXPECT_EQ(InsertToStreamTIFF(fIO, tiff), kHandedOff);
  fIO.WaitThreads(false);
  EXPECT_EQ(InsertToFileGIF(fIO, gifFile), kHandedOff);
  fIO.WaitThreads(false);
  EXPECT_EQ(InsertToFileTIFF(fIO, tiffFile), kHandedOff);
  fIO.WaitThreads(false);
  EXPECT_EQ(fIO.AsyncRunning(), 0);
  std::vector<std::string> calls;
  for (const TCall& c : gCalls) calls.push_back(c.What);
  EXPECT_EQ(calls, (std::vector<std::string>{"insert gif", "loop", "encode", "insert gif", "loop", "encode"}));
  EXPECT_EQ(gif.Size(), 1);
  EXPECT_EQ(tiff.Size(), 1);
  EXPECT_EQ(std::filesystem::file_size(gifFile), 4u);
  EXPECT_EQ(std::filesystem::file_size(tiffFile), 6u);
}

// Writing four bytes leaves the stream at position 4, so the recorded 0 proves that the insert
// rewinds. The result 2 is the codec's own, passed through.
TEST_F(MultiFrame, TIFFInsertWritesFromTheStartOfTheStream) {
  TPxMemoryStream tiff;
  tiff.WriteBuffer("II*\0", 4);  // positioned at its end
  EXPECT_EQ(InsertToStreamTIFF(fIO, tiff), 2);
  EXPECT_FALSE(fIO.Aborting());
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].Position, 0);
  EXPECT_TRUE(gCalls[0].Insert);
}

TEST_F(MultiFrame, ReplacementsDeleteTheIndexedImageThenInsert) {
  fIO.Params().SetImageIndex(3);
  TPxMemoryStream tiff;
  tiff.WriteBuffer("II*\0....", 8);
  // An odd position between start and end: the delete must see 2 unchanged, while the encode must
  // see 0.
  tiff.SetPosition(2);
  ReplaceStreamTIFF(fIO, tiff);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].What, "delete");
  EXPECT_EQ(gCalls[0].Value, 3);
  EXPECT_EQ(gCalls[0].Position, 2);
  EXPECT_EQ(gCalls[1].What, "encode");
  EXPECT_EQ(gCalls[1].Position, 0);

  gCalls.clear();
  const std::string gif = ExistingFile("a.gif", 10);
  ReplaceFileGIF(fIO, gif);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[0].What, "delete");
  EXPECT_EQ(gCalls[0].Value, 3);
  EXPECT_EQ(gCalls[1].What, "insert gif");
  EXPECT_EQ(gCalls[1].Size, 10);  // the file as it was, not truncated
  EXPECT_EQ(gCalls[2].What, "loop");
  EXPECT_EQ(testsupport::ReadFileBytes(gif).size(), 11u);

  gCalls.clear();
  const std::string tif = ExistingFile("a.tif", 12);
  ReplaceFileTIFF(fIO, tif);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[1].What, "encode");
  EXPECT_EQ(gCalls[1].Size, 12);
  EXPECT_TRUE(gCalls[1].Insert);
}

// The file forms open and never create, so a missing path raises and still does not exist
// afterwards.
TEST_F(MultiFrame, FileFormsNeedAnExistingFile) {
  const std::string missing = fDir.File("missing.tif");
  EXPECT_THROW(InsertToFileTIFF(fIO, missing), EPxStreamError);
  EXPECT_TRUE(fIO.Aborting());  // stays set for TIFF and DCX
  EXPECT_THROW(InsertToFileDCX(fIO, missing), EPxStreamError);
  EXPECT_TRUE(fIO.Aborting());
  EXPECT_THROW(InsertToFileGIF(fIO, missing), EPxStreamError);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(MultiFrame, DCXInsertAddsToTheFileWithoutRecordingIt) {
  const std::string dcx = ExistingFile("pages.dcx", 16);
  // A type other than DCX is set first, so that an insert which recorded its own type would show.
  fIO.Params().SetFileType(pxftPNG);
  InsertToFileDCX(fIO, dcx);
  EXPECT_FALSE(fIO.Aborting());
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].What, "encode");
  EXPECT_EQ(gCalls[0].Size, 16);
  EXPECT_FALSE(gCalls[0].Insert);
  EXPECT_EQ(testsupport::ReadFileBytes(dcx).size(), 17u);
  EXPECT_EQ(fIO.Params().FileType(), pxftPNG);
}

// All four counters reach the same fake, so 5 bytes count as 5 images. On a missing file the GIF
// counter answers 0 where the TIFF counter lets the open error through.
TEST_F(MultiFrame, CountersAndDeletes) {
  const std::string file = ExistingFile("images", 5);
  EXPECT_EQ(CountGIFFileImages(file), 5);
  EXPECT_EQ(CountTIFFFileImages(file), 5);
  EXPECT_EQ(CountDCXFileImages(file), 5);
  EXPECT_EQ(CountICOFileImages(file), 5);
  const std::string missing = fDir.File("none");
  EXPECT_EQ(CountGIFFileImages(missing), 0);  // never raises
  EXPECT_THROW(CountTIFFFileImages(missing), EPxStreamError);
  EXPECT_EQ(DeleteGIFFileImage(file, 4), 1);
  EXPECT_EQ(DeleteTIFFFilePage(file, 2), 1);
  // Counting leaves no record, so these two calls are the deletes.
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].Value, 4);
  EXPECT_EQ(gCalls[1].Value, 2);
  RegisterCodec(pxftGIF, {});
  EXPECT_EQ(CountGIFFileImages(file), 0);  // no GIF codec yet
}

}  // namespace
