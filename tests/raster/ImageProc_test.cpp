// The processing object: attachment, the format check with its preference
// table, the operation frame and the end-of-operation notification.
#include "raster/ImageProc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster/PxColorOps.h"
#include "raster/PxConvert.h"

using namespace raster;

namespace {

TEST(ImageProc, CheckFormatConvertsToTheFirstAllowedPreference) {
  struct TCase {
    TPxPixelFormat current;
    TPxPixelFormatSet allowed;
    TPxPixelFormat expected;
  } cases[] = {
      {px8g, {px24RGB}, px24RGB},
      {px1g, {px24RGB}, px24RGB},            // fourth preference of px1g
      {px32RGB, {px8p, px24RGB}, px24RGB},
      {px16g, {px8p, px24RGB}, px24RGB},     // fourth preference, not px8p
      {px24RGB, {px8g, px16g}, px16g},       // px16g comes before px8g
      {px1g, {pxCIELab, px8p}, pxCIELab},    // none preferred: the highest ordinal allowed
      {px8p, {}, px8p},                      // empty set: any format
      {pxCMYK, {pxCMYK, px1g}, pxCMYK},      // allowed as it is
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(PxPixelFormatName(c.current));
    TPxBitmap b(3, 2, c.current);
    TImageProc proc(&b);
    EXPECT_TRUE(proc.CheckFormat(c.allowed));
    EXPECT_EQ(b.PixelFormat(), c.expected);
  }
}

TEST(ImageProc, WithoutAutomaticConversionAWrongFormatStopsTheOperation) {
  TPxBitmap b(3, 2, px8g);
  TImageProc proc(&b);
  proc.AutoConvertFormat = false;
  int32_t x1, y1, x2, y2;
  TPxBitmap* work = nullptr;
  TPxMask* mask = nullptr;
  EXPECT_FALSE(proc.BeginImageProcessing({px24RGB}, x1, y1, x2, y2, "Op", work, mask));
  EXPECT_EQ(work, nullptr);
  EXPECT_EQ(b.PixelFormat(), px8g);
}

TEST(ImageProc, TheFrameCoversTheWholeAttachedRaster) {
  TPxBitmap b(7, 5, px8g);
  TImageProc proc(&b);
  int32_t x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  TPxBitmap* work = nullptr;
  TPxMask* mask = nullptr;
  ASSERT_TRUE(proc.BeginImageProcessing({px24RGB}, x1, y1, x2, y2, "Op", work, mask));
  EXPECT_EQ(work, &b);
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 7, 5}));
  proc.EndImageProcessing(work, mask);
  ASSERT_TRUE(proc.BeginImageAnalysis({}, x1, y1, x2, y2, work, mask));
  EXPECT_EQ(work, &b);
  proc.EndImageAnalysis(work, mask);
}

TEST(ImageProc, AnAttachedRasterOutlivesTheProcessor) {
  TPxBitmap b(4, 4, px8g);
  b.FillBytes(9);
  {
    TImageProc proc;
    EXPECT_NE(proc.AttachedPxBitmap(), nullptr);  // an empty raster of its own
    EXPECT_TRUE(proc.AttachedPxBitmap()->IsEmpty());
    proc.SetAttachedPxBitmap(&b);
    EXPECT_EQ(proc.AttachedPxBitmap(), &b);
  }
  EXPECT_EQ(GetPixelByte(b, 3, 3), 9);

  TImageProc detached(&b);
  detached.SetAttachedPxBitmap(nullptr);
  EXPECT_FALSE(detached.MakeConsistentBitmap({}));
  EXPECT_EQ(detached.Background, 0);
}

TEST(ImageProc, FinishWorkReportsOneHundredPerCentThenFinishes) {
  TImageProc proc;
  std::vector<std::string> events;
  proc.OnProgress = [&](void* sender, int32_t percent) {
    EXPECT_EQ(sender, &proc);
    events.push_back("progress " + std::to_string(percent));
  };
  proc.OnFinishWork = [&](void* sender) {
    EXPECT_EQ(sender, &proc);
    events.push_back("finished");
  };
  proc.DoFinishWork();
  EXPECT_EQ(events, (std::vector<std::string>{"progress 100", "finished"}));
  TImageProc silent;
  silent.DoFinishWork();  // nothing assigned: nothing to call
}

