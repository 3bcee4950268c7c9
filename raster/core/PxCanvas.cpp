// The bitmap's drawing surface: shapes are mapped through the world transform, filled row by row
// at the pixel centres and outlined by lines stepped along their longer axis, clipped to the
// bitmap before any pixel is visited.
#include "raster/core/PxCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace raster {

namespace {

// The index of the colour table entry nearest to the colour (the first of equals); the grey
// levels of a colour for a bitmap without a table.
uint32_t NearestEntry(const std::vector<TRGBQuad>& table, TRGB c, uint32_t levels) {
  // The weights add up to 1000, so white gives 255000 * (levels - 1) / 255000, the top level, and
  // black gives 0. The largest product, with 256 levels, still fits in 32 bits.
  if (table.empty()) return (uint32_t(c.r) * 299 + uint32_t(c.g) * 587 + uint32_t(c.b) * 114) * (levels - 1) / 255000;
  uint32_t best = 0;
  int64_t bestDistance = INT64_MAX;
  // Entries past levels are ignored, because their index would not fit in a pixel of this format.
  for (size_t i = 0; i < std::min<size_t>(table.size(), levels); ++i) {
    const int64_t dr = int64_t(table[i].rgbRed) - c.r, dg = int64_t(table[i].rgbGreen) - c.g,
                  db = int64_t(table[i].rgbBlue) - c.b;
    const int64_t distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) bestDistance = distance, best = uint32_t(i);
  }
  return best;
}

// A colour as the bitmap's pixels hold it.
uint32_t DeviceValue(const TBitmap& bitmap, TRGB c) {
  switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf1bit: return NearestEntry(bitmap.ColorTable(), c, 2);
    case TPixelFormat::pf4bit: return NearestEntry(bitmap.ColorTable(), c, 16);
    case TPixelFormat::pf8bit: return NearestEntry(bitmap.ColorTable(), c, 256);
    // The low bits of each channel are dropped: full red is 31 << 10, or 0x7C00.
    case TPixelFormat::pf15bit: return uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | uint32_t(c.b >> 3);
    case TPixelFormat::pf16bit: return uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | uint32_t(c.b >> 3);
    // Blue sits in the low byte because PutPixel stores the low byte first.
    default: return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16;
  }
}

// Does no bounds check: the caller clips x to the row and passes a v that DeviceValue made for the
// same format.
void PutPixel(uint8_t* row, int64_t x, TPixelFormat format, uint32_t v) {
  switch (format) {
    case TPixelFormat::pf1bit: {
      // The leftmost pixel is the top bit: x = 10 touches byte 1 with mask 0x20.
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = v ? row[x >> 3] | bit : row[x >> 3] & ~bit;
      break;
    }
    case TPixelFormat::pf4bit: {
      uint8_t& b = row[x >> 1];
      // Even pixels use the high half of the byte, and the neighbour's half is kept. v must be
      // below 16, which the 16-level limit in DeviceValue ensures.
      b = (x & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | v << 4);
      break;
    }
    case TPixelFormat::pf8bit: row[x] = uint8_t(v); break;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
      row[2 * x] = uint8_t(v);
      row[2 * x + 1] = uint8_t(v >> 8);
      break;
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit: {
      uint8_t* p = row + x * (format == TPixelFormat::pf24bit ? 3 : 4);
      p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
      break;
    }
    default: break;
  }
}

bool Drawable(const TBitmap* bitmap) {
  return bitmap && bitmap->Width() > 0 && bitmap->Height() > 0 && TBitmapFormatBits(bitmap->PixelFormat()) > 0;
}

// Coordinates far outside any bitmap are held where they still lie outside it, so that the
// arithmetic below stays exact.
double Held(double v) { return std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0.0; }

}  // namespace

void TCanvas::SetWorldTransform(const TWorldTransform& m) {
  fTransform = m;
  fAdvanced = true;
}

void TCanvas::ResetWorldTransform() { fTransform = TWorldTransform{}; }

