// Scan conversion of figures by pixel centres with an active-edge walk, one-pixel
// lines stepped along their longer axis, wide pens made into quads, caps and
// corner pieces of one orientation, dashes, curves and arcs flattened by size.
#include "imageio/metafile/EmfCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/core/PxAbort.h"

namespace imageio::emf {

// Negative units count as nothing. The budget may be used down to exactly zero; once it is
// overdrawn the balance stays below zero, so further calls throw as well.
void TWorkBudget::Spend(int64_t units) {
  fWorkLeft -= std::max<int64_t>(units, 0);
  if (fWorkLeft < 0) throw raster::EAbort(kTooComplex);
}

// Points are charged twice, to the general work and to a limit of their own; whichever runs out
// first ends the drawing.
void TWorkBudget::Points(int64_t n) {
  Spend(n);
  fPointsLeft -= std::max<int64_t>(n, 0);
  if (fPointsLeft < 0) throw raster::EAbort(kTooComplex);
}

// Compares before subtracting, so a refused request leaves the balance unchanged.
void TWorkBudget::Hold(int64_t bytes) {
  if (bytes > fBytesLeft) throw raster::EAbort(kTooComplex);
  fBytesLeft -= bytes;
}

namespace {

// One side of a figure, turned to run downwards; Dir keeps the direction that the turning would
// lose. It crosses the row centre c at X + (c - Top) * Slope.
struct TEdge {
  double Top, Bottom;  // y range, Top < Bottom
  double X, Slope;     // x at Top, dx/dy
  int Dir;             // +1 downwards, -1 upwards
};

// First pixel row whose centre is at or below y.
int64_t RowAtOrBelow(double y) { return int64_t(std::ceil(y - 0.5)); }

// First pixel column whose centre is at or right of x, within [0, limit].
int32_t ColumnFrom(double x, int32_t limit) {
  // Used for both ends of a span, the right one exclusive: crossings at 1.2 and 3.7 give columns 1
  // and 4, so pixels 1, 2 and 3 are filled, whose centres 1.5, 2.5 and 3.5 lie between them. Two
  // areas sharing an edge thus neither overlap nor leave a gap.
  return int32_t(std::clamp<double>(std::ceil(x - 0.5), 0.0, double(limit)));
}

// Shoelace sum, with the last point joined to the first. With y growing downwards, a positive
// result means clockwise on the screen.
double Area(const TFigure& f) {
  double a = 0;
  for (size_t i = 0, n = f.size(); i < n; ++i) {
    const TPointD& p = f[i];
    const TPointD& q = f[(i + 1) % n];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// Adds the figure turned to a positive area; degenerate ones are dropped.
void AddOriented(std::vector<TFigure>& out, TFigure f) {
  const double a = Area(f);
  // The negated comparison also drops an area that is NaN.
  if (!(std::abs(a) > 1e-9)) return;
  // The pieces of one stroke overlap. With a common orientation their winding counts add up; an
  // opposed piece would cancel its neighbour and leave a hole.
  if (a < 0) std::reverse(f.begin(), f.end());
  out.push_back(std::move(f));
}

// The count grows with the square root of the radius: 25 gives 30 steps, 1 gives the minimum of 8,
// and large radii stop at 256.
int StepsForRadius(double r) { return int(std::clamp(std::ceil(std::sqrt(std::max(r, 0.0)) * 6.0), 8.0, 256.0)); }

TFigure Circle(TPointD c, double r, TWorkBudget& work) {
  const int n = StepsForRadius(r);
  work.Points(n);
  TFigure f;
  f.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    f.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return f;
}

// The segment's direction turned by a quarter and scaled to half: from (0,0) to (10,0) with half 2
// it is (0,2). p and q must differ, or the division is by zero; StrokeFigures removes repeated
// points for this reason.
TPointD Normal(TPointD p, TPointD q, double half) {
  const double dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
  return {-dy / len * half, dx / len * half};
}

// Fills the wedge between the quads of two segments that meet at v. Both sides are built without
// asking which one is outside: the inner piece falls on area the quads normally cover, and on a
// straight run pa equals pb, so AddOriented drops the piece.
void AddCorner(std::vector<TFigure>& out, TPointD v, TPointD prev, TPointD next, const TStroke& pen,
               TWorkBudget& work) {
  const double half = pen.Width / 2;
  if (pen.Join == TJoin::Round) return AddOriented(out, Circle(v, half, work));
  const TPointD a = Normal(prev, v, half), b = Normal(v, next, half);
  for (const double side : {1.0, -1.0}) {
    const TPointD pa{v.x + side * a.x, v.y + side * a.y}, pb{v.x + side * b.x, v.y + side * b.y};
    const double hx = a.x + b.x, hy = a.y + b.y, hl = std::hypot(hx, hy);
    const double cosine = hl / (2 * half);  // between the bisector and either normal
    // 1 / cosine is the miter length relative to the pen width. A right-angled turn has cosine
    // 0.707 and ratio 1.414, so it gets its tip if MiterLimit is at least that; sharper turns fall
    // back to the bevel. The test against 1e-6 keeps a line that doubles back from dividing by
    // nearly zero.
    if (pen.Join == TJoin::Miter && cosine > 1e-6 && 1 / cosine <= pen.MiterLimit) {
      const double reach = half / cosine;
      const TPointD m{v.x + side * hx / hl * reach, v.y + side * hy / hl * reach};
      AddOriented(out, {v, pa, m, pb});
    } else {
      AddOriented(out, {v, pa, pb});
    }
  }
}

// Clips parameter range [t0, t1] of p + t * d to lo <= coordinate <= hi.
bool ClipAxis(double p, double d, double lo, double hi, double& t0, double& t1) {
  // A line parallel to the boundaries has no crossing to compute: it is inside for all t or for
  // none. Otherwise t0 and t1 are narrowed in place, so calls for x and y can follow each other on
  // the same range.
  if (d == 0) return p >= lo && p <= hi;
  double a = (lo - p) / d, b = (hi - p) / d;
  if (a > b) std::swap(a, b);
  t0 = std::max(t0, a);
  t1 = std::min(t1, b);
  return t0 <= t1;
}

}  // namespace

void ScanFigures(std::span<const TFigure> figures, bool winding, int32_t width, int32_t height, TWorkBudget& work,
                 const TSpanSink& sink) {
  std::vector<TEdge> edges;
  size_t points = 0;
  for (const TFigure& f : figures) points += f.size();
  work.Points(int64_t(points));
  edges.reserve(points);
  for (const TFigure& f : figures) {
    for (size_t i = 0, n = f.size(); i < n && n > 1; ++i) {
      TPointD p = f[i], q = f[(i + 1) % n];
      // A horizontal side crosses no row centre and would divide by zero in the slope.
      if (!(p.y != q.y)) continue;
      int dir = 1;
      if (p.y > q.y) std::swap(p, q), dir = -1;
      edges.push_back({p.y, q.y, p.x, (q.x - p.x) / (q.y - p.y), dir});
    }
  }
  if (edges.empty()) return;
  std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.Top < b.Top; });
  std::vector<size_t> active;
  std::vector<std::pair<double, int>> crossings;
  size_t next = 0;
  // Rows above the image are skipped; edges that began up there enter together on the first row
  // visited.
  int64_t y = std::max<int64_t>(0, RowAtOrBelow(edges.front().Top));
  while (y < height) {
    const double centre = double(y) + 0.5;
    while (next < edges.size() && edges[next].Top <= centre) active.push_back(next++);
    // An edge covers its top but not its bottom, so a vertex lying exactly on a row centre counts
    // once for two edges that run on through it.
    std::erase_if(active, [&](size_t e) { return edges[e].Bottom <= centre; });
    if (active.empty()) {
      if (next >= edges.size()) break;
      // Jumps over the empty rows to the next edge; y + 1 guarantees progress.
      y = std::max(y + 1, RowAtOrBelow(edges[next].Top));
      continue;
    }
    work.Spend(int64_t(active.size()) + 1);
    crossings.clear();
    for (size_t e : active) {
      if (edges[e].Top > centre) continue;
      crossings.emplace_back(edges[e].X + (centre - edges[e].Top) * edges[e].Slope, edges[e].Dir);
    }
    std::sort(crossings.begin(), crossings.end());
    int count = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      // count describes the stretch between crossing i and i + 1. Directions +1, +1, -1, -1 give
      // 1, 2, 1 and fill all three stretches by winding; the even-odd rule leaves the middle one
      // empty.
      count += winding ? crossings[i].second : 1;
      const bool inside = winding ? count != 0 : (count & 1) != 0;
      if (!inside) continue;
      const int32_t x0 = ColumnFrom(crossings[i].first, width), x1 = ColumnFrom(crossings[i + 1].first, width);
      if (x0 < x1) {
        // Charged before the sink is called, so an exhausted budget stops the scan with the
        // earlier spans already delivered.
        work.Spend(x1 - x0);
        sink(int32_t(y), x0, x1);
      }
    }
    ++y;
  }
}

