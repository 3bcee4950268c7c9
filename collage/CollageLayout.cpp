// Rows and columns share one line routine: "along" is the direction the line runs in (x for a
// row), "across" the line's thickness (the row's height). Sizes round half to even.
#include "collage/CollageLayout.h"

#include <cmath>

namespace collage {

int32_t RoundHalfEven(double value) {
  // nearbyint rounds in the current mode; the program never leaves round-to-nearest-even.
  const double r = std::nearbyint(value);
  if (!(r >= double(INT32_MIN)) || !(r <= double(INT32_MAX))) return r > 0 ? INT32_MAX : INT32_MIN;
  return int32_t(r);
}

void TCollageLayout::BuildLayout() { InitLayout(true); }

void TCollageLayout::CalcLayoutDimensions(int32_t& Width, int32_t& Height) {
  InitLayout(false);
  Width = FLayoutWidth;
  Height = FLayoutHeight;
}

void TCollageLayout::CalcAspectRatio(TCollageImage& Img) const {
  if (Img.Width < 1 || Img.Height < 1) return;
  Img.AspectRatio = Horizontal() ? double(Img.Width) / Img.Height : double(Img.Height) / Img.Width;
}

void TCollageLayout::InitLayout(bool draw) {
  FBorder = FSettings.Border < 0 ? FSettings.Margins : FSettings.Border;
  FMaxLineSize = FSettings.MaxLineSize;
  FOffsetX = Horizontal() ? 0 : FBorder;
  FOffsetY = Horizontal() ? FBorder : 0;
  FDraw = draw;
  if (!FFileInfosLoaded) LoadFileInfos();
  DoLayout();
}

void TCollageLayout::LoadFileInfos() {
  for (size_t i = 0; i < FImageFiles.size(); ++i) {
    auto img = std::make_unique<TCollageImage>();
    img->Idx = int32_t(i);
    img->ImageFile = FImageFiles[i];
    int32_t width = 0, height = 0;
    if (OnGetFileInfo) OnGetFileInfo(*img, width, height);
    img->Width = width;
    img->Height = height;
    CalcAspectRatio(*img);
    FImages.push_back(std::move(img));
  }
  FFileInfosLoaded = true;
}

void TCollageLayout::ClearLine() { FCurrentLine = TCurrentLine{}; }

void TCollageLayout::AppendToLine(TCollageImage& img) {
  FCurrentLine.Images.push_back(&img);
  FCurrentLine.AspectRatio += img.AspectRatio;
}

bool TCollageLayout::LineTooSmallWith(const TCollageImage& img) const {
  const double ratios = FCurrentLine.AspectRatio + img.AspectRatio;
  if (!(ratios > 0)) return false;  // images of unknown size give the line no size at all
  const int64_t given = Horizontal() ? FLayoutWidth : FLayoutHeight;
  const int64_t n = int64_t(FCurrentLine.Images.size());
  const double available = double(given - 2 * int64_t(FBorder) - (n - 1) * FSettings.Margins);
  return FSettings.LineSize > available / ratios;
}

void TCollageLayout::DoLayout() {
  FColumns = 0;
  FRows = 0;
  ClearLine();
  const size_t total = FImages.size();
  // The grid's images per line and number of lines, in the layout's direction.
  const int32_t perLine = Horizontal() ? FSettings.Columns : FSettings.Rows;
  const int32_t lines = Horizontal() ? FSettings.Rows : FSettings.Columns;
  const bool grid = FSettings.Columns > 0 || FSettings.Rows > 0;
  for (size_t i = 0; i < total; ++i) {
    TCollageImage& img = *FImages[i];
    const size_t n = FCurrentLine.Images.size();
    if (grid) {
      if (perLine > 0 && n == size_t(perLine)) Flush(false);
      // A total that does not divide by the number of lines never reaches this count.
      if (lines > 0 && double(FCurrentLine.Images.size()) == double(total) / lines) Flush(false);
    } else if (n > 0 && LineTooSmallWith(img)) {
      Flush(false);  // an empty line is never flushed, however wide the image
    }
    AppendToLine(img);
    if (FSettings.FirstFullSize && i == 0) Flush(false);
  }
  if (!FCurrentLine.Images.empty()) Flush(true);
}

void TCollageLayout::PrepareLine() {
  const int64_t k = int64_t(FCurrentLine.Images.size());
  const int64_t given = Horizontal() ? FLayoutWidth : FLayoutHeight;
  const int64_t available = given - 2 * int64_t(FBorder) - (k - 1) * FSettings.Margins;
  // A line of images of unknown size has no ratio to divide by: it gets no thickness.
  const int32_t across =
      FCurrentLine.AspectRatio > 0 ? RoundHalfEven(double(available) / FCurrentLine.AspectRatio) : 0;
  if (Horizontal())
    FCurrentLine.Height = across;
  else
    FCurrentLine.Width = across;
  int64_t used = 0;
  for (int64_t i = 0; i < k; ++i) {
    TCollageImage& img = *FCurrentLine.Images[size_t(i)];
    // The last image takes what is left, so the line spans the layout exactly.
    const int32_t along = i + 1 < k ? RoundHalfEven(double(across) * img.AspectRatio) : int32_t(available - used);
    used += along;
    (Horizontal() ? img.NewHeight : img.NewWidth) = across;
    (Horizontal() ? img.NewWidth : img.NewHeight) = along;
  }
}

void TCollageLayout::FlushLine(bool /*lastLine*/) {
  if (FCurrentLine.Images.empty()) return;
  PrepareLine();
  const bool horizontal = Horizontal();
  const int32_t across = horizontal ? FCurrentLine.Height : FCurrentLine.Width;
  int32_t& lineCount = horizontal ? FRows : FColumns;
  int32_t& lineLength = horizontal ? FColumns : FRows;
  int32_t& acrossOffset = horizontal ? FOffsetY : FOffsetX;
  ++lineCount;
  int32_t along = FBorder;
  for (TCollageImage* img : FCurrentLine.Images) {
    // A line without thickness has nothing to show.
    if (FDraw && OnPaint && across > 0)
      horizontal ? OnPaint(*img, along, acrossOffset) : OnPaint(*img, acrossOffset, along);
    along += FSettings.Margins + (horizontal ? img->NewWidth : img->NewHeight);
  }
  const int32_t count = int32_t(FCurrentLine.Images.size());
  lineLength = lineLength == 0 || lineLength == count ? count : -1;
  (horizontal ? FLayoutHeight : FLayoutWidth) = acrossOffset + across + FBorder;
  acrossOffset += FSettings.Margins + across;
  ClearLine();
}

}  // namespace collage
