// Scaled rendering onto a 24-bit raster. The source rectangle is clipped to
// both rasters, mapped by integer lookup tables (or resampled first for
// filtered 1-bit and 24-bit sources), and drawn by the row renderer of the
// source's pixel format: an opaque one and a blended one per format.
#include "raster/edit/PxRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "raster/core/PxAccessScope.h"
#include "raster/colour/PxCIELab.h"
#include "raster/colour/PxCMYK.h"
#include "raster/convert/PxConvertRows.h"
#include "raster/edit/PxEdit.h"
#include "raster/edit/PxEditPixels.h"

namespace raster {

namespace {

constexpr int64_t kOpaque = 255;
constexpr int64_t kStepOne = 16384;  // fixed-point 1.0 of the scaling steps

// Display settings of the source, fixed for one call.
struct TDisplay {
  bool Effects = false;  // channel offsets or contrast (24-, 32- and 48-bit sources)
  int64_t K = 65536;     // contrast factor in 1/65536
  int64_t Offset[3] = {0, 0, 0};  // red, green, blue
  bool Window = false;   // grey window: WhiteValue differs from BlackValue
  double Black = 0, White = 0;
  int64_t Lo = 0, Hi = 0;

  explicit TDisplay(const TPxBitmap& s) {
    const int32_t contrast = s.Contrast();
    Effects = s.EnableChannelOffset() || contrast != 0;
    K = contrast < 0 ? int64_t(std::trunc((1.0 - std::sqrt(-double(contrast)) / 10.0) * 65536.0))
                     : int64_t(std::trunc((contrast / 10.0 + 1.0) * 65536.0));
    for (int i = 0; i < 3; ++i) Offset[i] = s.EnableChannelOffset() ? s.ChannelOffset()[i] : 0;
    Black = s.BlackValue();
    White = s.WhiteValue();
    Window = White != Black;
    Lo = PxTruncValue(Black);
    Hi = PxTruncValue(White);
  }
  bool Any() const { return Effects || Black != 0 || White != 0; }

  // Contrast and offset around the middle of a channel of maximum max.
  int64_t Contrast(int64_t c, int channel, int64_t middle, int64_t max) const {
    return std::clamp(((c + Offset[channel] - middle) * K >> 16) + middle, int64_t(0), max);
  }
  // The grey window on a whole-number level.
  uint8_t WindowLevel(int64_t v) const {
    v = v <= Lo ? Lo : (v >= Hi ? Hi : v);
    return WindowValue(double(v - Lo));
  }
  // (level - black) / (white - black) x 255, truncated, limited to a byte.
  uint8_t WindowValue(double aboveBlack) const {
    const double g = aboveBlack / (White - Black) * 255.0;
    return g > 0 ? uint8_t(std::min(std::trunc(g), 255.0)) : 0;
  }
};

// The destination rows of one call: at most two held at once (the current
// row and the one above it), so file-backed rasters work as well.
class TDestRows {
 public:
  explicit TDestRows(TPxBitmap& dest) : fDest(dest) {}
  ~TDestRows() {
    try {
      Finish();
    } catch (...) {
      // Another error is already on its way to the caller.
    }
  }
  TDestRows(const TDestRows&) = delete;
  TDestRows& operator=(const TDestRows&) = delete;

  uint8_t* Row(int32_t y) {
    for (const auto& h : fHeld)
      if (h.row == y) return h.address;
    if (fHeld.size() == 2) {
      const size_t old = fHeld[0].row == y - 1 ? 1 : 0;
      Free(fHeld[old].row);
      fHeld.erase(fHeld.begin() + std::ptrdiff_t(old));
    }
    uint8_t* address = fDest.GetRow(Stored(y));
    fHeld.push_back({y, address});
    return address;
  }
  // Writes the held rows back (file storage may raise here).
  void Finish() {
    while (!fHeld.empty()) {
      const int32_t row = fHeld.back().row;
      fHeld.pop_back();
      Free(row);
    }
  }