// Steps one pixel at a time along the longer axis and leaves out the end pixel, so joined lines do
// not draw it twice. From (0.5,0.5) to (3.5,1.5) it draws (0,0), (1,0) and (2,1). A line within
// one pixel draws nothing.
void ScanThinLine(TPointD a, TPointD b, int32_t width, int32_t height, TWorkBudget& work, const TSpanSink& sink) {
  const double ax = std::ceil(a.x - 0.5), ay = std::ceil(a.y - 0.5);
  const double dx = std::ceil(b.x - 0.5) - ax, dy = std::ceil(b.y - 0.5) - ay;
  const double steps = std::max(std::abs(dx), std::abs(dy));
  if (steps < 1) return;
  double t0 = 0, t1 = 1;
  // Clipping only limits the range of steps; positions are still computed from the whole line, so
  // the visible pixels do not shift. The box is one pixel wider than the image to allow for
  // rounding, and the test in the loop settles the border.
  if (!ClipAxis(ax, dx, -1, width + 1.0, t0, t1) || !ClipAxis(ay, dy, -1, height + 1.0, t0, t1)) return;
  const int64_t first = int64_t(std::max(0.0, std::floor(t0 * steps)));
  const int64_t last = int64_t(std::min(steps, std::ceil(t1 * steps) + 1));
  work.Spend(last - first);
  for (int64_t i = first; i < last; ++i) {
    const double t = double(i) / steps;
    const double x = std::floor(ax + dx * t + 0.5), y = std::floor(ay + dy * t + 0.5);
    if (x >= 0 && y >= 0 && x < width && y < height) sink(int32_t(y), int32_t(x), int32_t(x) + 1);
  }
}

