// The watermark of a run: the logo image decoded once before the loop and blended onto every
// output frame at one of nine places. A text watermark is not drawn yet: its files fail.
#include "engine/Watermark.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "engine/EngineStepMissing.h"
#include "engine/ImageItem.h"
#include "engine/PicVorpex.h"
#include "engine/RunState.h"
#include "foundation/DebugTrace.h"
#include "raster/PxBlend.h"
#include "raster/PxEdit.h"

namespace engine {

using namespace foundation;

namespace {

int32_t Absolute(int32_t v) { return v == INT32_MIN ? INT32_MAX : std::abs(v); }

// Rounds to the nearest integer, halves to even, held to 0..INT32_MAX.
int32_t RoundSide(double v) {
  if (!(v > 0)) return 0;
  if (v >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(std::nearbyint(v));
}

bool DrawWatermarkImage(TPicVorpex& Worker, const TWatermarkInfo& Info, TImageItem& Item) {
  TRunState& run = Item.Run();
  raster::TPxBitmap* mark = run.BmpWatermark.get();
  if (!mark || mark->IsEmpty()) return false;
  // Outside a preview the drawing of watermarks is one at a time.
  std::optional<std::unique_lock<TEngineLock>> lock;
  if (!run.Settings.PreviewOnly) lock.emplace(Worker.FCsWatermark);
  try {
    raster::TPxBitmap& output = *Item.BmpOutput;
    const TWatermarkPlacement place = PlaceWatermarkImage(Info, output.Width(), output.Height(), mark->Width(),
                                                          mark->Height());
    if (place.Width < 1 || place.Height < 1) return true;
    if (output.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(output, raster::px24RGB);
    raster::MergeWithAlpha(output, *mark, place.X, place.Y, place.Width, place.Height, std::clamp(Info.Alpha, 0, 255),
                           place.Filter, raster::pxlNormal);
  } catch (const std::exception& e) {
    Worker.LogExceptionMsg(e, "Unable to draw watermark image", Item);
    return false;
  }
  return true;
}

}  // namespace

TWatermarkPlacement PlaceWatermarkImage(const TWatermarkInfo& Info, int32_t OutWidth, int32_t OutHeight,
                                        int32_t MarkWidth, int32_t MarkHeight) {
  TWatermarkPlacement p;
  const double scale = Info.ResizeScale / 100.0;
  switch (Info.ScaleMode) {
    case WR_Stretch:
      p.Width = RoundSide(scale * OutWidth);
      p.Height = RoundSide(scale * OutHeight);
      p.Filter = raster::rfLinear;
      break;
    case WR_Proportional: {
      const double factor = scale * std::min(OutWidth, OutHeight) / std::max(1, std::min(MarkWidth, MarkHeight));
      p.Width = RoundSide(factor * MarkWidth);
      p.Height = RoundSide(factor * MarkHeight);
      p.Filter = raster::rfLinear;
      break;
    }
    case WR_None:
    default:
      p.Width = MarkWidth;
      p.Height = MarkHeight;
      p.Filter = raster::rfNone;
      break;
  }
  const int64_t ox = Absolute(Info.OffsetX), oy = Absolute(Info.OffsetY);
  const int64_t W = OutWidth, H = OutHeight, w = p.Width, h = p.Height;
  const int64_t cx = int64_t(std::nearbyint(W / 2.0 - w / 2.0)), cy = int64_t(std::nearbyint(H / 2.0 - h / 2.0));
  const int64_t left = ox, right = W - w - ox, top = oy, bottom = H - h - oy;
  struct {
    int64_t x, y;
  } at[] = {{left, top}, {cx, top},    {right, top}, {left, bottom}, {cx, bottom},
            {right, bottom}, {cx, cy}, {left, cy},   {right, cy}};
  const auto& a = at[std::clamp<int>(Info.Position, 0, 8)];
  p.X = int32_t(std::clamp<int64_t>(a.x, INT32_MIN / 2, INT32_MAX / 2));
  p.Y = int32_t(std::clamp<int64_t>(a.y, INT32_MIN / 2, INT32_MAX / 2));
  return p;
}

void MakeImageOffsetsNonNegative(TWatermarkInfo& Info) {
  Info.OffsetX = Absolute(Info.OffsetX);
  Info.OffsetY = Absolute(Info.OffsetY);
}

void PrepareWatermark(TPicVorpex& Worker, TRunState& Run) {
  Run.BmpWatermark.reset();
  Run.WatermarkValid = false;
  TVorpexProfile& profile = *Run.ProfileCopy;
  if (!profile.UseWatermark) return;
  TWatermarkInfo& info = profile.WatermarkInfo();
  if (info.Mode == WM_Text) {
    std::string lower = info.Text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("%exif.") != std::string::npos || lower.find("%iptc.") != std::string::npos) Run.NeedExif = true;
    return;
  }
  // The offsets of an image are distances from the edges: made non-negative once, for every
  // task, and the caller's profile keeps them.
  if (info.OffsetX < 0 || info.OffsetY < 0) {
    MakeImageOffsetsNonNegative(info);
    Worker.PostToCallerProfile(Run, [x = info.OffsetX, y = info.OffsetY](TVorpexProfile& caller) {
      caller.WatermarkInfo().OffsetX = x;
      caller.WatermarkInfo().OffsetY = y;
    });
  }
  std::error_code ec;
  if (info.ImageFile.empty() || !std::filesystem::exists(info.ImageFile, ec)) return;
  auto bitmap = std::make_unique<raster::TPxBitmap>();
  bool ok = false;
  try {
    ok = Worker.LoadFromFile(info.ImageFile, *bitmap, 0, 0, 0, false) && bitmap->Width() >= 1 &&
         bitmap->Height() >= 1;
    if (ok && bitmap->PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(*bitmap, raster::px24RGB);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    Worker.LogFmt(Run, LK_WARNING, "Watermark image \"%s\" is invalid.", info.ImageFile);
    return;
  }
  Run.BmpWatermark = std::move(bitmap);
  Run.WatermarkValid = true;
}

bool HandleWatermark(TPicVorpex& Worker, TImageItem& Item) {
  const TVorpexProfile& profile = Item.Profile();
  if (!profile.UseWatermark) return true;
  const TWatermarkInfo& info = profile.WatermarkInfo();
  if (info.Mode == WM_Text) throw EEngineStepMissing("watermark text");
  if (!Item.Run().WatermarkValid || info.ImageFile.empty()) return true;
  return DrawWatermarkImage(Worker, info, Item);
}

}  // namespace engine
