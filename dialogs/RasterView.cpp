// Rows are copied as 24-bit blue-green-red pixels; other formats are converted on a copy first.
// A zoomed view draws only the part of the image its window shows.
#include "dialogs/RasterView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "dialogs/PreviewZoom.h"
#include "raster/core/PxBitmap.h"

namespace dialogs {

// A null image stands for every failure: an empty source, a failed conversion or no memory for the
// pixels. The view paints just its background for it.
QImage RasterToImage(raster::TPxBitmap& source) {
  if (source.IsEmpty() || source.Width() <= 0 || source.Height() <= 0) return {};
  // Converting a copy leaves the caller's bitmap in its own pixel format.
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
  // Copied row by row because QImage pads its lines to four bytes: a row 5 pixels wide has 15
  // bytes of pixels in a line of 16.
  for (int32_t y = 0; y < copy.Height(); ++y) {
    const uint8_t* row = copy.GetScanline(y);
    if (row) std::memcpy(image.scanLine(y), row, rowBytes);
  }
  copy.ReleaseScanline();
  return image;
}

QImage RasterToImageWithAlpha(raster::TPxBitmap& source) {
  QImage image = RasterToImage(source);
  raster::TPxBitmap* alpha = source.HasAlphaChannel() ? source.AlphaChannel() : nullptr;
  // An alpha channel of another size or format cannot be matched pixel by pixel, so the image is
  // then returned opaque.
  if (image.isNull() || !alpha || alpha->Width() != image.width() || alpha->Height() != image.height() ||
      alpha->PixelFormat() != raster::px8g)
    return image;
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int32_t y = 0; y < image.height(); ++y) {
    const uint8_t* a = alpha->GetScanline(y);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The mask clears the opaque top byte and the alpha value takes its place: 0x80 over
    // 0xFF102030 gives 0x80102030.
    if (a)
      for (int32_t x = 0; x < image.width(); ++x) out[x] = (out[x] & 0x00FFFFFFu) | (QRgb(a[x]) << 24);
    alpha->ReleaseScanline();
  }
  return image;
}

TRasterView::TRasterView(QWidget* parent) : QWidget(parent) {
  fHBar = new QScrollBar(Qt::Horizontal, this);
  fVBar = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {fHBar, fVBar}) {
    bar->hide();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      // SyncBars sets the bars from the offsets; without this guard the rounded bar values would
      // come back and change those offsets.
      if (fSyncingBars) return;
      // The same ratio as in SyncBars, applied the other way: bar value times ratio is the offset
      // in pixels.
      const double rx = double(width() + MaxOffsetX()) / kScrollRange;
      const double ry = double(height() + MaxOffsetY()) / kScrollRange;
      SetOffset(int(std::lrint(fHBar->value() * rx)), int(std::lrint(fVBar->value() * ry)));
    });
  }
}

void TRasterView::SetBitmap(raster::TPxBitmap* bitmap) { SetImage(bitmap ? RasterToImage(*bitmap) : QImage()); }

// Zoom and, as far as they still fit, offsets are kept for the new image. OnViewChange is not
// called here.
void TRasterView::SetImage(QImage image) {
  fImage = std::move(image);
  ClampOffsets();
  update();
}

void TRasterView::Clear() { SetImage(QImage()); }

void TRasterView::SetBackground(const QColor& color) {
  fBackground = color;
  update();
}

double TRasterView::Scale() const {
  // Until SetZoom is first called the scale follows the view's size and only shrinks: 1600x1200 in
  // an 800x800 view gives 0.5, a small image stays at 1.
  if (fZoomSet) return fZoom / 100;
  if (fImage.isNull()) return 1;
  return std::min({1.0, double(width()) / fImage.width(), double(height()) / fImage.height()});
}

double TRasterView::Zoom() const { return Scale() * 100; }

void TRasterView::SetZoom(double percent) {
  fZoomSet = true;
  fZoom = percent;
  ClampOffsets();
  update();
  if (OnViewChange) OnViewChange();
}

void TRasterView::Fit() {
  if (fImage.isNull()) return SetZoom(100);
  // This fixes the zoom for the present size, so a later resize does not fit again; unlike the
  // initial scale it can enlarge.
  SetZoom(FitZoom(fImage.width(), fImage.height(), width(), height()));
}

void TRasterView::CentreImage() { SetOffset(MaxOffsetX() / 2, MaxOffsetY() / 2); }

int TRasterView::MaxOffsetX() const {
  if (fImage.isNull()) return 0;
  // Rounded up so that a last partial pixel can be reached: 1001 pixels at 50% are 500.5, taken as
  // 501, which leaves 101 to scroll in a view of 400.
  return std::max(0, int(std::ceil(fImage.width() * Scale())) - width());
}

int TRasterView::MaxOffsetY() const {
  if (fImage.isNull()) return 0;
  return std::max(0, int(std::ceil(fImage.height() * Scale())) - height());
}