std::vector<TFigure> StrokeFigures(const TFigure& line, bool closed, const TStroke& pen, TWorkBudget& work) {
  TFigure pts;
  for (const TPointD& p : line)
    if (pts.empty() || std::hypot(p.x - pts.back().x, p.y - pts.back().y) > 1e-9) pts.push_back(p);
  // A closed line may repeat its first point at the end; left in, it would make a closing segment
  // of no length.
  if (closed && pts.size() > 1 && std::hypot(pts.front().x - pts.back().x, pts.front().y - pts.back().y) <= 1e-9)
    pts.pop_back();
  std::vector<TFigure> out;
  const double half = pen.Width / 2;
  work.Points(int64_t(pts.size()) * 4);
  // A line shrunk to one point has no direction: it becomes a dot for round caps, an upright
  // square for square caps and nothing for other caps.
  if (pts.size() == 1) {
    const TPointD c = pts[0];
    if (pen.Cap == TCap::Round) AddOriented(out, Circle(c, half, work));
    if (pen.Cap == TCap::Square)
      AddOriented(out, {{c.x - half, c.y - half}, {c.x + half, c.y - half}, {c.x + half, c.y + half}, {c.x - half, c.y + half}});
    return out;
  }
  if (pts.size() < 2) return out;
  const size_t n = pts.size(), segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    TPointD p = pts[i], q = pts[(i + 1) % n];
    const TPointD nm = Normal(p, q, half);
    if (!closed && pen.Cap == TCap::Square) {
      const TPointD d{nm.y, -nm.x};  // along the segment, half a width long
      if (i == 0) p = {p.x - d.x, p.y - d.y};
      if (i + 1 == segments) q = {q.x + d.x, q.y + d.y};
    }
    AddOriented(out, {{p.x + nm.x, p.y + nm.y}, {q.x + nm.x, q.y + nm.y}, {q.x - nm.x, q.y - nm.y}, {p.x - nm.x, p.y - nm.y}});
  }
  // Each point of a closed line is a corner; an open line has them only between its ends, which
  // get caps instead.
  for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
    AddCorner(out, pts[i], pts[(i + n - 1) % n], pts[(i + 1) % n], pen, work);
  if (!closed && pen.Cap == TCap::Round) {
    AddOriented(out, Circle(pts.front(), half, work));
    AddOriented(out, Circle(pts.back(), half, work));
  }
  return out;
}