// Every byte of the raster and of its alpha plane, with its size and format, for comparing states.
std::vector<int32_t> StateOf(TPxBitmap& b) {
  std::vector<int32_t> state = {b.Width(), b.Height(), int32_t(b.PixelFormat()), b.HasAlphaChannel() ? 1 : 0};
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    state.insert(state.end(), row, row + b.Width() * b.ChannelCount());
  }
  if (b.HasAlphaChannel())
    for (int32_t y = 0; y < b.Height(); ++y) {
      const uint8_t* row = b.AlphaChannel()->GetScanline(y);
      state.insert(state.end(), row, row + b.Width());
    }
  return state;
}

// With automatic undo each operation saves the raster first, under its name; the store keeps
// UndoLimit steps; undo and redo walk them back and forth on the same raster object (format
// and alpha plane included, in memory or in a temporary file); a new change drops the redo list.
TEST(ImageProc, TheUndoStoreWalksBackAndForthThroughTheOperations) {
  for (TPxLocation location : {pxFile, pxMemory}) {
    SCOPED_TRACE(location == pxFile ? "file" : "memory");
    TPxBitmap b(6, 3, px8g);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 6; ++x) b.GetScanline(y)[x] = uint8_t(40 * y + x);
    b.AlphaChannel()->FillBytes(77);
    TImageProc proc(&b);
    proc.UndoLocation = location;
    EXPECT_FALSE(proc.AutoUndo);
    ASSERT_TRUE(Negative(proc));
    EXPECT_FALSE(proc.CanUndo());  // off by default: the engine's processors keep nothing
    proc.AutoUndo = true;
    proc.UndoLimit = 2;
    const std::vector<int32_t> first = StateOf(b);
    ASSERT_TRUE(Negative(proc));
    b.RemoveAlphaPlane();
    const std::vector<int32_t> second = StateOf(b);
    ASSERT_TRUE(ConvertToGray(proc));  // converts px8g to px24RGB first
    const std::vector<int32_t> third = StateOf(b);
    ASSERT_EQ(b.PixelFormat(), px24RGB);
    ASSERT_EQ(proc.UndoCount(), 2);  // the step before the first Negative fell out
    EXPECT_EQ(proc.UndoCaption(0), "Negative");
    EXPECT_EQ(proc.UndoCaption(1), "ConvertToGray");
    int finished = 0;
    proc.OnFinishWork = [&finished](void*) { ++finished; };
    ASSERT_TRUE(proc.Undo());
    EXPECT_EQ(StateOf(b), second);  // px8g again, without the alpha plane removed before it
    EXPECT_EQ(proc.RedoCount(), 1);
    EXPECT_EQ(proc.RedoCaption(0), "ConvertToGray");
    ASSERT_TRUE(proc.Undo());
    EXPECT_EQ(StateOf(b), first);  // the alpha plane back
    EXPECT_FALSE(proc.Undo());
    ASSERT_TRUE(proc.RedoAt(0));  // both steps forward at once
    EXPECT_EQ(StateOf(b), third);
    EXPECT_EQ(proc.AttachedPxBitmap(), &b);
    EXPECT_EQ(finished, 3);
    ASSERT_TRUE(proc.UndoAt(0));
    EXPECT_EQ(StateOf(b), first);
    ASSERT_TRUE(proc.Redo());
    EXPECT_EQ(StateOf(b), second);
    // A new change: the step it saved is the newest, what was undone is gone.
    ASSERT_TRUE(Negative(proc));
    EXPECT_FALSE(proc.CanRedo());
    EXPECT_EQ(proc.UndoCaption(proc.UndoCount() - 1), "Negative");
    proc.ClearUndo();
    EXPECT_EQ(proc.UndoCount(), 1);
    proc.ClearAllUndo();
    EXPECT_FALSE(proc.Undo());
    proc.UndoLimit = 0;
    EXPECT_FALSE(proc.SaveUndo());
  }
}

TEST(ImageProc, GreyLevelsUseTheModuleWeights) {
  EXPECT_EQ(RGBToGrayLevel(0xFF8000), 144);  // (255 * 21 + 128 * 71) div 100
  EXPECT_EQ(RGBToGrayLevel(0xFFFFFF), 255);
  EXPECT_EQ(RGBToGrayLevel(0x0000FF), 20);
}

}  // namespace
