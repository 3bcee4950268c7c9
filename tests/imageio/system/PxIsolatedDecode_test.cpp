// Decoding apart: what a decode does to the raster (palette, alpha plane) and to the record
// (every kind of field) comes back as it would in process; a raised refusal keeps its message,
// an abort stays an abort, and a decoder that crashes or spins fails with the reason.
#include "imageio/system/PxIsolatedDecode.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "imageio/params/ImageParams.h"
#include "imageio/system/PxStreamBytes.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxBlockPool.h"

using namespace imageio;

namespace {

// A 5 x 3 paletted picture with an alpha plane, and a record with fields of every kind.
void PaintAndNote(raster::TPxStream& Stream, raster::TPxBitmap* Bitmap, TImageParams& Params,
                  codecs::TProgressRec&) {
  uint8_t first = 0;
  Stream.ReadBuffer(&first, 1);
  Bitmap->Allocate(5, 3, raster::px8p);
  Bitmap->SetPaletteEntry(7, raster::TRGB{1, 2, 3});
  raster::TPxBitmap& alpha = *Bitmap->AlphaChannel();
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      Bitmap->GetScanline(y)[x] = uint8_t(first + x + 10 * y);
      alpha.GetScanline(y)[x] = uint8_t(50 * x);
    }
  alpha.SetFull(false);
  Params.SetWidth(5);
  Params.SetRAW_Camera("Tarnowell Apart");
  Params.SetEXIF_UserComment(u"\u00e9t\u00e9");
  Params.SetTGA_Gamma(1.8);
  Params.SetGIF_Background(raster::TRGB{9, 8, 7});
  Params.SetTGA_Date(TPxDateTime{45000.5});
  Params.SetEXIF_HasEXIFData(true);
}

struct TRun {
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  raster::TPxBitmap bitmap;
  TImageParams params;
  TRun() { progress.Aborting = &aborting; }
  void Decode(const TPxDecodeWork& work, bool wantBitmap = true) {
    const std::vector<uint8_t> bytes = {40, 1, 2};
    raster::TPxMemStream stream(bytes);
    DecodeApart("test", stream, &bitmap, params, progress, wantBitmap, work);
    if (platform::DecoderIsolation()) {
      EXPECT_EQ(stream.Position(), 3);
    }
  }
};

TEST(PxIsolatedDecode, TheRasterItsAlphaAndTheRecordComeBackAsInProcess) {
  TRun apart, here;
  apart.Decode(PaintAndNote);
  platform::SetDecoderIsolation(false);
  here.Decode(PaintAndNote);
  platform::SetDecoderIsolation(true);
  ASSERT_FALSE(apart.aborting.load());
  ASSERT_EQ(apart.bitmap.PixelFormat(), raster::px8p);
  ASSERT_EQ(apart.bitmap.Width(), 5);
  EXPECT_EQ(apart.bitmap.GetPaletteEntry(7), (raster::TRGB{1, 2, 3}));
  ASSERT_TRUE(apart.bitmap.HasAlphaChannel());
  EXPECT_FALSE(apart.bitmap.AlphaChannel()->Full());
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(0, std::memcmp(apart.bitmap.GetScanline(y), here.bitmap.GetScanline(y), 5));
    EXPECT_EQ(0, std::memcmp(apart.bitmap.AlphaChannel()->GetScanline(y), here.bitmap.AlphaChannel()->GetScanline(y), 5));
  }
  EXPECT_EQ(apart.bitmap.GetScanline(2)[4], 40 + 4 + 20);
  for (const TImageParams* p : {&apart.params, &here.params}) {
    EXPECT_EQ(p->Width(), 5);
    EXPECT_EQ(p->RAW_Camera(), "Tarnowell Apart");
    EXPECT_EQ(p->EXIF_UserComment(), u"\u00e9t\u00e9");
    EXPECT_EQ(p->TGA_Gamma(), 1.8);
    EXPECT_EQ(p->GIF_Background(), (raster::TRGB{9, 8, 7}));
    EXPECT_EQ(p->TGA_Date(), TPxDateTime{45000.5});
    EXPECT_TRUE(p->EXIF_HasEXIFData());
  }
  // A header read leaves the raster alone.
  TRun header;
  header.bitmap.Allocate(2, 2, raster::px24RGB);
  header.Decode(PaintAndNote, false);
  EXPECT_EQ(header.bitmap.Width(), 2);
  EXPECT_EQ(header.params.RAW_Camera(), "Tarnowell Apart");
}

TEST(PxIsolatedDecode, RefusalsAbortsAndCrashesOfTheChildReachTheCaller) {
  TRun refused;
  try {
    refused.Decode([](raster::TPxStream&, raster::TPxBitmap*, TImageParams& p, codecs::TProgressRec&) {
      p.SetRAW_Camera("noted first");
      throw raster::EAbort("Damaged test record");
    });
    ADD_FAILURE() << "no refusal";
  } catch (const raster::EAbort& e) {
    EXPECT_STREQ(e.what(), "Damaged test record");
  }
  EXPECT_EQ(refused.params.RAW_Camera(), "noted first");
  EXPECT_EQ(TakeDecodeFailure(), "");

  TRun aborted;
  aborted.bitmap.Allocate(2, 2, raster::px24RGB);
  aborted.Decode([](raster::TPxStream&, raster::TPxBitmap* b, TImageParams&, codecs::TProgressRec& pr) {
    b->Allocate(9, 9, raster::px8g);
    pr.Abort();
  });
  EXPECT_TRUE(aborted.aborting.load());
  EXPECT_EQ(aborted.bitmap.Width(), 2);

  TRun crashed;
  try {
    crashed.Decode([](raster::TPxStream&, raster::TPxBitmap*, TImageParams&, codecs::TProgressRec&) { raise(SIGSEGV); });
    ADD_FAILURE() << "no crash";
  } catch (const raster::EAbort& e) {
    EXPECT_STREQ(e.what(), "Unable to decode: the test decoder crashed (signal 11)");
  }
  EXPECT_EQ(TakeDecodeFailure(), "the test decoder crashed (signal 11)");
  EXPECT_EQ(UnableToDecodeText("a.nef", "the test decoder crashed (signal 11)"),
            "Unable to decode \"a.nef\": the test decoder crashed (signal 11)");
}