// Splits the line into open pieces, starting with a drawn entry: {3,1} along a visible line of
// length 10 gives 0 to 3, 4 to 7 and 8 to 10. The closing segment of a closed figure is walked
// only if its first point is repeated at the end.
std::vector<TFigure> DashLine(const TFigure& line, std::span<const double> pattern, int32_t width, int32_t height,
                              double margin, TWorkBudget& work) {
  double total = 0;
  for (double v : pattern) total += std::max(v, 0.0);
  // Without a usable length the line comes back whole, as a solid one; a tiny total would also cut
  // it into huge numbers of dashes.
  if (pattern.empty() || !(total > 0.5) || !std::isfinite(total)) return {line};
  std::vector<TFigure> dashes;
  size_t entry = 0;
  double left = std::max(pattern[0], 0.0);
  bool on = true;
  TFigure current;
  auto end = [&] {
    // Must run before on is flipped, since on tells whether the collected points are a dash.
    if (on && current.size() > 1) dashes.push_back(std::move(current));
    current.clear();
  };
  // Moves the pattern on by a distance drawn nowhere.
  auto skip = [&](double d) {
    d = std::fmod(d, total);
    while (d > 0) {
      const double step = std::min(d, left);
      d -= step, left -= step;
      if (left <= 0) on = !on, entry = (entry + 1) % pattern.size(), left = std::max(pattern[entry], 0.0);
    }
  };
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const TPointD a = line[i], b = line[i + 1];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0)) continue;
    double t0 = 0, t1 = 1;
    // Only the stretch inside the box widened by margin is walked dash by dash, so distant parts
    // of a line do not use up the points budget.
    const bool seen = ClipAxis(a.x, b.x - a.x, -margin, width + margin, t0, t1) &&
                      ClipAxis(a.y, b.y - a.y, -margin, height + margin, t0, t1);
    if (!seen) {
      end();
      skip(len);
      continue;
    }
    if (t0 > 0) end(), skip(t0 * len);
    TPointD p{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0};
    double rest = (t1 - t0) * len;
    // A dash still open from the previous segment goes on in current, so it bends round the corner
    // instead of starting anew.
    if (on && current.empty()) current.push_back(p);
    while (rest > 0) {
      work.Points(1);
      const double step = std::min(rest, left);
      const double t = step / len;
      p = {p.x + (b.x - a.x) * t, p.y + (b.y - a.y) * t};
      rest -= step, left -= step;
      // A drawn entry of length 0 leaves two equal points; StrokeFigures merges them and draws a
      // dot if the pen has round or square caps.
      if (on) current.push_back(p);
      if (left <= 0) {
        end();
        on = !on, entry = (entry + 1) % pattern.size(), left = std::max(pattern[entry], 0.0);
        if (on) current.push_back(p);
      }
    }
    if (t1 < 1) end(), skip((1 - t1) * len);
  }
  end();
  return dashes;
}

// Adds the points after p0 up to and including p3; p0 must already be in out, which lets curves be
// chained without repeated points. The step count is twice the root of the control polygon's
// length: 100 gives 20 steps.
void FlattenBezier(TPointD p0, TPointD p1, TPointD p2, TPointD p3, TFigure& out, TWorkBudget& work) {
  const double reach = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                       std::hypot(p3.x - p2.x, p3.y - p2.y);
  const int n = int(std::clamp(std::ceil(std::sqrt(std::isfinite(reach) ? reach : 0.0) * 2.0), 1.0, 256.0));
  work.Points(n);
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
}

void ArcPoints(double left, double top, double right, double bottom, double a0, double sweep, double deviceRadius,
               TFigure& out, TWorkBudget& work) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2, rx = (right - left) / 2, ry = (bottom - top) / 2;
  const int full = StepsForRadius(deviceRadius) * 2;
  // The steps of a full turn are shared out by the sweep: deviceRadius 25 gives 60, so a sweep of
  // 1 radian takes 10 steps and 11 points. The box's own size plays no part. A longer sweep than a
  // full turn gets no extra steps.
  const int n = std::max(1, int(std::ceil(full * std::min(std::abs(sweep), 2 * std::numbers::pi) / (2 * std::numbers::pi))));
  work.Points(n + 1);
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + sweep * i / n;
    out.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
}

TClipMask::TClipMask(int32_t width, int32_t height, TWorkBudget& work) : Width(width), Height(height), Owner(&work) {
  // Reserves one byte per pixel before allocating, so an oversized mask is refused first. The
  // destructor gives the same amount back through Owner, so the budget must outlive the mask.
  work.Hold(int64_t(width) * height);
  Bits.assign(size_t(int64_t(width) * height), 0);
}

TClipMask::~TClipMask() { Owner->Release(int64_t(Width) * Height); }

// Builds a new mask and leaves old untouched, as other holders may share it. A null old means no
// clipping: And then yields the area itself, Diff everything outside it. A non-null old must have
// the same width and height, because both masks are read with one index.
TClip CombineClip(const TClip& old, std::span<const TFigure> area, bool winding, TClipMode mode, int32_t width,
                  int32_t height, TWorkBudget& work) {
  auto mask = std::make_shared<TClipMask>(width, height, work);
  ScanFigures(area, winding, width, height, work, [&](int32_t y, int32_t x0, int32_t x1) {
    std::fill_n(mask->Bits.begin() + ptrdiff_t(int64_t(y) * width + x0), x1 - x0, uint8_t(1));
  });
  if (mode == TClipMode::Copy) return mask;
  work.Spend(int64_t(width) * height);
  for (size_t i = 0; i < mask->Bits.size(); ++i) {
    const bool was = old == nullptr || old->Bits[i] != 0, in = mask->Bits[i] != 0;
    bool now = in;
    switch (mode) {
      case TClipMode::And: now = was && in; break;
      case TClipMode::Or: now = was || in; break;
      case TClipMode::Xor: now = was != in; break;
      case TClipMode::Diff: now = was && !in; break;
      case TClipMode::Copy: break;
    }
    mask->Bits[i] = now ? 1 : 0;
  }
  return mask;
}

}  // namespace imageio::emf
