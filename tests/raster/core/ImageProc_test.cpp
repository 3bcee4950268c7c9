// The processing object: attachment, the format check with its preference
// table, the operation frame and the end-of-operation notification.
#include "raster/core/ImageProc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "raster/colour/PxColorOps.h"
#include "raster/convert/PxConvert.h"
#include "raster/resample/PxResample.h"
#include "raster/rotate/PxRotateProc.h"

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
    proc.SetUndoLimit(2);
    const std::vector<int32_t> first = StateOf(b);
    ASSERT_TRUE(Negative(proc));
    b.RemoveAlphaPlane();
    const std::vector<int32_t> second = StateOf(b);
    ASSERT_TRUE(ConvertToGray(proc));  // converts px8g to px24RGB first
    const std::vector<int32_t> third = StateOf(b);
    ASSERT_EQ(b.PixelFormat(), px24RGB);
    ASSERT_EQ(proc.UndoCount(), 2);  // one step per operation since AutoUndo went on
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
    proc.SetUndoLimit(0);
    EXPECT_FALSE(proc.SaveUndo());
  }
}

// A raster of 6 x 4 with distinct grey levels and an alpha plane, for the undo tests.
void Pattern(TPxBitmap& b, uint8_t seed) {
  ASSERT_TRUE(b.Allocate(6, 4, px8g));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) b.GetScanline(y)[x] = uint8_t(seed + 30 * y + 5 * x);
  b.AlphaChannel()->FillBytes(uint8_t(200 + seed));
}

// Past the limit the oldest steps go, the newest stay, in order: with a limit of 2, three
// operations leave the states before the second and the third; undoing walks back to the
// state after the first operation and no further. Lowering the limit drops the oldest at once.
TEST(ImageProc, TheUndoStoreDropsItsOldestStepsBeyondTheLimit) {
  TPxBitmap b;
  Pattern(b, 1);
  TImageProc proc(&b);
  proc.AutoUndo = true;
  proc.UndoLocation = pxMemory;
  proc.SetUndoLimit(2);
  std::vector<std::vector<int32_t>> states = {StateOf(b)};
  ASSERT_TRUE(Negative(proc));
  states.push_back(StateOf(b));
  ASSERT_TRUE(Flip(proc, fdHorizontal));
  states.push_back(StateOf(b));
  ASSERT_TRUE(Crop(proc, 1, 1, 4, 2));
  ASSERT_EQ(proc.UndoCount(), 2);
  EXPECT_EQ(proc.UndoCaption(0), "Flip");
  EXPECT_EQ(proc.UndoCaption(1), "Crop 1, 1, 4, 2");
  ASSERT_TRUE(proc.Undo());
  EXPECT_EQ(StateOf(b), states[2]);
  ASSERT_TRUE(proc.Undo());
  EXPECT_EQ(StateOf(b), states[1]);
  EXPECT_FALSE(proc.Undo());  // the state before Negative fell out
  EXPECT_EQ(StateOf(b), states[1]);

  // Two steps forward again, then a lower limit keeps only the newest undo step.
  ASSERT_TRUE(proc.RedoAt(0));
  ASSERT_EQ(proc.UndoCount(), 2);
  proc.SetUndoLimit(1);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaption(0), "Crop 1, 1, 4, 2");
  ASSERT_TRUE(proc.Undo());
  EXPECT_EQ(StateOf(b), states[2]);
  EXPECT_FALSE(proc.Undo());
  proc.SetUndoLimit(0);
  EXPECT_FALSE(proc.CanUndo());
  EXPECT_EQ(proc.RedoCount(), 1);  // the redo list keeps one step at the least
}

// Each geometric operation saves its step under its own caption, and undoing it gives back
// the raster as it was (size, format, pixels and alpha plane). Nothing to do: no step.
TEST(ImageProc, ResampleRotateFlipAndCropCanBeUndone) {
  struct TCase {
    std::string caption;
    std::function<bool(TImageProc&)> op;
  } cases[] = {
      {"Resample 3, 2", [](TImageProc& p) { return Resample(p, 3, 2, rfLinear); }},
      {"Rotate 30.000000", [](TImageProc& p) { return Rotate(p, 30, true, pxrBilinear); }},
      {"Flip", [](TImageProc& p) { return Flip(p, fdVertical); }},
      {"Crop 1, 0, 3, 2", [](TImageProc& p) { return Crop(p, 1, 0, 3, 2); }},
      {"Crop 0, 1, 4, 3", [](TImageProc& p) { return Crop(p, TPxRect{0, 1, 4, 3}); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.caption);
    TPxBitmap b;
    Pattern(b, 3);
    const std::vector<int32_t> before = StateOf(b);
    TImageProc proc(&b);
    proc.AutoUndo = true;
    ASSERT_TRUE(c.op(proc));
    EXPECT_NE(StateOf(b), before);
    ASSERT_EQ(proc.UndoCount(), 1);
    EXPECT_EQ(proc.UndoCaption(0), c.caption);
    ASSERT_TRUE(proc.Undo());
    EXPECT_EQ(StateOf(b), before);
  }
  TPxBitmap b;
  Pattern(b, 3);
  TImageProc proc(&b);
  proc.AutoUndo = true;
  EXPECT_FALSE(Resample(proc, 6, 4, rfLinear));
  EXPECT_FALSE(Rotate(proc, 0, true, pxrBilinear));
  EXPECT_FALSE(Crop(proc, 0, 0, 5, 3));
  EXPECT_FALSE(Crop(proc, TPxRect{0, 0, 5, 3}));
  EXPECT_FALSE(proc.CanUndo());
}

// The steps belong to the raster they were taken of: attaching another drops them, so an
// undo can never put one picture's pixels into another.
TEST(ImageProc, AttachingAnotherRasterDropsTheUndoAndRedoSteps) {
  TPxBitmap first, second;
  Pattern(first, 1);
  Pattern(second, 50);
  TImageProc proc(&first);
  proc.AutoUndo = true;
  proc.SetUndoLimit(3);
  ASSERT_TRUE(Negative(proc));
  ASSERT_TRUE(Negative(proc));
  ASSERT_TRUE(proc.Undo());
  ASSERT_TRUE(proc.CanUndo());
  ASSERT_TRUE(proc.CanRedo());
  proc.SetAttachedPxBitmap(&first);  // the same raster again: its steps stay
  EXPECT_TRUE(proc.CanUndo());
  proc.SetAttachedPxBitmap(&second);
  EXPECT_FALSE(proc.CanUndo());
  EXPECT_FALSE(proc.CanRedo());
  const std::vector<int32_t> kept = StateOf(second);
  EXPECT_FALSE(proc.Undo());
  EXPECT_EQ(StateOf(second), kept);
  ASSERT_TRUE(Negative(proc));
  proc.SetAttachedPxBitmap(nullptr);
  EXPECT_FALSE(proc.CanUndo());
}

TEST(ImageProc, GreyLevelsUseTheModuleWeights) {
  EXPECT_EQ(RGBToGrayLevel(0xFF8000), 144);  // (255 * 21 + 128 * 71) div 100
  EXPECT_EQ(RGBToGrayLevel(0xFFFFFF), 255);
  EXPECT_EQ(RGBToGrayLevel(0x0000FF), 20);
}

}  // namespace