TCanvas::TPointF TCanvas::Map(double x, double y) const {
  if (!fAdvanced) return {x, y};
  const TWorldTransform& m = fTransform;
  // Holding the results within a billion lets the later conversions to int64_t stay in range.
  return {Held(m.M11 * x + m.M21 * y + m.Dx), Held(m.M12 * x + m.M22 * y + m.Dy)};
}

TCanvas::TPointF TCanvas::MapEdge(double x, double y) const {
  // Map takes whole numbers as pixel centres, while edges lie half a pixel off, hence the shift
  // before and back after. With M11 = 2, edges 0 and 1 become -0.5 and 1.5: two pixels wide,
  // around the centre of pixel 0.
  const TPointF centre = Map(x - 0.5, y - 0.5);
  return {centre.X + 0.5, centre.Y + 0.5};
}

void TCanvas::FillPolygon(std::span<const TPointF> points, TRGB colour) {
  if (!Drawable(fBitmap) || points.size() < 3) return;
  const TPixelFormat format = fBitmap->PixelFormat();
  const uint32_t value = DeviceValue(*fBitmap, colour);
  double top = points[0].Y, bottom = points[0].Y;
  for (const TPointF& p : points) top = std::min(top, p.Y), bottom = std::max(bottom, p.Y);
  // A row counts when its centre lies from top up to but not including bottom: top 1.5 starts at
  // row 1, and bottom 3.5 ends before row 3.
  const int64_t first = std::max<int64_t>(0, int64_t(std::ceil(top - 0.5)));
  const int64_t last = std::min<int64_t>(fBitmap->Height(), int64_t(std::ceil(bottom - 0.5)));
  std::vector<double> crossings;
  for (int64_t y = first; y < last; ++y) {
    const double centre = double(y) + 0.5;
    crossings.clear();
    for (size_t i = 0; i < points.size(); ++i) {
      const TPointF& a = points[i];
      const TPointF& b = points[(i + 1) % points.size()];
      // Counting one end of the edge and not the other makes a vertex exactly on the centre line
      // count consistently. Horizontal edges never pass the test, so the division by b.Y - a.Y
      // cannot be by zero.
      if ((a.Y <= centre) != (b.Y <= centre)) crossings.push_back(a.X + (centre - a.Y) * (b.X - a.X) / (b.Y - a.Y));
    }
    std::sort(crossings.begin(), crossings.end());
    uint8_t* row = fBitmap->ScanLine(int32_t(y));
    // Sorted crossings pair up as entry and exit, which gives the even-odd rule.
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      // Same half-open rule as for rows: crossings 2.0 and 5.0 fill pixels 2, 3 and 4, so shapes
      // sharing an edge neither overlap nor leave a gap.
      const int64_t from = std::max<int64_t>(0, int64_t(std::ceil(crossings[i] - 0.5)));
      const int64_t to = std::min<int64_t>(fBitmap->Width(), int64_t(std::ceil(crossings[i + 1] - 0.5)));
      for (int64_t x = from; x < to; ++x) PutPixel(row, x, format, value);
    }
  }
}

