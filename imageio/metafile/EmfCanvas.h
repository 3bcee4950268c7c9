// The drawing surface of the enhanced-metafile player: a 24-bit canvas in
// memory with an optional clip mask, figures in device pixels filled by their
// pixel centres (even-odd or winding), outlines of wide pens made into
// figures, one-pixel lines, curves flattened, and a work budget that every
// step draws from so that no drawing runs for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace imageio::emf {

// The reason a drawing that spent its budget fails with.
inline constexpr const char* kTooComplex = "The metafile is too complex to draw";

// Points one record may read and make (figures, curves, pen outlines, edges).
inline constexpr int64_t kMaxRecordPoints = int64_t(1) << 22;

// Work units (pixels written, edge crossings, points made), bytes held by
// masks and bitmaps, and the points of the record in hand; spending past any
// limit raises raster::EAbort.
class TWorkBudget {
 public:
  TWorkBudget(int64_t work, int64_t bytes) : fWorkLeft(work), fBytesLeft(bytes) {}
  void Spend(int64_t units);
  void Hold(int64_t bytes);
  void Release(int64_t bytes) { fBytesLeft += bytes; }
  // Counts points before they are made; NextRecord starts the count again.
  void Points(int64_t n);
  void NextRecord() { fPointsLeft = kMaxRecordPoints; }

 private:
  int64_t fWorkLeft, fBytesLeft;
  int64_t fPointsLeft = kMaxRecordPoints;
};

struct TPointD {
  double x = 0, y = 0;
};
using TFigure = std::vector<TPointD>;

// A span of pixels [X0, X1) on row Y, inside the canvas.
using TSpanSink = std::function<void(int32_t Y, int32_t X0, int32_t X1)>;

// The pixels of the canvas (width x height) whose centres lie inside the
// closed figures, row by row.
void ScanFigures(std::span<const TFigure> figures, bool winding, int32_t width, int32_t height, TWorkBudget& work,
                 const TSpanSink& sink);

// The pixels of a one-pixel line from a to b, the end pixel left out, as spans of one.
void ScanThinLine(TPointD a, TPointD b, int32_t width, int32_t height, TWorkBudget& work, const TSpanSink& sink);

// Pen ends and corners.
enum class TCap : uint8_t { Round, Square, Flat };
enum class TJoin : uint8_t { Round, Bevel, Miter };

struct TStroke {
  double Width = 1;
  TCap Cap = TCap::Round;
  TJoin Join = TJoin::Round;
  double MiterLimit = 10;
};

// The outline of a polyline (closed: back to its start) drawn with a wide pen,
// as figures of one orientation, to be filled with the winding rule.
std::vector<TFigure> StrokeFigures(const TFigure& line, bool closed, const TStroke& pen, TWorkBudget& work);

// The dashes of a polyline that fall within [-margin, width + margin] x [-margin,
// height + margin]: pattern holds on and off lengths in turn (pixels); the parts
// outside only move the pattern on.
std::vector<TFigure> DashLine(const TFigure& line, std::span<const double> pattern, int32_t width, int32_t height,
                              double margin, TWorkBudget& work);

// A cubic curve from p0 to p3 flattened onto out (p0 not added).
void FlattenBezier(TPointD p0, TPointD p1, TPointD p2, TPointD p3, TFigure& out, TWorkBudget& work);

// The points of an elliptic arc of the ellipse in the box (left, top, right,
// bottom) from angle a0 over sweep (radians, y down as on the screen), in
// logical units; steps follow the ellipse's size on the device (deviceRadius).
void ArcPoints(double left, double top, double right, double bottom, double a0, double sweep, double deviceRadius,
               TFigure& out, TWorkBudget& work);

// A clip mask: one byte per canvas pixel, non-zero inside.
struct TClipMask {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Bits;
  TWorkBudget* Owner = nullptr;
  TClipMask(int32_t width, int32_t height, TWorkBudget& work);
  ~TClipMask();
  TClipMask(const TClipMask&) = delete;
  TClipMask& operator=(const TClipMask&) = delete;
  bool Inside(int32_t x, int32_t y) const { return Bits[size_t(int64_t(y) * Width + x)] != 0; }
};
using TClip = std::shared_ptr<const TClipMask>;

// How a new area combines with the clip (nullptr: the whole canvas).
enum class TClipMode : uint8_t { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };
TClip CombineClip(const TClip& old, std::span<const TFigure> area, bool winding, TClipMode mode, int32_t width,
                  int32_t height, TWorkBudget& work);

}  // namespace imageio::emf