// A decoder that spins (an endless loop on a hostile file) fails its file with the reason once it
// has used its processor-time share, however long the wall-clock limit.
TEST(PxIsolatedDecode, ADecoderThatSpinsFailsItsFileWithTheReason) {
  platform::TIsolationLimits limits;
  limits.TimeLimitMs = 600000;
  limits.CpuTimeLimitMs = 1000;
  try {
    RunDecoderApart("test", [](platform::TIsolatedOutput&) { for (volatile bool spin = true; spin;) {} return true; },
                    nullptr, limits);
    ADD_FAILURE() << "no failure";
  } catch (const raster::EAbort& e) {
    EXPECT_STREQ(e.what(), "Unable to decode: the test decoder used more than 1 s of processor time");
  }
  EXPECT_EQ(TakeDecodeFailure(), "the test decoder used more than 1 s of processor time");
}

// Large pictures come back through memory the child shares with the parent, which keeps it for
// the next child: each picture arrives whole in either row order, and a child that leaves its
// raster unwritten hands back zeros, never the picture of the child before.
TEST(PxIsolatedDecode, LargePicturesComeBackWholeAndNoChildSeesTheLastOnesPicture) {
  constexpr int32_t kW = 1500, kH = 1000;  // 4.5 MB: a block of its own
  auto pixel = [](int32_t x, int32_t y) { return uint8_t((x * 7 + y * 13) % 251 + 1); };
  for (const raster::TPxBitmapOrigin origin : {raster::pxboBOTTOMLEFT, raster::pxboTOPLEFT}) {
    SCOPED_TRACE(int(origin));
    raster::PxBlockPoolTrim();
    TRun painted;
    painted.Decode([&](raster::TPxStream&, raster::TPxBitmap* b, TImageParams&, codecs::TProgressRec&) {
      b->SetOrigin(origin);
      b->Allocate(kW, kH, raster::px24RGB);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW * 3; ++x) b->GetScanline(y)[x] = pixel(x, y);
    });
    ASSERT_EQ(painted.bitmap.Height(), kH);
    bool same = true;
    for (int32_t y = 0; y < kH && same; ++y)
      for (int32_t x = 0; x < kW * 3 && same; ++x) same = painted.bitmap.GetScanline(y)[x] == pixel(x, y);
    EXPECT_TRUE(same);
    EXPECT_GE(platform::IsolatedBlocksKeptBytes(), int64_t(kW) * kH * 3);

    TRun blank;
    blank.Decode([&](raster::TPxStream&, raster::TPxBitmap* b, TImageParams&, codecs::TProgressRec&) {
      b->SetOrigin(origin);
      b->Allocate(kW, kH, raster::px24RGB);
      b->GetScanline(kH / 2)[0] = 1;
    });
    ASSERT_EQ(blank.bitmap.Height(), kH);
    int64_t set = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW * 3; ++x) set += blank.bitmap.GetScanline(y)[x] != 0;
    EXPECT_EQ(set, 1);
  }
  raster::PxBlockPoolTrim();
  EXPECT_EQ(platform::IsolatedBlocksKeptBytes(), 0);
}

// A child that cuts the shared memory short after placing its picture there answers what
// cannot be read: the file fails with that reason and nothing past the end is read.
TEST(PxIsolatedDecode, APictureOutsideTheSharedMemoryIsAGarbledAnswer) {
  TRun cut;
  try {
    cut.Decode([](raster::TPxStream&, raster::TPxBitmap* b, TImageParams&, codecs::TProgressRec&) {
      b->Allocate(1500, 1000, raster::px24RGB);
      for (int fd = 3; fd < 64; ++fd) (void)ftruncate(fd, 4096);
    });
    ADD_FAILURE() << "the cut answer was taken";
  } catch (const raster::EAbort& e) {
    EXPECT_STREQ(e.what(), "Unable to decode: the test decoder gave an answer that cannot be read");
  }
  EXPECT_TRUE(cut.bitmap.IsEmpty());
}

// The rest of a stream: a memory stream's own bytes without a copy, any other stream copied;
// either way the position ends at the end.
TEST(PxStreamRest, ViewsAMemoryStreamAndCopiesOthers) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
  raster::TPxMemStream memory(bytes);
  memory.SetPosition(2);
  std::optional<TPxStreamRest> view = TPxStreamRest::Read(memory);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Bytes().data(), bytes.data() + 2);
  EXPECT_EQ(view->Bytes().size(), 4u);
  EXPECT_EQ(memory.Position(), 6);

  raster::TPxMemoryStream growable;
  growable.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  growable.SetPosition(1);
  std::optional<TPxStreamRest> copy = TPxStreamRest::Read(growable);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->Bytes().data(), growable.Bytes().data() + 1);
  EXPECT_EQ(std::vector<uint8_t>(copy->Bytes().begin(), copy->Bytes().end()),
            std::vector<uint8_t>(bytes.begin() + 1, bytes.end()));
  EXPECT_EQ(growable.Position(), 6);
  TPxStreamRest moved = std::move(*copy);
  EXPECT_EQ(moved.Bytes().size(), 5u);
}

}  // namespace