void TCanvas::DrawLine(TPointF from, TPointF to) {
  if (!Drawable(fBitmap)) return;
  const int64_t x0 = std::llround(from.X), y0 = std::llround(from.Y);
  const int64_t dx = std::llround(to.X) - x0, dy = std::llround(to.Y) - y0;
  // Stepping along the longer axis moves at most one pixel on the other, so the line has no holes.
  const int64_t steps = std::max(std::abs(dx), std::abs(dy));
  if (steps == 0) return;
  // The steps whose point can lie in the bitmap, a step of slack on either side.
  double lo = 0, hi = double(steps - 1);
  const auto within = [&](int64_t start, int64_t delta, int32_t size) {
    // A constant coordinate is either inside for the whole line or never, and must not reach the
    // division.
    if (delta == 0) return start >= 0 && start < size;
    // Solves for the steps where the coordinate reaches -1 and size. From -100 with delta and
    // steps of 200 and a size of 50, that is steps 99 to 150.
    double a = double(-1 - start) * double(steps) / double(delta), b = double(size - start) * double(steps) / double(delta);
    if (a > b) std::swap(a, b);
    lo = std::max(lo, a), hi = std::min(hi, b);
    return lo <= hi;
  };
  // Both axes narrow the same lo and hi, so the loop visits only steps that may be inside on both.
  if (!within(x0, dx, fBitmap->Width()) || !within(y0, dy, fBitmap->Height())) return;
  const TPixelFormat format = fBitmap->PixelFormat();
  const uint32_t value = DeviceValue(*fBitmap, PenColor);
  for (int64_t i = int64_t(std::floor(lo)); i <= int64_t(std::ceil(hi)) && i < steps; ++i) {
    // floor(v + 0.5) rounds halves upward whatever the direction of the line.
    const int64_t x = x0 + int64_t(std::floor(double(dx) * double(i) / double(steps) + 0.5));
    const int64_t y = y0 + int64_t(std::floor(double(dy) * double(i) / double(steps) + 0.5));
    // The range above has slack, so the exact bounds are tested here.
    if (x >= 0 && x < fBitmap->Width() && y >= 0 && y < fBitmap->Height())
      PutPixel(fBitmap->ScanLine(int32_t(y)), x, format, value);
  }
}

void TCanvas::OutlinePolygon(std::span<const TPointF> points) {
  // The modulo closes the shape. Each line omits its last point, which the next line starts with.
  for (size_t i = 0; i < points.size(); ++i) DrawLine(points[i], points[(i + 1) % points.size()]);
}

void TCanvas::FillRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  // Mapping all four corners keeps rotated or sheared rectangles right; swapped edges fill the
  // same area, as crossings are sorted.
  const TPointF corners[] = {MapEdge(Left, Top), MapEdge(Right, Top), MapEdge(Right, Bottom), MapEdge(Left, Bottom)};
  FillPolygon(corners, BrushColor);
}

void TCanvas::MoveTo(int32_t X, int32_t Y) { fPenX = X, fPenY = Y; }

void TCanvas::LineTo(int32_t X, int32_t Y) {
  // The pen is kept in logical coordinates, so a transform set after MoveTo applies to both ends.
  DrawLine(Map(fPenX, fPenY), Map(X, Y));
  MoveTo(X, Y);
}

void TCanvas::Polygon(std::span<const TCanvasPoint> points) {
  std::vector<TPointF> area, outline;
  area.reserve(points.size());
  outline.reserve(points.size());
  for (const TCanvasPoint& p : points) area.push_back(MapEdge(p.X, p.Y)), outline.push_back(Map(p.X, p.Y));
  // The fill goes first so that the outline stays on top of it.
  FillPolygon(area, BrushColor);
  OutlinePolygon(outline);
}

void TCanvas::Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  // The ellipse inside the rectangle, as polygons of steps of about a pixel (at least 16, at
  // most 4096): the area's around the rectangle's edges, the outline's through the centres of
  // its outermost pixels (the right and bottom edges left out).
  const double cx = (double(Left) + double(Right)) / 2, cy = (double(Top) + double(Bottom)) / 2;
  const double rx = std::abs(double(Right) - double(Left)) / 2, ry = std::abs(double(Bottom) - double(Top)) / 2;
  const int32_t count = int32_t(std::clamp(std::ceil(2 * std::numbers::pi * std::max(rx, ry)), 16.0, 4096.0));
  std::vector<TPointF> area, outline;
  area.reserve(size_t(count));
  outline.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    const double c = std::cos(2 * std::numbers::pi * i / count), s = std::sin(2 * std::numbers::pi * i / count);
    area.push_back(MapEdge(cx + rx * c, cy + ry * s));
    // For edges 0 and 10 the centre is 4.5 and the radius 4.5, so the outline runs from pixel 0 to
    // 9. The max stops the radius going negative on very thin shapes.
    outline.push_back(Map(cx - 0.5 + std::max(rx - 0.5, 0.0) * c, cy - 0.5 + std::max(ry - 0.5, 0.0) * s));
  }
  FillPolygon(area, BrushColor);
  OutlinePolygon(outline);
}

}  // namespace raster