void TRasterView::SetOffset(int x, int y) {
  const int nx = std::clamp(x, 0, MaxOffsetX()), ny = std::clamp(y, 0, MaxOffsetY());
  // An unchanged offset is not announced, so a handler that moves another view in step does not
  // cause endless calls back and forth.
  if (nx == fOffsetX && ny == fOffsetY) return;
  fOffsetX = nx;
  fOffsetY = ny;
  SyncBars();
  update();
  if (OnViewChange) OnViewChange();
}

// Called wherever image, zoom or view size changes, since each of them moves the largest offset.
void TRasterView::ClampOffsets() {
  fOffsetX = std::clamp(fOffsetX, 0, MaxOffsetX());
  fOffsetY = std::clamp(fOffsetY, 0, MaxOffsetY());
  SyncBars();
}

bool TRasterView::Scrollable() const { return !Blank() && (MaxOffsetX() > 0 || MaxOffsetY() > 0); }

void TRasterView::UpdateCursor(bool busy) {
  if (busy)
    setCursor(Qt::WaitCursor);
  else if (Scrollable())
    setCursor(fDragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  else
    unsetCursor();
}

// Page and position are the view's size and offset over the scale of its extent to the range.
void TRasterView::SyncBars() {
  fSyncingBars = true;
  const int maxX = MaxOffsetX(), maxY = MaxOffsetY();
  // View plus largest offset is the whole extent: a width of 400 with 600 to scroll gives 1000, so
  // the page is two fifths of kScrollRange.
  const double rx = double(width() + maxX) / kScrollRange, ry = double(height() + maxY) / kScrollRange;
  const int pageX = rx > 0 ? int(width() / rx) : kScrollRange, pageY = ry > 0 ? int(height() / ry) : kScrollRange;
  // The range is set before the value because a scroll bar clamps its value to the range it has at
  // that moment.
  fHBar->setRange(0, std::max(0, kScrollRange - 1 - pageX));
  fHBar->setPageStep(pageX);
  fHBar->setValue(rx > 0 ? int(std::lrint(fOffsetX / rx)) : 0);
  fVBar->setRange(0, std::max(0, kScrollRange - 1 - pageY));
  fVBar->setPageStep(pageY);
  fVBar->setValue(ry > 0 ? int(std::lrint(fOffsetY / ry)) : 0);
  fSyncingBars = false;
}

void TRasterView::ShowBars(bool show) {
  const int thickness = fHBar->sizeHint().height();
  // Each bar stops short of the corner when the other direction scrolls too, so they do not
  // overlap.
  fHBar->setGeometry(0, height() - thickness, width() - (MaxOffsetY() > 0 ? thickness : 0), thickness);
  fVBar->setGeometry(width() - thickness, 0, thickness, height() - (MaxOffsetX() > 0 ? thickness : 0));
  fHBar->setVisible(show && MaxOffsetX() > 0);
  fVBar->setVisible(show && MaxOffsetY() > 0);
}

void TRasterView::resizeEvent(QResizeEvent*) {
  ClampOffsets();
  // The bars show only during a drag, so only then do they need placing again.
  if (fDragging) ShowBars(true);
}

void TRasterView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !fDragEnabled || !Scrollable()) return QWidget::mousePressEvent(event);
  fDragging = true;
  // Start point and start offsets are kept for the whole drag, so pulling past an edge and back
  // leaves the image under the pointer as before.
  fDragFrom = event->position().toPoint();
  fDragOffsetX = fOffsetX;
  fDragOffsetY = fOffsetY;
  SyncBars();
  ShowBars(true);
  UpdateCursor();
}

void TRasterView::mouseMoveEvent(QMouseEvent* event) {
  if (!fDragging) return QWidget::mouseMoveEvent(event);
  const QPoint delta = event->position().toPoint() - fDragFrom;
  // Subtracted so the image follows the pointer: 30 pixels to the right turn a start offset of 100
  // into 70.
  SetOffset(fDragOffsetX - delta.x(), fDragOffsetY - delta.y());
}

void TRasterView::mouseReleaseEvent(QMouseEvent* event) {
  if (!fDragging || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  fDragging = false;
  ShowBars(false);
  UpdateCursor();
}

void TRasterView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (fBackground.isValid()) painter.fillRect(rect(), fBackground);
  if (fImage.isNull()) return;
  // Smoothing is for shrinking only; enlarged pixels keep their hard edges.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, Scale() < 1);
  const double scale = Scale();
  // At least one pixel each way, so a very thin image does not vanish at a low zoom.
  const double shownW = std::max(1.0, fImage.width() * scale), shownH = std::max(1.0, fImage.height() * scale);
  // Centred where the image is smaller than the view, else moved by the offsets.
  const double left = shownW <= width() ? std::floor((width() - shownW) / 2) : -fOffsetX;
  const double top = shownH <= height() ? std::floor((height() - shownH) / 2) : -fOffsetY;
  const QRectF target = QRectF(left, top, shownW, shownH).intersected(QRectF(rect()));
  if (target.isEmpty()) return;
  // The visible part is mapped back to image pixels: at scale 2 with offset 300, a view 400 wide
  // draws 200 image columns from column 150.
  const QRectF source((target.left() - left) / scale, (target.top() - top) / scale, target.width() / scale,
                      target.height() / scale);
  painter.drawImage(target, fImage, source);
}

}  // namespace dialogs
