// A small view of one raster image, scaled down to fit and centred: the progress window's
// thumbnail, extended later by the preview and collage windows.
#pragma once

#include <QImage>
#include <QWidget>

namespace raster {
class TPxBitmap;
}

namespace dialogs {

// The bitmap as a Qt image (a copy); a null image for an empty or unconvertible bitmap.
QImage RasterToImage(raster::TPxBitmap& bitmap);

class TRasterView : public QWidget {
 public:
  explicit TRasterView(QWidget* parent = nullptr);
  // Shows a copy of the bitmap; none (or an empty one) blanks the view.
  void SetBitmap(raster::TPxBitmap* bitmap);
  void Clear();
  const QImage& Image() const { return fImage; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage fImage;
};

}  // namespace dialogs
