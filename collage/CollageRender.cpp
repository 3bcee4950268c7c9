// The raster of a collage: the layout measured, fitted into the frame, the raster made at the
// fitted size and every picture drawn into its place (clipped to the raster).
#include "collage/CollageRender.h"

#include <algorithm>
#include <cmath>

#include "raster/edit/PxEdit.h"
#include "raster/core/PxLimits.h"
#include "raster/edit/PxRender.h"

namespace collage {

namespace {

// A crop code is an index into this table, so the order of the entries is fixed. Entry 0 has zero
// sides, which makes CropAdjust return early and leave the size alone.
constexpr TCropCode kCropCodes[kCropCodeCount] = {
    {"None", 0, 0, true},     {"16:9", 16, 9, true},     {"4:3", 4, 3, true},       {"1:1", 1, 1, true},
    {"1:1.1", 1, 1.1, false}, {"1:1.2", 1, 1.2, false},  {"1:1.3", 1, 1.3, false},  {"1:1.4", 1, 1.4, false},
    {"1:1.5", 1, 1.5, false}, {"1:1.6", 1, 1.6, false},  {"1:1.7", 1, 1.7, false},  {"1:1.8", 1, 1.8, false},
    {"1:1.9", 1, 1.9, false}, {"1:2", 1, 2, true},       {"1:2.1", 1, 2.1, false},  {"1:2.2", 1, 2.2, false},
    {"1:2.3", 1, 2.3, false}, {"1:2.4", 1, 2.4, false},  {"1:2.5", 1, 2.5, false},  {"1:2.6", 1, 2.6, false},
    {"1:2.7", 1, 2.7, false}, {"1:2.8", 1, 2.8, false},  {"1:2.9", 1, 2.9, false},  {"1:3", 1, 3, true},
    {"1:4", 1, 4, true},      {"1:5", 1, 5, true},       {"1:6", 1, 6, true}};

constexpr double kFillWhite = 0xFFFFFF, kFillGrey = 0x808080;

// Rounds up: 7 over 3 gives (7 + 2) / 3 = 3. A divisor of 0 yields 0 instead of a division by
// zero.
int32_t CeilDiv(int32_t a, int32_t b) { return b > 0 ? (a + b - 1) / b : 0; }

// The side the layout is given, and the side it computes.
int32_t& GivenSide(TCollageLayout& l, int32_t& w, int32_t& h) {
  return l.Settings().Direction == cdHorizontal ? w : h;
}

}  // namespace

const TCropCode& CropCode(int32_t code) { return kCropCodes[code >= 0 && code < kCropCodeCount ? code : 0]; }

void CropAdjust(int32_t code, int32_t& w, int32_t& h) {
  const TCropCode& c = CropCode(code);
  if (c.Width <= 0 || c.Height <= 0 || w < 1 || h < 1) return;
  const double r = c.Width / c.Height;
  // Just one side shrinks, the one too long for the ratio. 4000 x 3000 at 16:9 allows a height of
  // 4000 / 1.778 = 2250, so the height is cut; at 1:1 it allows 4000, so the width drops to 3000
  // instead.
  if (h > w / r)
    h = RoundHalfEven(w / r);
  else
    w = RoundHalfEven(h * r);
}

TCropRect CropRect(int32_t W, int32_t H, int32_t code) {
  int32_t w = W, h = H;
  CropAdjust(code, w, h);
  // The same offset comes off both ends. 4000 x 3000 at 1:1 keeps columns 500 to 3499; a width of
  // 4001 has the offset 500 as well and keeps 500 to 3500, one column more than w.
  const int32_t dx = (W - w) / 2, dy = (H - h) / 2;
  return {dx, dy, W - 1 - dx, H - 1 - dy};
}

// With both at 0 the grid is near square: 7 pictures give 3 rows (the root 2.65 rounded up) and 3
// columns. With 2 rows given they need 4 columns. Two given values pass through unchanged,
// whatever n is.
TCollageGrid DerivedGrid(int32_t n, int32_t columns, int32_t rows) {
  if (columns == 0 && rows == 0) {
    rows = int32_t(std::ceil(std::sqrt(double(n))));
    columns = CeilDiv(n, rows);
  } else if (columns == 0) {
    columns = CeilDiv(n, rows);
  } else if (rows == 0) {
    rows = CeilDiv(n, columns);
  }
  return {columns, rows};
}

TCollageSize FitCollage(TCollageLayout& Layout, int32_t FrameWidth, int32_t FrameHeight, bool Fit) {
  TCollageSize s{FrameWidth, FrameHeight, 0, 0};
  const bool horizontal = Layout.Settings().Direction == cdHorizontal;
  // These four references name fields of s, so the steps below serve both directions and every
  // write goes straight into the result.
  int32_t& rasterGiven = GivenSide(Layout, s.RasterWidth, s.RasterHeight);
  int32_t& rasterFree = horizontal ? s.RasterHeight : s.RasterWidth;
  int32_t& layoutGiven = GivenSide(Layout, s.LayoutWidth, s.LayoutHeight);
  int32_t& layoutFree = horizontal ? s.LayoutHeight : s.LayoutWidth;
  const auto measure = [&] {
    horizontal ? Layout.SetWidth(layoutGiven) : Layout.SetHeight(layoutGiven);
    Layout.CalcLayoutDimensions(s.LayoutWidth, s.LayoutHeight);
  };
  layoutGiven = rasterGiven;
  measure();
  if (!Fit || layoutFree <= rasterFree || layoutFree <= 0) {
    rasterFree = layoutFree;
    return s;
  }
  // Too long: the given side shrinks so the layout's length comes down to the raster's, then
  // grows pixel by pixel until the layout reaches at least one pixel short of it.
  const int32_t frameGiven = rasterGiven;
  // A first estimate that takes the length as proportional to the given side: a 1000 x 1000 frame
  // whose layout came out 2000 long gets a given side of 500. The lower bound of 1 keeps the next
  // measurement from a zero side.
  rasterGiven = std::max(1, RoundHalfEven(double(rasterGiven) * rasterFree / layoutFree));
  layoutGiven = rasterGiven;
  measure();
  // The raster's free side stays the frame's here. An estimate that came out too long is left so;
  // one too short grows, and the frame's own side ends the loop.
  while (layoutFree < rasterFree - 1 && rasterGiven < frameGiven) {
    layoutGiven = ++rasterGiven;
    measure();
  }
  return s;
}

bool RenderCollage(raster::TPxBitmap& Raster, int32_t FrameWidth, int32_t FrameHeight,
                   std::span<const TCollagePicture> Pictures, const TCollageRenderParams& Params,
                   TCollageShape& Shape, TCollageRefusal* Refusal) {
  const auto refuse = [&](TCollageRefusal why) {
    Raster.FreeImage(true);
    if (Refusal) *Refusal = why;
    return false;
  };
  if (Refusal) *Refusal = TCollageRefusal::None;
  Raster.FreeImage(true);
  if (Pictures.empty() || !raster::PxWithinDecodeLimits(FrameWidth, FrameHeight)) return refuse(TCollageRefusal::Size);
  const int32_t n = int32_t(Pictures.size());
  const TCollageGrid grid = DerivedGrid(n, Params.Columns, Params.Rows);
  TCollageLayout layout;
  TCollageSettings& settings = layout.Settings();
  settings.Direction = Params.Direction;
  for (int32_t i = 0; i < n; ++i) {
    auto img = std::make_unique<TCollageImage>();
    // Idx leads from a laid out image back to its entry in Pictures; OnPaint finds the bitmap and
    // crop code through it.
    img->Idx = i;
    if (const raster::TPxBitmap* bmp = Pictures[size_t(i)].Bitmap) {
      img->Width = bmp->Width();
      img->Height = bmp->Height();
    }
    // Cropped before the aspect ratio is taken, so the layout reserves a cell in the shape of the
    // part that will be drawn.
    CropAdjust(Pictures[size_t(i)].CropCode, img->Width, img->Height);
    layout.CalcAspectRatio(*img);
    layout.Images().push_back(std::move(img));
  }
  layout.SetFileInfoLoaded();
  settings.Border = Params.Border;
  settings.Margins = Params.Margins;
  settings.FirstFullSize = Params.FirstFull;
  settings.Columns = grid.Columns;
  settings.Rows = grid.Rows;
  settings.FixedSize = Params.FixedSize;

  const TCollageSize size = FitCollage(layout, FrameWidth, FrameHeight, Params.Fit);
  // Borders and margins that leave a picture of a line no pixel: nothing of it could be shown.
  const auto& images = layout.Images();
  const auto squeezed = [](const auto& img) {
    return img->Width >= 1 && img->Height >= 1 && (img->NewWidth < 1 || img->NewHeight < 1);
  };
  // Tested after FitCollage, which measures the layout at its final size, and before any memory is
  // taken for the raster.
  if (std::any_of(images.begin(), images.end(), squeezed)) return refuse(TCollageRefusal::Crowded);
  if (!raster::PxWithinDecodeLimits(size.RasterWidth, size.RasterHeight) ||
      !Raster.Allocate(size.RasterWidth, size.RasterHeight, raster::px24RGB))
    return refuse(TCollageRefusal::Size);
  raster::Fill(Raster, kFillWhite);
  layout.OnPaint = [&](const TCollageImage& img, int32_t x, int32_t y) {
    if (img.NewWidth < 1 || img.NewHeight < 1) return;
    raster::TPxBitmap* source = Pictures[size_t(img.Idx)].Bitmap;
    if (Params.Dummy || !source || source->IsEmpty()) {
      // The corners are inclusive, hence the -1: a box at x = 10 that is 50 wide ends at 59.
      raster::FillRect(Raster, x, y, x + img.NewWidth - 1, y + img.NewHeight - 1, kFillGrey);
      return;
    }
    // Drawing clips to the raster, which a fitted layout may overhang by a line or two.
    const TCropRect r = CropRect(source->Width(), source->Height(), Pictures[size_t(img.Idx)].CropCode);
    raster::RenderToTPxBitmap(*source, Raster, nullptr, nullptr, x, y, img.NewWidth, img.NewHeight, r.x1, r.y1,
                              r.x2 - r.x1 + 1, r.y2 - r.y1 + 1, false, true, 255, Params.Filter, true,
                              raster::TPxRenderOperation::pxlNormal);
  };
  layout.BuildLayout();
  Shape = {layout.Columns(), layout.Rows()};
  return true;
}

}  // namespace collage