 private:
  struct THeld {
    int32_t row;
    uint8_t* address;
  };
  int32_t Stored(int32_t y) const { return fDest.Origin() == pxboTOPLEFT ? fDest.Height() - 1 - y : y; }
  void Free(int32_t y) { fDest.FreeRow(Stored(y)); }

  TPxBitmap& fDest;
  std::vector<THeld> fHeld;
};

// Everything a row renderer needs.
struct TRenderJob {
  TPxBitmap* Source = nullptr;
  TPxBitmap* Alpha = nullptr;  // the source's alpha plane when it blends, else nullptr
  TDestRows* Dest = nullptr;
  int32_t FirstRow = 0, LastRow = -1, FirstCol = 0, LastCol = -1;  // destination, inclusive
  const int32_t* YLUT = nullptr;  // positioned at FirstRow
  const int32_t* XLUT = nullptr;  // positioned at FirstCol
  bool SolidBackground = false;
  int64_t Transparency = kOpaque;
  TPxRenderOperation Operation = pxlNormal;
  TDisplay Display;
  const TRGB* Palette = nullptr;
  int32_t PaletteLength = 0;
  const TPxCMYKTransforms* CMYK = nullptr;

  explicit TRenderJob(TPxBitmap& source) : Source(&source), Display(source) {}
};

// 24-, 32- and 48-bit colours after the display effects.
TRGB Shown8(int64_t r, int64_t g, int64_t b, const TDisplay& d, bool window) {
  if (d.Effects) {
    r = d.Contrast(r, 0, 128, 255);
    g = d.Contrast(g, 1, 128, 255);
    b = d.Contrast(b, 2, 128, 255);
  }
  if (window && d.Window) return TRGB{d.WindowLevel(b), d.WindowLevel(g), d.WindowLevel(r)};
  return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)};
}

uint16_t Word(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}

TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }

