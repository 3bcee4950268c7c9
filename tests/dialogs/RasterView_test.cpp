// The thumbnail's conversion of a raster image: blue-green-red rows keep their colours, a
// grey image is converted, an empty one gives no image.
#include <gtest/gtest.h>

#include "dialogs/RasterView.h"
#include "raster/core/PxBitmap.h"

namespace {

TEST(RasterView, RasterImagesBecomeQtImagesWithTheirColours) {
  raster::TPxBitmap colour(3, 2, raster::px24RGB);
  for (int32_t y = 0; y < 2; ++y) {
    uint8_t* row = colour.GetScanline(y);
    for (int32_t x = 0; x < 3; ++x) {
      row[x * 3 + 0] = uint8_t(10 * x);    // blue
      row[x * 3 + 1] = uint8_t(100 + y);   // green
      row[x * 3 + 2] = 200;                // red
    }
  }
  const QImage image = dialogs::RasterToImage(colour);
  ASSERT_EQ(image.size(), QSize(3, 2));
  EXPECT_EQ(image.pixelColor(2, 1), QColor(200, 101, 20));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(200, 100, 0));

  raster::TPxBitmap grey(2, 2, raster::px8g);
  for (int32_t y = 0; y < 2; ++y) grey.GetScanline(y)[0] = grey.GetScanline(y)[1] = 77;
  const QImage fromGrey = dialogs::RasterToImage(grey);
  ASSERT_EQ(fromGrey.size(), QSize(2, 2));
  EXPECT_EQ(fromGrey.pixelColor(1, 1), QColor(77, 77, 77));

  raster::TPxBitmap empty;
  EXPECT_TRUE(dialogs::RasterToImage(empty).isNull());
  dialogs::TRasterView view;
  view.SetBitmap(&colour);
  EXPECT_FALSE(view.Image().isNull());
  view.Clear();
  EXPECT_TRUE(view.Image().isNull());
}

}  // namespace
