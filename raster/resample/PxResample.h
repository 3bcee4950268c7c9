// The resampler: changes the pixel dimensions of a raster with one of fourteen
// filters (kernel filters, fast linear, area walk, projection, nearest stretch).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "raster/core/PxBitmap.h"

namespace raster {

class TImageProc;

// Persisted by value name in profiles; the ordinals are the table indices.
enum class TResampleFilter : uint8_t {
  rfNone, rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfNearest,
  rfLinear, rfFastLinear, rfBilinear, rfBicubic, rfProjectBW, rfProjectWB
};
using enum TResampleFilter;
constexpr int kResampleFilterCount = 14;
// The value name ("rfLanczos3"), and the filter of a value name (false when unknown).
const char* ResampleFilterName(TResampleFilter filter);
bool ResampleFilterFromName(const char* name, TResampleFilter& filter);

// Progress of a long resample in per cent; the caller binds its own sender.
using TResampleProgress = std::function<void(int32_t Percent)>;

// One kernel filter: the kernel K(x) and its support radius.
struct TResampleFilterEntry {
  double (*Kernel)(double x);
  double Support;
};
// Indexed by the filter's ordinal; entries rfTriangle..rfLinear hold kernels.
const TResampleFilterEntry& ResampleFilters(TResampleFilter filter);

double TriangleFilter(double x);
double HermiteFilter(double x);
double BellFilter(double x);
double BSplineFilter(double x);
double Lanczos3Filter(double x);
double MitchellFilter(double x);
double BoxFilter(double x);
double LinearFilter(double x);

// The filters of the kernel method (every other one stays with its own method): they resample
// a palette raster through its palette, without a true-colour copy.
bool IsKernelFilter(TResampleFilter f);

// The target size ResampleTo computes for a source of srcWidth x srcHeight:
// -1 keeps the aspect ratio from the other side, 0 keeps the source's side,
// any other value gives its absolute value; at least 1. false when both are
// negative or the source is empty. Products are computed in 64 bits.
bool ResampleTargetSize(int32_t srcWidth, int32_t srcHeight, int32_t TargetWidth, int32_t TargetHeight,
                        int32_t& width, int32_t& height);

// The resampling operations of the processing object, on a raster:
// ResampleTo writes a resampled copy of Source into Target (allocated here
// with the source's pixel format); Source is unchanged. Resample works in
// place and does nothing when the size stays. Both return false when nothing
// was done (empty source, both sizes negative, no memory for the target).
bool ResampleTo(TPxBitmap& Source, TPxBitmap& Target, int32_t TargetWidth, int32_t TargetHeight,
                TResampleFilter FilterType, const TResampleProgress& OnProgress = {});
bool Resample(TPxBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType,
              const TResampleProgress& OnProgress = {});

// The same as operations of the processing object: its frame check (any
// pixel format), progress through its OnProgress with the processor as
// sender, and its end-of-operation step. Resample runs Update and the
// end-of-operation step once more after assigning the result.
bool ResampleTo(TImageProc& Proc, TPxBitmap& Target, int32_t TargetWidth, int32_t TargetHeight,
                TResampleFilter FilterType);
bool Resample(TImageProc& Proc, int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType);

// The dispatcher: Target already has its new size. Routes by pixel format and
// filter, then resizes the alpha plane with the image.
void ResampleBitmap(TPxBitmap& Source, TPxBitmap& Target, TResampleFilter Filter,
                    const TResampleProgress& OnProgress = {});
// Colour and grey sources (every format but px1g).
void ResampleEx(TPxBaseBitmap& Source, TPxBitmap& Target, TResampleFilter Filter,
                const TResampleProgress& OnProgress = {});
// A palette raster (px8p) without an alpha plane whose index TransparentIndex stands for its
// transparent pixels: resampled as ResampleTo does into a px24RGB Target whose alpha plane is
// resampled from that index, without a true-colour or alpha copy of the source with the kernel
// filters (other filters give Source its alpha plane first). Any other Source: ResampleTo.
bool ResampleToWithTransparentIndex(TPxBitmap& Source, TPxBitmap& Target, int32_t TargetWidth, int32_t TargetHeight,
                                    TResampleFilter FilterType, int32_t TransparentIndex,
                                    const TResampleProgress& OnProgress = {});
// A px24RGB Source resampled with a kernel filter as a copy of it whose colour bytes were
// looked up in ColourTable (256 bytes; the alpha plane as it is) would be, without making that
// copy: Source is only read. false (nothing done) for any other source or filter, and as
// ResampleTo.
bool ResampleToThroughTable(TPxBitmap& Source, TPxBitmap& Target, int32_t TargetWidth, int32_t TargetHeight,
                            TResampleFilter FilterType, std::span<const uint8_t> ColourTable,
                            const TResampleProgress& OnProgress = {});
// The kernel method on px8g rasters (alpha planes); filters from rfFastLinear
// on use the fast linear method.
void ResampleGray8(TPxBaseBitmap& Source, TPxBaseBitmap& Target, TResampleFilter Filter);
// px1g sources: grey levels in a px24RGB target, or px1g with the projection filters.
void Resample1BitEx(TPxBitmap& Source, TPxBitmap& Target, TResampleFilter Filter);

// ---- the other methods, reached through the dispatcher by filter and format

// Fast linear: 17-bit fractions when enlarging, window means when reducing.
void ResampleFastLinear(TPxBaseBitmap& Source, TPxBaseBitmap& Target, const TResampleProgress& OnProgress = {});
void ResampleFastLinearGray8(TPxBaseBitmap& Source, TPxBaseBitmap& Target,
                             const TResampleProgress& OnProgress = {});
// px1g into a px24RGB target of grey levels.
void ResampleFastLinear1Bit(TPxBitmap& Source, TPxBitmap& Target, const TResampleProgress& OnProgress = {});
// The inclusive rectangle (x1, y1)-(x2, y2) of a px1g source averaged into the whole px24RGB target.
void ResampleArea1Bit(TPxBaseBitmap& Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxBaseBitmap& Target);
// Mode 0 keeps black detail (rfProjectBW), mode 1 white detail (rfProjectWB);
// the target becomes px1g. Sources: px24RGB, respectively px1g.
void ResampleProjection(TPxBaseBitmap& Source, TPxBaseBitmap& Target, int32_t Mode,
                        const TResampleProgress& OnProgress = {});
void ResampleProjection1Bit(TPxBaseBitmap& Source, TPxBaseBitmap& Target, int32_t Mode,
                            const TResampleProgress& OnProgress = {});
// Area walk with bilinear (mode 0) or bicubic (mode 1) samples: px24RGB or
// px8g, respectively px48RGB or px16g, into the same format.
void ResampleBilinearBicubic24(TPxBaseBitmap& Source, TPxBaseBitmap& Target, int32_t Mode,
                               const TResampleProgress& OnProgress = {});
void ResampleBilinearBicubic48(TPxBaseBitmap& Source, TPxBaseBitmap& Target, int32_t Mode,
                               const TResampleProgress& OnProgress = {});
// Nearest-neighbour stretch of any format into the same format (rfNone).
void PxBmpStretchEx(TPxBitmap& Source, TPxBitmap& Target, const TResampleProgress& OnProgress = {});
// Cubic convolution (a = -1) of four samples at t in [0, 1], clamped into [min, max].
double CubicInterpolate(double pm1, double p0, double p1, double p2, double max, double min, double t);

}  // namespace raster
