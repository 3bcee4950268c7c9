// Rows are copied as 24-bit blue-green-red pixels; other formats are converted on a copy first.
#include "dialogs/RasterView.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <exception>

#include "raster/PxBitmap.h"

namespace dialogs {

QImage RasterToImage(raster::TPxBitmap& source) {
  if (source.IsEmpty() || source.Width() <= 0 || source.Height() <= 0) return {};
  raster::TPxBitmap copy;
  try {
    copy.Assign(source);
    if (copy.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(copy, raster::px24RGB);
  } catch (const std::exception&) {
    return {};
  }
  if (copy.PixelFormat() != raster::px24RGB) return {};
  QImage image(copy.Width(), copy.Height(), QImage::Format_BGR888);
  if (image.isNull()) return {};
  const size_t rowBytes = size_t(copy.Width()) * 3;
  for (int32_t y = 0; y < copy.Height(); ++y) {
    const uint8_t* row = copy.GetScanline(y);
    if (row) std::memcpy(image.scanLine(y), row, rowBytes);
  }
  copy.ReleaseScanline();
  return image;
}

TRasterView::TRasterView(QWidget* parent) : QWidget(parent) {}

void TRasterView::SetBitmap(raster::TPxBitmap* bitmap) {
  fImage = bitmap ? RasterToImage(*bitmap) : QImage();
  update();
}

void TRasterView::Clear() { SetBitmap(nullptr); }

void TRasterView::paintEvent(QPaintEvent*) {
  if (fImage.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Scaled down to fit, never up, with its proportions.
  const double scale = std::min({1.0, double(width()) / fImage.width(), double(height()) / fImage.height()});
  const QSize size(std::max(1, int(fImage.width() * scale)), std::max(1, int(fImage.height() * scale)));
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.drawImage(target, fImage);
}

}  // namespace dialogs
