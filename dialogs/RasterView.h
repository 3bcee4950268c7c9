// A view of one raster image: the progress window's thumbnail and the collage picture (scaled
// down to fit and centred), and the preview window's zoomed views that the mouse drags around.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>

class QScrollBar;

namespace raster {
class TPxBitmap;
}

namespace dialogs {

// The bitmap as a Qt image (a copy); a null image for an empty or unconvertible bitmap.
QImage RasterToImage(raster::TPxBitmap& bitmap);
// The same with the bitmap's alpha channel, when it has one, as the image's alpha (32-bit,
// not premultiplied); without one it is RasterToImage's opaque image.
QImage RasterToImageWithAlpha(raster::TPxBitmap& bitmap);

// The range of the scroll bars shown while dragging; a view's extent is scaled to it.
inline constexpr int kScrollRange = 65536;

class TRasterView : public QWidget {
 public:
  explicit TRasterView(QWidget* parent = nullptr);
  // Shows a copy of the bitmap; none (or an empty one) blanks the view.
  void SetBitmap(raster::TPxBitmap* bitmap);
  void SetImage(QImage image);
  void Clear();
  const QImage& Image() const { return fImage; }
  // No image, or the 1-pixel blank.
  bool Blank() const { return fImage.isNull() || (fImage.width() <= 1 && fImage.height() <= 1); }
  // Filled behind the image when valid (none: the parent shows through).
  void SetBackground(const QColor& color);
  QColor Background() const { return fBackground; }

  // ---- zoom and scrolling. Until a zoom is set the image is scaled down to fit, never up.
  double Zoom() const;  // per cent
  void SetZoom(double percent);
  // The zoom at which the image fits the view.
  void Fit();
  // Both offsets to the middle of their range.
  void CentreImage();
  int OffsetX() const { return fOffsetX; }
  int OffsetY() const { return fOffsetY; }
  int MaxOffsetX() const;
  int MaxOffsetY() const;
  // Clamped to the range; tells OnViewChange when an offset changed.
  void SetOffset(int x, int y);
  // An image that is not the blank and room to scroll one way or the other.
  bool Scrollable() const;
  // Dragging with the left button scrolls (off while a run is under way).
  void SetDragEnabled(bool enabled) { fDragEnabled = enabled; }
  bool Dragging() const { return fDragging; }
  // The grab cursor over a scrollable view, else the arrow; busy shows the hourglass.
  void UpdateCursor(bool busy = false);
  // The scroll bars shown while dragging, for tests and the screenshot.
  QScrollBar* HorzBar() const { return fHBar; }
  QScrollBar* VertBar() const { return fVBar; }

  // The view scrolled or zoomed.
  std::function<void()> OnViewChange;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  double Scale() const;  // 1.0 = 100 %
  void ClampOffsets();
  void ShowBars(bool show);
  void SyncBars();

  QImage fImage;
  QColor fBackground;
  bool fZoomSet = false;
  double fZoom = 100;
  int fOffsetX = 0, fOffsetY = 0;
  bool fDragEnabled = true, fDragging = false, fSyncingBars = false;
  QPoint fDragFrom;
  int fDragOffsetX = 0, fDragOffsetY = 0;
  QScrollBar* fHBar = nullptr;
  QScrollBar* fVBar = nullptr;
};

}  // namespace dialogs