// The colour P of source pixel x of a row.
template <TPxPixelFormat F>
TRGB SourceColour(const uint8_t* row, int32_t x, const TRenderJob& j) {
  const TDisplay& d = j.Display;
  if constexpr (F == px24RGB || F == px32RGB) {
    const uint8_t* p = row + int64_t(x) * (F == px24RGB ? 3 : 4);
    if (!d.Effects && !(F == px24RGB && d.Window)) return TRGB{p[0], p[1], p[2]};
    return Shown8(p[2], p[1], p[0], d, F == px24RGB);
  } else if constexpr (F == px48RGB) {
    const uint8_t* p = row + int64_t(x) * 6;
    int64_t c[3] = {Word(p), Word(p + 2), Word(p + 4)};  // red, green, blue
    if (d.Effects)
      for (int i = 0; i < 3; ++i) c[i] = d.Contrast(c[i], i, 32768, 65535);
    return TRGB{uint8_t(c[2] >> 8), uint8_t(c[1] >> 8), uint8_t(c[0] >> 8)};
  } else if constexpr (F == px1g) {
    return Grey((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0);
  } else if constexpr (F == px8p) {
    return row[x] < j.PaletteLength ? j.Palette[row[x]] : TRGB{};
  } else if constexpr (F == px8g) {
    return Grey(d.Window ? d.WindowLevel(row[x]) : row[x]);
  } else if constexpr (F == px16g) {
    const uint16_t v = Word(row + int64_t(x) * 2);
    return Grey(d.Window ? d.WindowLevel(v) : uint8_t(v >> 8));
  } else if constexpr (F == px32f) {
    float v;
    std::memcpy(&v, row + int64_t(x) * 4, 4);
    if (d.Window) return Grey(v == v ? d.WindowValue(double(v) - d.Black) : 0);
    return Grey(uint8_t(PxUnitFloat(v) * 255.0f));
  } else if constexpr (F == pxCMYK) {
    uint32_t packed;
    std::memcpy(&packed, row + int64_t(x) * 4, 4);
    return CMYKToRGB(packed, j.CMYK);
  } else {
    static_assert(F == pxCIELab);
    TRGB colour;
    CIELabToRGB(colour, row + int64_t(x) * 3);
    return colour;
  }
}

// d + floor((target - d) x a / 256) per channel; full opacity draws the target itself.
void Mix(TRGB& d, const TRGB& target, int64_t a) {
  if (a >= kOpaque) {
    d = target;
    return;
  }
  d.b = uint8_t(d.b + ((int64_t(target.b) - d.b) * a >> 8));
  d.g = uint8_t(d.g + ((int64_t(target.g) - d.g) * a >> 8));
  d.r = uint8_t(d.r + ((int64_t(target.r) - d.r) * a >> 8));
}

// The row renderer of one source format, opaque or blended.
template <TPxPixelFormat F, bool Blended>
void RenderRows(TRenderJob& j) {
  constexpr bool kCopiesRows = F == px24RGB || F == px32RGB || F == px1g;
  const bool copyRows = kCopiesRows && j.SolidBackground && (Blended || F != px24RGB || !j.Display.Window);
  const size_t segment = size_t(j.LastCol - j.FirstCol + 1) * 3;
  int32_t previous = -1, loaded = -1;
  const uint8_t* src = nullptr;
  const uint8_t* alpha = nullptr;
  for (int32_t r = j.FirstRow; r <= j.LastRow; ++r) {
    const int32_t sy = j.YLUT[r - j.FirstRow];
    uint8_t* dst = j.Dest->Row(r);
    if (copyRows && sy == previous) {
      std::memcpy(dst + int64_t(j.FirstCol) * 3, j.Dest->Row(r - 1) + int64_t(j.FirstCol) * 3, segment);
      continue;
    }
    previous = sy;
    if (sy != loaded) {
      src = j.Source->GetScanline(sy);
      alpha = j.Alpha ? j.Alpha->GetScanline(sy) : nullptr;
      loaded = sy;
    }
    for (int32_t c = j.FirstCol; c <= j.LastCol; ++c) {
      const int32_t sx = j.XLUT[c - j.FirstCol];
      const TRGB P = SourceColour<F>(src, sx, j);
      uint8_t* pixel = dst + int64_t(c) * 3;
      TRGB D{pixel[0], pixel[1], pixel[2]};
      TRGB target = P;
      if (j.Operation != pxlNormal) {
        target = D;
        BlendPixel(P, target, j.Operation, r);
      }
      if constexpr (Blended) {
        Mix(D, target, std::min<int64_t>(j.Transparency, alpha ? alpha[sx] : j.Transparency));
      } else {
        D = target;
      }
      pixel[0] = D.b, pixel[1] = D.g, pixel[2] = D.r;
    }
  }
}

using TRowRenderer = void (*)(TRenderJob&);

// The row renderers by source format: opaque, blended.
template <TPxPixelFormat F>
constexpr std::array<TRowRenderer, 2> kPair = {RenderRows<F, false>, RenderRows<F, true>};
const std::array<std::array<TRowRenderer, 2>, kPxPixelFormatCount> kRowRenderers = {{
    {nullptr, nullptr},  // pxnull
    kPair<px1g>, kPair<px8p>, kPair<px8g>, kPair<px16g>, kPair<px24RGB>,
    kPair<px32f>, kPair<pxCMYK>, kPair<px48RGB>, kPair<pxCIELab>, kPair<px32RGB>,
}};

// The rectangles of one call after clipping.
struct TGeometry {
  int64_t x0 = 0, y0 = 0, dw = 0, dh = 0;  // destination
  int64_t sx = 0, sy = 0, sw = 0, sh = 0;  // source
  double xSc = 1, ySc = 1;                 // source pixels per destination pixel, as first asked
};

// A start before the destination's edge moves the source start by the scaled
// overhang; an end beyond it shortens the source by the truncated overhang.
void ClipAxis(int64_t& dst, int64_t& dLen, int64_t& src, int64_t& sLen, double scale, int64_t limit) {
  if (dst < 0) {
    const int64_t k = int64_t(std::nearbyint(std::min(-double(dst) * scale, 4.0e18)));
    dLen += dst;
    sLen -= k;
    src += k;
    dst = 0;
  }
  if (dst + dLen > limit) {
    const int64_t e = dst + dLen - limit;
    sLen -= int64_t(std::min(std::trunc(double(e) * scale), 4.0e18));
    dLen = limit - dst;
  }
}

bool Clip(TGeometry& g, const TPxBitmap& source, const TPxBitmap& dest, int64_t xDst, int64_t yDst, int64_t dxDst,
          int64_t dyDst, int64_t xSrc, int64_t ySrc, int64_t dxSrc, int64_t dySrc) {
  const int64_t W = dest.Width(), H = dest.Height(), SW = source.Width(), SH = source.Height();
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0 || yDst > H - 1 || xDst > W - 1) return false;
  g.ySc = double(dySrc) / double(dyDst);
  g.xSc = double(dxSrc) / double(dxDst);
  ClipAxis(yDst, dyDst, ySrc, dySrc, g.ySc, H);
  ClipAxis(xDst, dxDst, xSrc, dxSrc, g.xSc, W);
  g.x0 = std::clamp<int64_t>(xDst, 0, W - 1);
  g.y0 = std::clamp<int64_t>(yDst, 0, H - 1);
  g.dw = std::clamp<int64_t>(dxDst, 0, W);
  g.dh = std::clamp<int64_t>(dyDst, 0, H);
  g.sx = std::clamp<int64_t>(xSrc, 0, SW - 1);
  g.sy = std::clamp<int64_t>(ySrc, 0, SH - 1);
  g.sw = std::clamp<int64_t>(dxSrc, 0, SW);
  g.sh = std::clamp<int64_t>(dySrc, 0, SH);
  return g.dw > 0 && g.dh > 0 && g.sw > 0 && g.sh > 0;
}

