// The drawing surface of the window-system-style bitmap: a pen and a brush colour, an optional
// world transform, and lines and filled shapes drawn straight into the bitmap's rows.
#pragma once

#include <cstdint>
#include <span>

#include "raster/core/PxBitmap.h"

namespace raster {

struct TCanvasPoint {
  int32_t X = 0, Y = 0;
};

// Logical coordinates to the bitmap's: x' = M11 x + M21 y + Dx, y' = M12 x + M22 y + Dy.
struct TWorldTransform {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  friend bool operator==(const TWorldTransform&, const TWorldTransform&) = default;
};

// Row 0 of the bitmap is its top row; the world transform maps a pixel's coordinates to the
// bitmap's pixel. A pixel belongs to a filled shape when its centre lies inside; rectangles and
// ellipses leave out their right and bottom edges, and a line leaves out its last point. Colours go into the bitmap as its format holds them: the nearest entry of the
// colour table for 1, 4 and 8 bits, 5 bits a channel (6 for green at 16 bits), or the bytes
// blue, green, red (the fourth byte of a 32-bit pixel is kept). Nothing is drawn without a
// bitmap or outside it.
class TCanvas {
 public:
  explicit TCanvas(TBitmap* bitmap = nullptr) : fBitmap(bitmap) {}
  void SetTarget(TBitmap* bitmap) { fBitmap = bitmap; }
  TBitmap* Target() const { return fBitmap; }

  TRGB PenColor{0, 0, 0};
  TRGB BrushColor{255, 255, 255};

  // Advanced mode: drawing goes through the world transform. Setting a transform enters it,
  // resetting gives the identity and stays in it.
  bool AdvancedMode() const { return fAdvanced; }
  const TWorldTransform& WorldTransform() const { return fTransform; }
  void SetWorldTransform(const TWorldTransform& m);
  void ResetWorldTransform();

  // Fills with the brush.
  void FillRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  // Lines of one pixel in the pen's colour from the pen's position, which moves to the end.
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  // Filled with the brush (even-odd rule), outlined with the pen.
  void Polygon(std::span<const TCanvasPoint> points);
  void Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);

 private:
  struct TPointF {
    double X = 0, Y = 0;
  };
  // A pixel's coordinates, and a point between pixels (a pixel's edges lie at whole numbers,
  // its centre half a pixel further), through the world transform.
  TPointF Map(double x, double y) const;
  TPointF MapEdge(double x, double y) const;
  void FillPolygon(std::span<const TPointF> points, TRGB colour);
  void OutlinePolygon(std::span<const TPointF> points);
  void DrawLine(TPointF from, TPointF to);

  TBitmap* fBitmap;
  bool fAdvanced = false;
  TWorldTransform fTransform;
  int32_t fPenX = 0, fPenY = 0;
};

}  // namespace raster