// A lookup table: entry i is Trunc(i x scale + start), limited to the source.
void BuildTable(std::vector<int32_t>& table, int64_t n, double scale, int64_t start, int64_t sourceLen) {
  table.resize(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    const double v = std::trunc(double(i) * scale + double(start));
    table[size_t(i)] = int32_t(std::clamp(v, 0.0, double(sourceLen - 1)));
  }
}

// A caller's table serves when it covers entries first..last and every one names a source pixel.
bool TableFits(const std::vector<int32_t>& table, int64_t first, int64_t last, int64_t sourceLen) {
  if (int64_t(table.size()) <= last) return false;
  return std::all_of(table.begin() + first, table.begin() + last + 1,
                     [sourceLen](int32_t v) { return v >= 0 && v < sourceLen; });
}

// Opaque unscaled 24-bit drawing of a rectangle that lies inside the source: row segments copied.
void StraightCopy(TPxBitmap& source, TDestRows& dest, const TGeometry& g, int64_t c0, int64_t c1, int64_t r0,
                  int64_t r1) {
  for (int64_t r = r0; r <= r1; ++r) {
    const uint8_t* src = source.GetScanline(int32_t(r - g.y0 + g.sy));
    std::memcpy(dest.Row(int32_t(r)) + c0 * 3, src + (c0 - g.x0 + g.sx) * 3, size_t(c1 - c0 + 1) * 3);
  }
}

struct TCallOptions {
  const TPxRect* UpdRect;
  bool EnableAlpha, SolidBackground;
  int64_t Transparency;
  TPxRenderOperation Operation;
};

void RenderUnfiltered(TPxBitmap& source, TPxBitmap& dest, const TGeometry& g, TPxRenderTables* tables,
                      const TCallOptions& o) {
  int64_t c0 = g.x0, c1 = std::min<int64_t>(g.x0 + g.dw - 1, dest.Width() - 1);
  int64_t r0 = g.y0, r1 = std::min<int64_t>(g.y0 + g.dh - 1, dest.Height() - 1);
  if (o.UpdRect) {
    c0 = std::max<int64_t>(c0, o.UpdRect->Left);
    c1 = std::min<int64_t>(c1, o.UpdRect->Right);
    r0 = std::max<int64_t>(r0, o.UpdRect->Top);
    r1 = std::min<int64_t>(r1, o.UpdRect->Bottom);
  }
  if (c1 < c0 || r1 < r0) return;

  TPxBitmap* plane = source.HasAlphaChannel() ? source.AlphaChannel() : nullptr;
  TPxBitmap* alpha = o.EnableAlpha && plane && !plane->Full() ? plane : nullptr;
  std::optional<TPxAccessScope> alphaReadOnly;
  if (alpha) alphaReadOnly.emplace(*alpha, TPxDataAccess::pxdRead);
  TRenderJob job(source);
  TDestRows rows(dest);
  const int64_t xStep = int64_t(double(g.sw) / double(g.dw) * kStepOne);
  const int64_t yStep = int64_t(double(g.sh) / double(g.dh) * kStepOne);
  // The copied rectangle must lie inside the source; beyond it the tables repeat the edge pixels.
  const bool inside = g.sx + (c1 - g.x0) < source.Width() && g.sy + (r1 - g.y0) < source.Height();
  if (xStep == kStepOne && yStep == kStepOne && inside && source.PixelFormat() == px24RGB &&
      o.Transparency == kOpaque && !alpha && !job.Display.Any() && o.Operation == pxlNormal) {
    StraightCopy(source, rows, g, c0, c1, r0, r1);
  } else {
    TPxRenderTables own;
    TPxRenderTables& t = tables ? *tables : own;
    if (!TableFits(t.XLUT, c0 - g.x0, c1 - g.x0, source.Width()))
      BuildTable(t.XLUT, g.dw, g.xSc, g.sx, source.Width());
    if (!TableFits(t.YLUT, r0 - g.y0, r1 - g.y0, source.Height()))
      BuildTable(t.YLUT, g.dh, g.ySc, g.sy, source.Height());
    job.Alpha = alpha;
    job.Dest = &rows;
    job.FirstRow = int32_t(r0), job.LastRow = int32_t(r1), job.FirstCol = int32_t(c0), job.LastCol = int32_t(c1);
    job.YLUT = t.YLUT.data() + (r0 - g.y0);
    job.XLUT = t.XLUT.data() + (c0 - g.x0);
    job.SolidBackground = o.SolidBackground;
    job.Transparency = o.Transparency;
    job.Operation = o.Operation;
    job.Palette = source.PaletteBuffer();
    job.PaletteLength = job.Palette ? source.PaletteLength() : 0;
    if (source.PixelFormat() == pxCMYK) job.CMYK = PxActiveCMYKTransforms();
    kRowRenderers[size_t(source.PixelFormat())][o.Transparency < kOpaque || alpha](job);
  }
  rows.Finish();
  source.ReleaseScanline();
  if (alpha) alpha->ReleaseScanline();
}

bool TakesFilter(const TPxBitmap& source, const TGeometry& g, TResampleFilter filter) {
  return filter != rfNone && (g.dw != g.sw || g.dh != g.sh) &&
         (source.PixelFormat() == px1g || source.PixelFormat() == px24RGB);
}

// The source rectangle resampled to the destination size: px24RGB (or px1g
// for the projection filters), with its alpha plane when that is in use.
bool Resampled(TPxBitmap& source, const TGeometry& g, TResampleFilter filter, bool alphaInUse, TPxBitmap& scaled) {
  scaled.SetMinFileSize(source.MinFileSize());
  const bool projection = filter == rfProjectBW || filter == rfProjectWB;
  const bool oneBit = source.PixelFormat() == px1g;
  if (oneBit && g.sw >= g.dw && !alphaInUse && !projection) {
    if (!scaled.Allocate(int32_t(g.dw), int32_t(g.dh), px24RGB)) return false;
    ResampleArea1Bit(source, int32_t(g.sx), int32_t(g.sy), int32_t(g.sx + g.sw - 1), int32_t(g.sy + g.sh - 1),
                     scaled);
    return true;
  }
  TPxBitmap part;
  part.SetMinFileSize(source.MinFileSize());
  if (!part.Allocate(int32_t(g.sw), int32_t(g.sh), source.PixelFormat())) return false;
  CopyRectTo(source, part, int32_t(g.sx), int32_t(g.sy), 0, 0, int32_t(g.sw), int32_t(g.sh));
  if (alphaInUse) {
    TPxBitmap& from = *source.AlphaChannel();
    CopyRectTo(from, *part.AlphaChannel(), int32_t(g.sx), int32_t(g.sy), 0, 0, int32_t(g.sw), int32_t(g.sh));
    part.AlphaChannel()->SetFull(from.Full());
  }
  const TPxPixelFormat format = oneBit && projection ? px1g : px24RGB;
  if (!scaled.Allocate(int32_t(g.dw), int32_t(g.dh), format)) return false;
  if (oneBit) {
    Resample1BitEx(part, scaled, filter);
  } else {
    ResampleEx(part, scaled, filter);
  }
  if (alphaInUse) {
    ResampleGray8(*part.AlphaChannel(), *scaled.AlphaChannel(), filter);
    scaled.AlphaChannel()->SetFull(part.AlphaChannel()->Full());
  }
  for (int i = 0; i < 3; ++i) scaled.SetChannelOffset(i, source.ChannelOffset()[i]);
  scaled.SetEnableChannelOffset(source.EnableChannelOffset());
  scaled.SetContrast(source.Contrast());
  return true;
}

}  // namespace

void RenderToTPxBitmap(TPxBitmap& Source, TPxBitmap& ABitmap, TPxRenderTables* Tables, const TPxRect* UpdRect,
                       int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                       int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool SolidBackground, int32_t Transparency,
                       TResampleFilter Filter, bool FreeTables, TPxRenderOperation RenderOperation) {
  // Drawing a raster onto itself would read pixels already drawn.
  if (&Source == &ABitmap || Source.IsEmpty() || Source.PixelFormat() == pxnull) return;
  if (ABitmap.IsEmpty() || ABitmap.PixelFormat() != px24RGB) return;
  TPxAccessScope readOnly(Source, TPxDataAccess::pxdRead);
  TGeometry g;
  if (Clip(g, Source, ABitmap, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc)) {
    const TCallOptions options{UpdRect, EnableAlpha, SolidBackground, std::clamp<int64_t>(Transparency, 0, kOpaque),
                               RenderOperation};
    if (TakesFilter(Source, g, Filter)) {
      TPxBitmap scaled;
      if (Resampled(Source, g, Filter, EnableAlpha && Source.HasAlphaChannel(), scaled))
        RenderToTPxBitmap(scaled, ABitmap, nullptr, UpdRect, int32_t(g.x0), int32_t(g.y0), int32_t(g.dw),
                          int32_t(g.dh), 0, 0, scaled.Width(), scaled.Height(), EnableAlpha, SolidBackground,
                          Transparency, rfNone, true, RenderOperation);
    } else {
      RenderUnfiltered(Source, ABitmap, g, Tables, options);
    }
  }
  if (Tables && FreeTables) *Tables = TPxRenderTables{};
}

void RenderToTPxBitmapEx(TPxBitmap& Source, TPxBitmap& Dest, int32_t xDst, int32_t yDst, int32_t dxDst,
                         int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                         int32_t Transparency, TResampleFilter Filter, TPxRenderOperation RenderOperation) {
  RenderToTPxBitmap(Source, Dest, nullptr, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, false,
                    Transparency, Filter, true, RenderOperation);
}

}  // namespace raster
